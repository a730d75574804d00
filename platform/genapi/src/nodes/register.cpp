// Register: a block of raw bytes; its text form is hexadecimal.
#include <cstdio>

#include "nodes/node_kinds.h"
#include "nodes/register_node.h"

namespace GenApi::impl {
namespace {

class RegisterNode : public RegisterNodeBase<Node> {
 public:
  using RegisterNodeBase::RegisterNodeBase;

  gcstring ToString(bool, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    CheckReadable();
    const auto& bytes = m_reg.Read(IgnoreCache);
    std::string text = "0x";
    char hex[3];
    for (uint8_t b : bytes) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      text += hex;
    }
    return text;
  }
  void FromString(const gcstring& ValueStr, bool Verify) override {
    std::string_view t = ValueStr;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.size() % 2) throw INVALID_ARGUMENT_EXCEPTION("%s'%s' is no byte string", Where().c_str(), ValueStr.c_str());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < t.size(); i += 2) {
      unsigned v;
      if (std::sscanf(std::string(t.substr(i, 2)).c_str(), "%2x", &v) != 1)
        throw INVALID_ARGUMENT_EXCEPTION("%s'%s' is no byte string", Where().c_str(), ValueStr.c_str());
      bytes.push_back(static_cast<uint8_t>(v));
    }
    Set(bytes.data(), static_cast<int64_t>(bytes.size()), Verify);
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
};

}  // namespace

NodePtr MakeRegister(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<RegisterNode>(map, name);
}

}  // namespace GenApi::impl

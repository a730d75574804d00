// Register: a block of raw bytes; its text form is hexadecimal.
#include <algorithm>
#include <cstdio>

#include "GenApi/IRegister.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"
#include "nodes/register_core.h"

namespace GenApi::impl {
namespace {

class RegisterNode : public Node, public virtual IRegister {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    m_reg.Parse(element, loader);
  }
  void Finish() override { m_reg.Finish(); }

  void Set(const uint8_t* pBuffer, int64_t Length, bool) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    if (Length != m_reg.Length()) throw OUT_OF_RANGE_EXCEPTION("%shas %lld bytes", Where().c_str(), static_cast<long long>(m_reg.Length()));
    m_reg.Write(pBuffer, static_cast<size_t>(Length));
    op.Commit();
  }
  void Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    CheckReadable();
    const auto& bytes = m_reg.Read(IgnoreCache);
    if (Length != static_cast<int64_t>(bytes.size())) throw OUT_OF_RANGE_EXCEPTION("%shas %zu bytes", Where().c_str(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), pBuffer);
  }
  int64_t GetLength() override {
    NodeMap::Operation op(Map());
    return m_reg.Length();
  }
  int64_t GetAddress() override {
    NodeMap::Operation op(Map());
    return m_reg.Address();
  }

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

  RegisterCore* Core() override { return &m_reg; }
  ECachingMode GetCachingMode() const override { return m_reg.Caching(); }
  bool OwnCachable() const override { return m_reg.Caching() != NoCache; }
  void InvalidateValue() override { m_reg.Invalidate(); }
  bool IsValueCacheValid() const override { return m_reg.CacheValid(); }

 protected:
  EAccessMode KindAccessMode() const override { return m_reg.AccessMode(); }

 private:
  RegisterCore m_reg{*this};
};

}  // namespace

std::unique_ptr<Node> MakeRegister(NodeMap& map, std::string name, const pugi::xml_node&) {
  return std::make_unique<RegisterNode>(map, std::move(name));
}

}  // namespace GenApi::impl

// StringReg: a text of at most Length bytes in a register; it ends at the
// first zero byte, and a write fills the rest of the register with zeros.
#include <algorithm>
#include <cstring>

#include "GenApi/IString.h"
#include "nodes/node_kinds.h"
#include "nodes/register_node.h"

namespace GenApi::impl {
namespace {

// Text and raw bytes share m_reg, so a text set here can be fetched as bytes with Get, padding
// included. Verify has no effect on either direction.
class StringRegNode : public RegisterNodeBase<Node>, public virtual IString {
 public:
  using RegisterNodeBase::RegisterNodeBase;

  void SetValue(const gcstring& Value, bool) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    const size_t length = static_cast<size_t>(m_reg.Length());
    // Checked before the copy, which would otherwise run past the buffer. A text of exactly Length
    // bytes is allowed and leaves no room for a closing zero.
    if (Value.size() > length)
      throw OUT_OF_RANGE_EXCEPTION("%stakes at most %zu characters, not %zu", Where().c_str(), length, Value.size());
    // The buffer starts as zeros and covers the whole register: with Length 8, "abc" is written as
    // three characters and five zeros, so nothing of a longer earlier text remains.
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), Value.data(), Value.size());
    m_reg.Write(bytes.data(), bytes.size());
    op.Commit();
  }
  IString& operator=(const gcstring& Value) override {
    SetValue(Value, true);
    return *this;
  }
  gcstring GetValue(bool, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    CheckReadable();
    const auto& bytes = m_reg.Read(IgnoreCache);
    // Without a zero byte the search stops at the end of the register and all its bytes become the
    // text.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return gcstring(bytes.begin(), end);
  }
  gcstring operator()() override { return GetValue(false, false); }
  gcstring operator*() override { return GetValue(false, false); }
  int64_t GetMaxLength() override {
    NodeMap::Operation op(Map());
    // Counted in bytes, with nothing set aside for a closing zero.
    return m_reg.Length();
  }

  gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache); }
  void FromString(const gcstring& ValueStr, bool Verify) override { SetValue(ValueStr, Verify); }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
};

}  // namespace

NodePtr MakeStringReg(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<StringRegNode>(map, name);
}

}  // namespace GenApi::impl

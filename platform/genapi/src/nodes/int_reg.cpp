// IntReg: a signed or unsigned integer of 1 to 8 bytes in a register.
#include "loader/parse_util.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"
#include "nodes/register_node.h"

namespace GenApi::impl {
namespace {

class IntRegNode : public RegisterNodeBase<IntegerBase> {
 public:
  using RegisterNodeBase::RegisterNodeBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    RegisterNodeBase::Parse(element, loader);
    if (const char* s = ChildText(element, "Sign"); s && !TakesDefault(s, Name(), "Sign", "Unsigned"))
      m_sign = ParseSign(s, Name());
  }

 protected:
  int64_t DoGetValue(bool, bool ignoreCache) override {
    const auto& bytes = m_reg.Read(ignoreCache);
    const size_t length = Width(bytes.size());
    uint64_t v = LoadUnsigned(bytes.data(), length, m_reg.Endianess());
    // Extends the sign of a short register: the byte 0xFE has its top bit set, so all bits above
    // it are filled and the result is -2. Eight bytes need no extension, and the length test also
    // prevents a shift by 64, which is undefined.
    if (m_sign == Signed && length < 8 && (v >> (8 * length - 1) & 1)) v |= ~uint64_t{0} << (8 * length);
    return static_cast<int64_t>(v);
  }
  void DoSetValue(int64_t value, bool) override {
    // Width throws on a bad length before the buffer is made or anything is written.
    std::vector<uint8_t> bytes(Width(static_cast<size_t>(m_reg.Length())));
    StoreUnsigned(static_cast<uint64_t>(value), bytes.data(), bytes.size(), m_reg.Endianess());
    m_reg.Write(bytes.data(), bytes.size());
  }
  int64_t DoGetMin() override {
    // The width is checked before the sign is looked at, so a register of a bad length throws here
    // even when unsigned.
    const size_t length = Width(static_cast<size_t>(m_reg.Length()));
    if (m_sign == Unsigned) return 0;
    // Two signed bytes give -32768. Eight bytes are handled apart, because 2^63 does not fit in
    // int64_t.
    return length == 8 ? INT64_MIN : -(int64_t{1} << (8 * length - 1));
  }
  int64_t DoGetMax() override {
    const size_t length = Width(static_cast<size_t>(m_reg.Length()));
    // Values travel as int64_t, so even an unsigned 8-byte register has INT64_MAX as its maximum.
    if (length == 8) return INT64_MAX;
    // For two bytes this gives 65535 unsigned and 32767 signed.
    return m_sign == Unsigned ? (int64_t{1} << (8 * length)) - 1 : (int64_t{1} << (8 * length - 1)) - 1;
  }

 private:
  size_t Width(size_t length) const {
    if (length < 1 || length > 8) throw RUNTIME_EXCEPTION("%sis an integer register of %zu bytes", Where().c_str(), length);
    return length;
  }

  ESign m_sign = Unsigned;
};

}  // namespace

NodePtr MakeIntReg(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<IntRegNode>(map, name);
}

}  // namespace GenApi::impl

// MaskedIntReg: a bit field (LSB..MSB, or one Bit) of a register of up to 8
// bytes. Bits are numbered from the least significant bit in little-endian
// registers and from the most significant bit in big-endian ones. Writes
// read the register, replace the field and write the whole register back.
#include <algorithm>

#include "loader/parse_util.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"
#include "nodes/register_node.h"

namespace GenApi::impl {
namespace {

// Both directions depend on FieldOf, which turns the numbering of the description into a shift and
// a mask. It is worked out per call, because it needs the length and byte order of the register.
class MaskedIntRegNode : public RegisterNodeBase<IntegerBase> {
 public:
  using RegisterNodeBase::RegisterNodeBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    RegisterNodeBase::Parse(element, loader);
    if (const char* s = ChildText(element, "Sign"); s && !TakesDefault(s, Name(), "Sign", "Unsigned"))
      m_sign = ParseSign(s, Name());
    // Bit wins over LSB and MSB, which are not even read when it is present.
    if (const char* b = ChildText(element, "Bit")) {
      m_lsb = m_msb = ParseInteger(b, Name(), "Bit");
    } else {
      if (const char* l = ChildText(element, "LSB")) m_lsb = ParseInteger(l, Name(), "LSB");
      if (const char* m = ChildText(element, "MSB")) m_msb = ParseInteger(m, Name(), "MSB");
    }
  }

 protected:
  int64_t DoGetValue(bool, bool ignoreCache) override {
    const auto& bytes = m_reg.Read(ignoreCache);
    const Field f = FieldOf(bytes.size());
    uint64_t v = LoadUnsigned(bytes.data(), bytes.size(), m_reg.Endianess()) >> f.low & f.mask;
    // Extends the sign of a narrow field: with width 4, raw 14 (binary 1110) has its top bit set
    // and becomes -2. A 64-bit field already has its sign in place.
    if (m_sign == Signed && f.width < 64 && (v >> (f.width - 1) & 1)) v |= ~f.mask;
    return static_cast<int64_t>(v);
  }
  void DoSetValue(int64_t value, bool) override {
    const size_t length = static_cast<size_t>(m_reg.Length());
    // Comes before the buffer is allocated, so a length outside 1 to 8 throws here.
    const Field f = FieldOf(length);
    // The zeros remain as the surrounding bits when the register is neither readable nor cached at
    // the same length.
    std::vector<uint8_t> bytes(length, 0);
    // The bits around the field: from the device when it can be read, else
    // from the last known contents.
    if (IsReadable(m_reg.AccessMode())) {
      const auto& current = m_reg.Read(false);
      std::copy(current.begin(), current.end(), bytes.begin());
    } else if (const auto* cached = m_reg.Cached(); cached && cached->size() == length) {
      bytes = *cached;
    }
    uint64_t raw = LoadUnsigned(bytes.data(), length, m_reg.Endianess());
    // Clears the field, then inserts the value cut to its width. With low 4 and width 4, writing 5
    // into 0xABCD gives 0xAB5D. An unverified value that is too large loses its upper bits instead
    // of spilling into its neighbours.
    raw = (raw & ~(f.mask << f.low)) | ((static_cast<uint64_t>(value) & f.mask) << f.low);
    StoreUnsigned(raw, bytes.data(), length, m_reg.Endianess());
    m_reg.Write(bytes.data(), length);
  }
  int64_t DoGetMin() override {
    const Field f = FieldOf(static_cast<size_t>(m_reg.Length()));
    if (m_sign == Unsigned) return 0;
    // A signed field of width 8 gives -128. Width 64 is handled apart because 1 << 63 does not fit
    // int64_t.
    return f.width == 64 ? INT64_MIN : -(int64_t{1} << (f.width - 1));
  }
  int64_t DoGetMax() override {
    const Field f = FieldOf(static_cast<size_t>(m_reg.Length()));
    // Also the limit for an unsigned 64-bit field, as int64_t can hold no more.
    if (f.width == 64) return INT64_MAX;
    return m_sign == Unsigned ? static_cast<int64_t>(f.mask) : (int64_t{1} << (f.width - 1)) - 1;
  }

 private:
  struct Field {
    int low, width;
    uint64_t mask;
  };

  Field FieldOf(size_t length) const {
    if (length < 1 || length > 8) throw RUNTIME_EXCEPTION("%sis a masked register of %zu bytes", Where().c_str(), length);
    const int bits = static_cast<int>(8 * length);
    // A negative number means not given; the missing end then reaches to the edge of the register.
    // In a 16-bit little-endian register, LSB 4 alone selects bits 4 to 15.
    int64_t lsb = m_lsb < 0 ? 0 : m_lsb, msb = m_msb < 0 ? bits - 1 : m_msb;
    // Mirrors the numbering, so the defaults swap ends too. With 16 bits, LSB 15 and MSB 8 become
    // 0 and 7, the low byte.
    if (m_reg.Endianess() == BigEndian) {
      if (m_lsb < 0) lsb = bits - 1;
      if (m_msb < 0) msb = 0;
      lsb = bits - 1 - lsb;
      msb = bits - 1 - msb;
    }
    const int64_t low = std::min(lsb, msb), high = std::max(lsb, msb);
    // Both tests are needed: a number that is too large ends up beyond the top in little-endian
    // numbering but below zero once mirrored.
    if (low < 0 || high >= bits)
      throw RUNTIME_EXCEPTION("%sbits %lld..%lld lie outside its %d-bit register", Where().c_str(),
                              static_cast<long long>(m_lsb), static_cast<long long>(m_msb), bits);
    const int width = static_cast<int>(high - low + 1);
    // Shifting a 64-bit value by 64 is undefined, hence the separate full mask.
    return {static_cast<int>(low), width, width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1};
  }

  ESign m_sign = Unsigned;
  int64_t m_lsb = -1, m_msb = -1;
};

}  // namespace

NodePtr MakeMaskedIntReg(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<MaskedIntRegNode>(map, name);
}

}  // namespace GenApi::impl

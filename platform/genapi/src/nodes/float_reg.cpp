// FloatReg: an IEEE 754 single (4 bytes) or double (8 bytes) in a register.
#include <cstring>

#include "nodes/float_base.h"
#include "nodes/node_kinds.h"
#include "nodes/register_node.h"

namespace GenApi::impl {
namespace {

class FloatRegNode : public RegisterNodeBase<FloatBase> {
 public:
  using RegisterNodeBase::RegisterNodeBase;

 protected:
  double DoGetValue(bool, bool ignoreCache) override {
    const auto& bytes = m_reg.Read(ignoreCache);
    // The length comes from the bytes just read and is checked before decoding, so what follows
    // deals with 4 or 8 bytes only.
    const uint64_t raw = LoadUnsigned(bytes.data(), CheckedLength(bytes.size()), m_reg.Endianess());
    if (bytes.size() == 4) {
      const uint32_t bits = static_cast<uint32_t>(raw);
      float f;
      // Copies the bit pattern rather than converting the number: 0x3F800000 becomes 1.0, not
      // 1065353216.
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
  }
  void DoSetValue(double value, bool) override {
    const size_t length = CheckedLength(static_cast<size_t>(m_reg.Length()));
    uint64_t raw;
    if (length == 4) {
      // Narrowing rounds to the nearest single, so 0.1 written to a 4-byte register reads back as
      // about 0.100000001.
      const float f = static_cast<float>(value);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      raw = bits;
    } else {
      std::memcpy(&raw, &value, sizeof raw);
    }
    // Large enough for both lengths, as CheckedLength has already refused others.
    uint8_t bytes[8];
    StoreUnsigned(raw, bytes, length, m_reg.Endianess());
    m_reg.Write(bytes, length);
  }
  // The limits match the width, so a verified write refuses a value too large for a single before
  // it is narrowed.
  double DoGetMin() override { return m_reg.Length() == 4 ? -FLT_MAX : -DBL_MAX; }
  double DoGetMax() override { return m_reg.Length() == 4 ? FLT_MAX : DBL_MAX; }

 private:
  size_t CheckedLength(size_t length) const {
    if (length != 4 && length != 8) throw RUNTIME_EXCEPTION("%sis a float register of %zu bytes", Where().c_str(), length);
    return length;
  }
};

}  // namespace

NodePtr MakeFloatReg(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<FloatRegNode>(map, name);
}

}  // namespace GenApi::impl

// IntReg: a signed or unsigned integer of 1 to 8 bytes in a register.
#include <algorithm>

#include "GenApi/IRegister.h"
#include "loader/parse_util.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"
#include "nodes/register_core.h"

namespace GenApi::impl {
namespace {

class IntRegNode : public IntegerBase, public virtual IRegister {
 public:
  using IntegerBase::IntegerBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    IntegerBase::Parse(element, loader);
    m_reg.Parse(element, loader);
    if (const char* s = ChildText(element, "Sign")) m_sign = ParseSign(s, Name());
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

  RegisterCore* Core() override { return &m_reg; }
  ECachingMode GetCachingMode() const override { return m_reg.Caching(); }
  bool OwnCachable() const override { return m_reg.Caching() != NoCache; }
  void InvalidateValue() override { m_reg.Invalidate(); }
  bool IsValueCacheValid() const override { return m_reg.CacheValid(); }

 protected:
  EAccessMode KindAccessMode() const override { return m_reg.AccessMode(); }

  int64_t DoGetValue(bool, bool ignoreCache) override {
    const auto& bytes = m_reg.Read(ignoreCache);
    const size_t length = Width(bytes.size());
    uint64_t v = LoadUnsigned(bytes.data(), length, m_reg.Endianess());
    if (m_sign == Signed && length < 8 && (v >> (8 * length - 1) & 1)) v |= ~uint64_t{0} << (8 * length);
    return static_cast<int64_t>(v);
  }
  void DoSetValue(int64_t value, bool) override {
    std::vector<uint8_t> bytes(Width(static_cast<size_t>(m_reg.Length())));
    StoreUnsigned(static_cast<uint64_t>(value), bytes.data(), bytes.size(), m_reg.Endianess());
    m_reg.Write(bytes.data(), bytes.size());
  }
  int64_t DoGetMin() override {
    const size_t length = Width(static_cast<size_t>(m_reg.Length()));
    if (m_sign == Unsigned) return 0;
    return length == 8 ? INT64_MIN : -(int64_t{1} << (8 * length - 1));
  }
  int64_t DoGetMax() override {
    const size_t length = Width(static_cast<size_t>(m_reg.Length()));
    if (length == 8) return INT64_MAX;
    return m_sign == Unsigned ? (int64_t{1} << (8 * length)) - 1 : (int64_t{1} << (8 * length - 1)) - 1;
  }

 private:
  size_t Width(size_t length) const {
    if (length < 1 || length > 8) throw RUNTIME_EXCEPTION("%sis an integer register of %zu bytes", Where().c_str(), length);
    return length;
  }

  RegisterCore m_reg{*this};
  ESign m_sign = Unsigned;
};

}  // namespace

std::unique_ptr<Node> MakeIntReg(NodeMap& map, std::string name, const pugi::xml_node&) {
  return std::make_unique<IntRegNode>(map, std::move(name));
}

}  // namespace GenApi::impl

// StringReg: a text of at most Length bytes in a register; it ends at the
// first zero byte, and a write fills the rest of the register with zeros.
#include <algorithm>
#include <cstring>

#include "GenApi/IRegister.h"
#include "GenApi/IString.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"
#include "nodes/register_core.h"

namespace GenApi::impl {
namespace {

class StringRegNode : public Node, public virtual IString, public virtual IRegister {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    m_reg.Parse(element, loader);
  }
  void Finish() override { m_reg.Finish(); }

  void SetValue(const gcstring& Value, bool) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    const size_t length = static_cast<size_t>(m_reg.Length());
    if (Value.size() > length)
      throw OUT_OF_RANGE_EXCEPTION("%stakes at most %zu characters, not %zu", Where().c_str(), length, Value.size());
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
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return gcstring(bytes.begin(), end);
  }
  gcstring operator()() override { return GetValue(false, false); }
  gcstring operator*() override { return GetValue(false, false); }
  int64_t GetMaxLength() override {
    NodeMap::Operation op(Map());
    return m_reg.Length();
  }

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

  gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache); }
  void FromString(const gcstring& ValueStr, bool Verify) override { SetValue(ValueStr, Verify); }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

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

std::unique_ptr<Node> MakeStringReg(NodeMap& map, std::string name, const pugi::xml_node&) {
  return std::make_unique<StringRegNode>(map, std::move(name));
}

}  // namespace GenApi::impl

// The IRegister side every register kind shares: raw byte access, length,
// address, caching and access mode, all served by one RegisterCore. Base is
// the kind's value base (Node, IntegerBase or FloatBase).
#pragma once

#include <algorithm>

#include "GenApi/IRegister.h"
#include "nodes/node.h"
#include "nodes/register_core.h"

namespace GenApi::impl {

// A register kind adds its typed value calls on top and sends them through the same m_reg as the
// raw byte calls, so a raw Set and a typed read work on one cache and one access mode.
template <class Base>
class RegisterNodeBase : public Base, public virtual IRegister {
 public:
  using Base::Base;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Base::Parse(element, loader);
    m_reg.Parse(element, loader);
  }
  void Finish() override { m_reg.Finish(); }

  void Set(const uint8_t* pBuffer, int64_t Length, bool) override {
    NodeMap::Operation op(this->Map());
    this->CheckWritable();
    // The length must match exactly: for an 8-byte register a 4-byte buffer is refused before
    // anything is written.
    if (Length != m_reg.Length())
      throw OUT_OF_RANGE_EXCEPTION("%shas %lld bytes", this->Where().c_str(), static_cast<long long>(m_reg.Length()));
    m_reg.Write(pBuffer, static_cast<size_t>(Length));
    // Reached only if the write did not throw.
    op.Commit();
  }
  void Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) override {
    NodeMap::Operation op(this->Map());
    this->CheckReadable();
    const auto& bytes = m_reg.Read(IgnoreCache);
    // Compared after the read, so a mismatch throws with pBuffer still untouched.
    if (Length != static_cast<int64_t>(bytes.size()))
      throw OUT_OF_RANGE_EXCEPTION("%shas %zu bytes", this->Where().c_str(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), pBuffer);
  }
  int64_t GetLength() override {
    NodeMap::Operation op(this->Map());
    return m_reg.Length();
  }
  // The address can depend on other nodes (pAddress, pIndex), so it is worked out inside an
  // operation on the map.
  int64_t GetAddress() override {
    NodeMap::Operation op(this->Map());
    return m_reg.Address();
  }

  RegisterCore* Core() override { return &m_reg; }
  ECachingMode GetCachingMode() const override { return m_reg.Caching(); }
  // WriteThrough and WriteAround both count as cachable; they differ in what a write leaves in the
  // cache.
  bool OwnCachable() const override { return m_reg.Caching() != NoCache; }
  void InvalidateValue() override { m_reg.Invalidate(); }
  bool IsValueCacheValid() const override { return m_reg.CacheValid(); }

 protected:
  EAccessMode KindAccessMode() const override { return m_reg.AccessMode(); }

  RegisterCore m_reg{*this};
};

}  // namespace GenApi::impl

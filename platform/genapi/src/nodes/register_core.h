// What every register kind shares: its address (Address, pAddress, embedded
// IntSwissKnife and pIndex terms, summed), its length, its port, its access
// mode and byte order, and the cache of its bytes.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/Types.h"

namespace GenApi::impl {

class Loader;
class Node;
class PortNode;

// The longest register the layer reads or writes (16 MiB): far above any
// register of a real device (look-up tables, file buffers), and a bound on
// what a description alone can make the layer allocate.
constexpr int64_t kMaxRegisterLength = int64_t{1} << 24;

class RegisterCore {
 public:
  explicit RegisterCore(Node& owner);

  void Parse(const pugi::xml_node& element, Loader& loader);
  void Finish();

  int64_t Address() const;
  int64_t Length() const;
  // True with the address when it depends on no other node.
  bool ConstantAddress(int64_t& address) const;
  PortNode* Port() const { return m_port; }

  // The description's access mode combined with the port's; NA while a node
  // of the address or the length is not readable.
  EAccessMode AccessMode() const;
  ECachingMode Caching() const { return m_caching; }
  EEndianess Endianess() const { return m_endianess; }

  // The register's bytes: from the cache when it holds this address and
  // ignoreCache is not set, else read through the port (and cached unless
  // the register is NoCache). The buffer is allocated only for an access the
  // port can reach and is kept only after a successful read.
  const std::vector<uint8_t>& Read(bool ignoreCache);
  // Writes through the port, updates the cache as the caching mode says and
  // reports the change to the node map.
  void Write(const uint8_t* bytes, size_t length);
  // The cached bytes, or null.
  const std::vector<uint8_t>* Cached() const { return m_valid ? &m_cache : nullptr; }
  void Invalidate() { m_valid = false; }
  bool CacheValid() const { return m_valid; }

 private:
  struct Term {
    int64_t constant = 0;
    Node* node = nullptr;    // pAddress, embedded IntSwissKnife, or the pIndex selector
    bool indexed = false;    // node * (offset or offsetNode)
    int64_t offset = 0;
    Node* offsetNode = nullptr;
    bool offsetFromLength = false;
  };

  Node& m_owner;
  std::pmr::vector<Term> m_terms;  // in memory of the node map
  int64_t m_length = 0;
  Node* m_lengthNode = nullptr;
  Node* m_portNode = nullptr;
  PortNode* m_port = nullptr;
  EAccessMode m_mode = RO;
  ECachingMode m_caching = WriteThrough;
  EEndianess m_endianess = LittleEndian;
  std::vector<uint8_t> m_cache;
  int64_t m_cacheAddress = 0;
  bool m_valid = false;
  std::vector<uint8_t> m_scratch;
};

// Unsigned values of 1 to 8 bytes in either byte order.
uint64_t LoadUnsigned(const uint8_t* bytes, size_t length, EEndianess endianess);
void StoreUnsigned(uint64_t value, uint8_t* bytes, size_t length, EEndianess endianess);

}  // namespace GenApi::impl

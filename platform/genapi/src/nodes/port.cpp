#include "nodes/port.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "loader/parse_util.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

void SwapWords(uint8_t* bytes, int64_t length) {
  for (int64_t i = 0; i + 4 <= length; i += 4) std::reverse(bytes + i, bytes + i + 4);
}

thread_local uint64_t t_portFaults = 0;

}  // namespace

uint64_t PortFaults() { return t_portFaults; }
void CountPortFault() { ++t_portFaults; }

NodePtr MakePort(NodeMap& map, std::string_view name, const pugi::xml_node& element) {
  if (ChildText(element, "ChunkID")) return MakeNode<ChunkPortNode>(map, name);
  return MakeNode<PortNode>(map, name);
}

void PortNode::Parse(const pugi::xml_node& element, Loader& loader) {
  Node::Parse(element, loader);
  if (const char* s = ChildText(element, "SwapEndianess"); s && !TakesDefault(s, Name(), "SwapEndianess", "No"))
    m_swapFromDescription = ParseYesNo(s, Name(), "SwapEndianess");
}

void PortNode::Connect(IPort* port) {
  m_port = port;
  m_swap = m_swapFromDescription;
  if (auto* construct = dynamic_cast<IPortConstruct*>(port)) {
    construct->SetPortImpl(this);
    m_swap = m_swap != (construct->GetSwapEndianess() == Yes);
  }
  Map().Changed(*this, true);
}

void PortNode::CheckReach(int64_t address, int64_t length) const {
  const uint64_t start = static_cast<uint64_t>(address);
  if (length < 0 || (start != 0 && static_cast<uint64_t>(length) > 0 - start))
    throw OUT_OF_RANGE_EXCEPTION("%saccess of %lld bytes at 0x%llx lies outside the address space", Where().c_str(),
                                 static_cast<long long>(length), static_cast<unsigned long long>(address));
}

EAccessMode PortNode::KindAccessMode() const { return m_port ? m_port->GetAccessMode() : NA; }

void PortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  NodeMap::Operation op(Map());
  if (!m_port) throw ACCESS_EXCEPTION("%sis not connected", Where().c_str());
  try {
    m_port->Read(pBuffer, Address, Length);
  } catch (...) {
    CountPortFault();
    throw;
  }
  if (m_swap) SwapWords(static_cast<uint8_t*>(pBuffer), Length);
}

void PortNode::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  NodeMap::Operation op(Map());
  if (!m_port) throw ACCESS_EXCEPTION("%sis not connected", Where().c_str());
  if (!m_swap) {
    m_port->Write(pBuffer, Address, Length);
    return;
  }
  std::vector<uint8_t> swapped(static_cast<const uint8_t*>(pBuffer), static_cast<const uint8_t*>(pBuffer) + Length);
  SwapWords(swapped.data(), Length);
  m_port->Write(swapped.data(), Address, Length);
}

void ChunkPortNode::Parse(const pugi::xml_node& element, Loader& loader) {
  PortNode::Parse(element, loader);
  m_chunkId = ParseHex(ChildText(element, "ChunkID"), Name(), "ChunkID");
  if (const char* c = ChildText(element, "CacheChunkData"); c && !TakesDefault(c, Name(), "CacheChunkData", "No"))
    m_cacheChunkData = ParseYesNo(c, Name(), "CacheChunkData");
}

void ChunkPortNode::AttachChunk(uint8_t* data, int64_t length, bool copy) {
  if (copy) {
    m_copy.assign(data, data + length);
    m_data = m_copy.data();
  } else {
    m_copy.clear();
    m_data = data;
  }
  m_length = length;
  m_attached = true;
  Map().Changed(*this, true);
}

void ChunkPortNode::DetachChunk() {
  m_attached = false;
  m_data = nullptr;
  m_length = 0;
  m_copy.clear();
  Map().Changed(*this, true);
}

void ChunkPortNode::CheckReach(int64_t address, int64_t length) const {
  if (!m_attached) throw ACCESS_EXCEPTION("%sis not attached to a chunk", Where().c_str());
  if (address < 0 || length < 0 || address > m_length || length > m_length - address)
    throw OUT_OF_RANGE_EXCEPTION("%saccess of %lld bytes at %lld lies outside the chunk of %lld bytes",
                                 Where().c_str(), static_cast<long long>(length), static_cast<long long>(address),
                                 static_cast<long long>(m_length));
}

uint8_t* ChunkPortNode::Bytes(int64_t address, int64_t length) {
  CheckReach(address, length);
  return m_data + address;
}

void ChunkPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  NodeMap::Operation op(Map());
  const uint8_t* bytes = Bytes(Address, Length);
  if (Length) std::memcpy(pBuffer, bytes, static_cast<size_t>(Length));
}

void ChunkPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  NodeMap::Operation op(Map());
  uint8_t* bytes = Bytes(Address, Length);
  if (Length) std::memcpy(bytes, pBuffer, static_cast<size_t>(Length));
}

}  // namespace GenApi::impl

// Chunk adapters: bind the chunk ports of a node map to the chunks of a
// buffer. The GigE Vision layout tags every chunk at its end with
// {id, length}, both big-endian 32-bit numbers, so the buffer is parsed from
// its end towards its start.
#include "GenApi/ChunkAdapter.h"
#include "GenApi/ChunkAdapterGEV.h"

#include <vector>

#include "node_map.h"
#include "nodes/port.h"

namespace GenApi {

struct CChunkAdapter::State {
  impl::NodeMap* map = nullptr;
  std::weak_ptr<const void> mapAlive;  // the adapter may outlive its node map
  std::vector<impl::ChunkPortNode*> ports;
  int64_t maxCacheSize = -1;
  struct Binding {
    impl::ChunkPortNode* port;
    int64_t offset, length;
  };
  std::vector<Binding> bindings;
  bool attached = false;

  bool Copy(int64_t length) const { return maxCacheSize < 0 || length <= maxCacheSize; }
  // The node map, or null when none is attached or it was destroyed.
  impl::NodeMap* Map() {
    if (map && mapAlive.expired()) {
      map = nullptr;
      ports.clear();
      bindings.clear();
      attached = false;
    }
    return map;
  }
};

namespace {

struct Chunk {
  uint32_t id;
  int64_t offset, length;
};

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The chunks of a GigE Vision chunk buffer, last first; false when the tags
// do not tile the buffer exactly.
bool ParseGev(const uint8_t* buffer, int64_t length, std::vector<Chunk>& chunks) {
  chunks.clear();
  if (!buffer || length < 8) return false;
  int64_t end = length;
  while (end > 0) {
    if (end < 8) return false;
    const uint32_t id = BigEndian32(buffer + end - 8);
    const int64_t chunkLength = BigEndian32(buffer + end - 4);
    if (chunkLength > end - 8) return false;
    end -= chunkLength + 8;
    chunks.push_back({id, end, chunkLength});
  }
  return true;
}

}  // namespace

CChunkAdapter::CChunkAdapter(INodeMap* pNodeMap, int64_t MaxChunkCacheSize) : m_State(std::make_unique<State>()) {
  m_State->maxCacheSize = MaxChunkCacheSize;
  if (pNodeMap) CChunkAdapter::AttachNodeMap(pNodeMap);
}

CChunkAdapter::~CChunkAdapter() {
  try {
    CChunkAdapter::DetachNodeMap();
  } catch (...) {
    // The ports keep no reference to the buffer after this point either way.
  }
}

void CChunkAdapter::AttachNodeMap(INodeMap* pNodeMap) {
  DetachNodeMap();
  auto* map = dynamic_cast<impl::NodeMap*>(pNodeMap);
  if (!map) throw INVALID_ARGUMENT_EXCEPTION("The chunk adapter needs a node map of this library");
  impl::NodeMap::Operation op(*map);
  m_State->map = map;
  m_State->mapAlive = map->Lifetime();
  for (const auto& n : map->Nodes())
    if (auto* port = dynamic_cast<impl::ChunkPortNode*>(n.get())) m_State->ports.push_back(port);
}

void CChunkAdapter::DetachNodeMap() {
  if (!m_State->Map()) return;
  DetachBuffer();
  m_State->map = nullptr;
  m_State->ports.clear();
}

void CChunkAdapter::DetachBuffer() {
  if (!m_State->Map()) return;
  impl::NodeMap::Operation op(*m_State->map);
  for (impl::ChunkPortNode* port : m_State->ports)
    if (port->IsAttached()) port->DetachChunk();
  m_State->bindings.clear();
  m_State->attached = false;
  op.Commit();
}

void CChunkAdapter::ClearCaches() {
  if (!m_State->Map()) return;
  impl::NodeMap::Operation op(*m_State->map);
  for (impl::ChunkPortNode* port : m_State->ports) port->InvalidateNode();
  op.Commit();
}

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t MaxChunkCacheSize)
    : CChunkAdapter(pNodeMap, MaxChunkCacheSize) {}

CChunkAdapterGEV::~CChunkAdapterGEV() = default;

bool CChunkAdapterGEV::CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) {
  std::vector<Chunk> chunks;
  return ParseGev(pBuffer, BufferLength, chunks);
}

void CChunkAdapterGEV::AttachBuffer(uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics) {
  if (!m_State->Map()) throw LOGICAL_ERROR_EXCEPTION("The chunk adapter has no node map attached");
  std::vector<Chunk> chunks;
  if (!ParseGev(pBuffer, BufferLength, chunks))
    throw RUNTIME_EXCEPTION("The buffer of %lld bytes holds no valid GigE Vision chunk layout",
                            static_cast<long long>(BufferLength));
  impl::NodeMap::Operation op(*m_State->map);
  m_State->bindings.clear();
  int attachedChunks = 0;
  for (impl::ChunkPortNode* port : m_State->ports) {
    // The first chunk of the buffer with the port's id (chunks run last first).
    const Chunk* match = nullptr;
    for (const Chunk& c : chunks)
      if (c.id == port->GetChunkID()) match = &c;
    if (!match) {
      if (port->IsAttached()) port->DetachChunk();
      continue;
    }
    port->AttachChunk(pBuffer + match->offset, match->length, m_State->Copy(match->length));
    m_State->bindings.push_back({port, match->offset, match->length});
  }
  for (const Chunk& c : chunks) {
    for (impl::ChunkPortNode* port : m_State->ports) {
      if (port->GetChunkID() == c.id) {
        ++attachedChunks;
        break;
      }
    }
  }
  m_State->attached = true;
  if (pAttachStatistics) {
    pAttachStatistics->NumChunkPorts = static_cast<int>(m_State->ports.size());
    pAttachStatistics->NumChunks = static_cast<int>(chunks.size());
    pAttachStatistics->NumAttachedChunks = attachedChunks;
  }
  op.Commit();
}

void CChunkAdapterGEV::UpdateBuffer(uint8_t* pBaseAddress) {
  if (!m_State->Map()) throw LOGICAL_ERROR_EXCEPTION("The chunk adapter has no node map attached");
  if (!m_State->attached) throw LOGICAL_ERROR_EXCEPTION("The chunk adapter has no buffer attached");
  if (!pBaseAddress) throw INVALID_ARGUMENT_EXCEPTION("NULL chunk buffer");
  impl::NodeMap::Operation op(*m_State->map);
  for (const auto& b : m_State->bindings)
    b.port->AttachChunk(pBaseAddress + b.offset, b.length, m_State->Copy(b.length));
  op.Commit();
}

}  // namespace GenApi

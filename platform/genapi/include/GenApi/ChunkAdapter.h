// Connects the chunk ports of a node map to the chunks of a chunk-data buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "GenApi/INodeMap.h"

namespace GenApi {

struct AttachStatistics_t {
  int NumChunkPorts;      // chunk ports of the node map
  int NumChunks;          // chunks found in the buffer
  int NumAttachedChunks;  // chunks that a chunk port took
};

class CChunkAdapter {
 public:
  virtual ~CChunkAdapter();

  // Collects the node map's chunk ports (ports with a ChunkID).
  virtual void AttachNodeMap(INodeMap* pNodeMap);
  virtual void DetachNodeMap();
  virtual bool CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) = 0;
  // Attaches every chunk port to the chunk with its id; ports without a chunk
  // in the buffer become not available. Throws RuntimeException when the
  // buffer's layout is invalid.
  virtual void AttachBuffer(uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr) = 0;
  virtual void DetachBuffer();
  // A buffer of the same layout at another address.
  virtual void UpdateBuffer(uint8_t* pBaseAddress) = 0;
  virtual void ClearCaches();

  struct State;

 protected:
  explicit CChunkAdapter(INodeMap* pNodeMap, int64_t MaxChunkCacheSize);
  std::unique_ptr<State> m_State;
};

}  // namespace GenApi

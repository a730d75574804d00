// Chunk adapter for GigE Vision chunk data: every chunk is followed by an
// 8-byte tag {chunk id, chunk length}, both big-endian, so the chunks are
// found by walking back from the end of the buffer.
#pragma once

#include "GenApi/ChunkAdapter.h"

namespace GenApi {

class CChunkAdapterGEV : public CChunkAdapter {
 public:
  // MaxChunkCacheSize: chunks up to this many bytes are copied, so their nodes
  // stay readable after the buffer is reused; -1 copies every chunk, 0 none.
  explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
  ~CChunkAdapterGEV() override;

  bool CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) override;
  void AttachBuffer(uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr) override;
  void UpdateBuffer(uint8_t* pBaseAddress) override;
};

}  // namespace GenApi

#pragma once

#include "GenApi/IPort.h"

namespace GenApi {

// A port node that serves one chunk of a chunk-data buffer.
struct IChunkPort : virtual public IPort {
  virtual uint64_t GetChunkID() const = 0;
  virtual int CacheChunkData() const = 0;
};

}  // namespace GenApi

#pragma once
// One received image: the bitmap view of an engine frame plus what the
// stream told about it, and the chunk features of chunk-data frames.
#include <cstdint>
#include <string>

#include "tessaron/IImageBitmap.h"
#include "tessaron/INodeInterface.h"

namespace tsx {

class IImageInfo : public IImageBitmap {
 public:
  virtual bool GetOffset(uint32_t& x, uint32_t& y) const = 0;
  // Host time (monotonic nanoseconds) when the leader arrived.
  virtual uint64_t GetTimestamp() const = 0;
  virtual uint64_t GetCameraTimestamp() const = 0;
  virtual uint32_t GetImageID() const = 0;
  // Packets lost on the stream up to this image.
  virtual uint32_t GetMissingPackets() const = 0;
  // The frame record's reserved block (152 bytes).
  virtual uint8_t* GetFrameExtra() = 0;
  virtual INodeInterface GetChunkNode(const char* name) const = 0;
  virtual INodeInterface GetChunkNode(const std::string& name) const = 0;
  virtual INodeInterface GetChunkRootNode() const = 0;
  virtual bool IsReadable(const std::string& name) const = 0;
};

}  // namespace tsx

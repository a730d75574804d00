#pragma once
// The frame record: one image slot of an image engine's pool. The first 272
// bytes are the layout that every engine hands out and that the image info
// reads; the stream index follows. All values little-endian in memory.
#include <cstddef>
#include <cstdint>

namespace tsx {

struct CFrameRecord {
  uint32_t index;           // slot number within its stream's pool
  uint32_t blockId;         // GVSP block id of the frame
  uint64_t data;            // address of the image buffer
  uint32_t pixelType;       // GigE Vision pixel format code
  uint32_t size;            // bytes of image data
  uint32_t lineSize;        // bytes per line with its padding
  uint32_t reserved0;
  uint64_t hostTimestamp;   // monotonic nanoseconds when the leader arrived
  uint64_t cameraTimestamp; // from the leader
  uint32_t width;
  uint32_t height;
  uint32_t offsetX;
  uint32_t offsetY;
  uint32_t paddingX;
  uint32_t paddingY;
  uint8_t extra[152];       // left zero by the socket engine
  uint64_t missingPackets;  // packets lost on the stream up to this frame
  uint8_t reserved1[24];
  uint32_t held;            // 1 while the caller holds the frame
  uint32_t handedOut;       // 1 from GetImage until the frame is given back
  uint16_t payloadType;     // 1 image, 4 chunk data
  uint8_t reserved2[6];
  uint32_t stream;          // stream index, written by GetImage
  uint32_t reserved3;

  uint8_t* Data() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data)); }
  void SetData(const void* p) { data = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
};

inline constexpr std::size_t kFrameRecordSharedSize = 272;
inline constexpr uint16_t kPayloadTypeImage = 1;
inline constexpr uint16_t kPayloadTypeChunkData = 4;

static_assert(sizeof(CFrameRecord) == 280);
static_assert(offsetof(CFrameRecord, blockId) == 4 && offsetof(CFrameRecord, data) == 8 &&
              offsetof(CFrameRecord, pixelType) == 16 && offsetof(CFrameRecord, size) == 20 &&
              offsetof(CFrameRecord, lineSize) == 24 && offsetof(CFrameRecord, hostTimestamp) == 32 &&
              offsetof(CFrameRecord, cameraTimestamp) == 40 && offsetof(CFrameRecord, width) == 48 &&
              offsetof(CFrameRecord, height) == 52 && offsetof(CFrameRecord, offsetX) == 56 &&
              offsetof(CFrameRecord, offsetY) == 60 && offsetof(CFrameRecord, paddingX) == 64 &&
              offsetof(CFrameRecord, paddingY) == 68 && offsetof(CFrameRecord, extra) == 72 &&
              offsetof(CFrameRecord, missingPackets) == 224 && offsetof(CFrameRecord, held) == 256 &&
              offsetof(CFrameRecord, handedOut) == 260 && offsetof(CFrameRecord, payloadType) == 264 &&
              offsetof(CFrameRecord, stream) == kFrameRecordSharedSize);

}  // namespace tsx

#pragma once
// GVSP, the GigE Vision stream protocol, as the library receives it and the
// simulated camera sends it. Every field is big-endian; the structs are byte
// images of the datagrams (UDP payloads) and have no padding.
//
// A block (one frame) is a leader (packet id 0), payload packets 1..N and a
// trailer (packet id N + 1). Payload packets carry the frame's bytes in
// order, every one but the last of the same length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessaron/gvcp/BigEndian.h"

namespace tsx::gvsp {

using gvcp::Be16;
using gvcp::Be32;

struct Be24 {
  uint8_t bytes[3];
  constexpr uint32_t get() const { return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]; }
  constexpr void set(uint32_t v) {
    bytes[0] = uint8_t(v >> 16);
    bytes[1] = uint8_t(v >> 8);
    bytes[2] = uint8_t(v);
  }
};

struct Be64 {
  uint8_t bytes[8];
  constexpr uint64_t get() const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | bytes[i];
    return v;
  }
  constexpr void set(uint64_t v) {
    for (int i = 7; i >= 0; --i) {
      bytes[i] = uint8_t(v);
      v >>= 8;
    }
  }
};

// Packet status.
inline constexpr uint16_t kStatusSuccess = 0x0000;
inline constexpr uint16_t kStatusResent = 0x0100;  // sent again on a PACKETRESEND

// Packet formats.
inline constexpr uint8_t kFormatLeader = 1;
inline constexpr uint8_t kFormatTrailer = 2;
inline constexpr uint8_t kFormatPayload = 3;

// Payload types of leaders and trailers.
inline constexpr uint16_t kPayloadImage = 0x0001;
inline constexpr uint16_t kPayloadChunkData = 0x0004;

// Largest packet id (24 bits).
inline constexpr uint32_t kMaxPacketId = 0xFFFFFF;

// IPv4 and UDP headers in front of every GVSP packet: a stream channel's
// packet size counts them, so a payload packet carries packet size - 36
// bytes of data.
inline constexpr std::size_t kIpUdpHeaderSize = 28;

struct PacketHeader {
  Be16 status;
  Be16 blockId;  // 0 is no valid block
  uint8_t format;
  Be24 packetId;
};

// Leader of an image payload.
struct ImageLeader {
  PacketHeader header;
  Be16 reserved;
  Be16 payloadType;  // kPayloadImage
  Be64 timestamp;
  Be32 pixelFormat;
  Be32 sizeX;
  Be32 sizeY;
  Be32 offsetX;
  Be32 offsetY;
  Be16 paddingX;
  Be16 paddingY;
};

// Leader of a chunk-data payload: the common leader fields only.
struct ChunkLeader {
  PacketHeader header;
  Be16 reserved;
  Be16 payloadType;  // kPayloadChunkData
  Be64 timestamp;
};

// What the simulated camera sends as the chunk leader: the common fields and
// the pixel format of the image chunk.
struct ChunkLeaderWithFormat {
  ChunkLeader leader;
  Be32 pixelFormat;
};

// Trailer. The last word is the image's line count (image payloads) or the
// chunk data length (chunk payloads).
struct Trailer {
  PacketHeader header;
  Be16 reserved;
  Be16 payloadType;
  Be32 sizeYOrLength;
};

inline constexpr std::size_t kHeaderSize = sizeof(PacketHeader);
inline constexpr std::size_t kImageLeaderSize = sizeof(ImageLeader);
inline constexpr std::size_t kChunkLeaderSize = sizeof(ChunkLeader);
inline constexpr std::size_t kTrailerSize = sizeof(Trailer);

static_assert(sizeof(Be24) == 3 && alignof(Be24) == 1);
static_assert(sizeof(Be64) == 8 && alignof(Be64) == 1);
static_assert(sizeof(PacketHeader) == 8);
static_assert(offsetof(PacketHeader, blockId) == 2 && offsetof(PacketHeader, format) == 4 &&
              offsetof(PacketHeader, packetId) == 5);
static_assert(sizeof(ImageLeader) == 44);
static_assert(offsetof(ImageLeader, payloadType) == 10 && offsetof(ImageLeader, timestamp) == 12 &&
              offsetof(ImageLeader, pixelFormat) == 20 && offsetof(ImageLeader, sizeX) == 24 &&
              offsetof(ImageLeader, sizeY) == 28 && offsetof(ImageLeader, offsetX) == 32 &&
              offsetof(ImageLeader, offsetY) == 36 && offsetof(ImageLeader, paddingX) == 40 &&
              offsetof(ImageLeader, paddingY) == 42);
static_assert(sizeof(ChunkLeader) == 20 && offsetof(ChunkLeader, timestamp) == 12);
static_assert(sizeof(ChunkLeaderWithFormat) == 24 && offsetof(ChunkLeaderWithFormat, pixelFormat) == 20);
static_assert(sizeof(Trailer) == 16 && offsetof(Trailer, payloadType) == 10 &&
              offsetof(Trailer, sizeYOrLength) == 12);

template <class T>
T Load(const void* data) {
  T m;
  std::memcpy(&m, data, sizeof m);
  return m;
}
template <class T>
void Store(void* data, const T& m) {
  std::memcpy(data, &m, sizeof m);
}

constexpr PacketHeader MakeHeader(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) {
  PacketHeader h{};
  h.status.set(status);
  h.blockId.set(blockId);
  h.format = format;
  h.packetId.set(packetId);
  return h;
}

// Data bytes of one payload packet for a stream channel packet size.
constexpr std::size_t PayloadBytesFor(std::size_t packetSize) {
  return packetSize > kIpUdpHeaderSize + kHeaderSize ? packetSize - kIpUdpHeaderSize - kHeaderSize : 0;
}

}  // namespace tsx::gvsp

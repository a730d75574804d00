// The control interface of the pktsieve filter driver: device name, I/O
// control codes and the little-endian records they carry. Shared by the
// driver and its user-mode clients.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pktsieve {

constexpr char kDevicePath[] = "\\\\.\\pktsieveOlvara";
constexpr char kVersionText[8] = {'4', '.', '3', '.', '0', '.', '0', '\0'};

constexpr uint32_t Code(uint32_t function, uint32_t method = 0) {
  return 0x12u << 16 | function << 2 | method;
}
constexpr uint32_t kCreateChannel = Code(0x20B);         // 0x12082C
constexpr uint32_t kDeleteChannel = Code(0x20C);         // 0x120830
constexpr uint32_t kGetFrame = Code(0x20D);              // 0x120834
constexpr uint32_t kReleaseFrame = Code(0x20E);          // 0x120838
constexpr uint32_t kFlush = Code(0x20F);                 // 0x12083C
constexpr uint32_t kIsEmpty = Code(0x210);               // 0x120840
constexpr uint32_t kIsFull = Code(0x211);                // 0x120844
constexpr uint32_t kSetPort = Code(0x212);               // 0x120848
constexpr uint32_t kPendingCount = Code(0x213);          // 0x12084C
constexpr uint32_t kSetDriverParameter = Code(0x214);    // 0x120850
constexpr uint32_t kGetDriverParameter = Code(0x215);    // 0x120854
constexpr uint32_t kGetChannelParameter = Code(0x216);   // 0x120858
constexpr uint32_t kSetChannelParameter = Code(0x217);   // 0x12085C
constexpr uint32_t kGetVersion = Code(0x218);            // 0x120860
constexpr uint32_t kSetChannelInfo = Code(0x219);        // 0x120864
constexpr uint32_t kFreeStreamResources = Code(0x21A);   // 0x120868
constexpr uint32_t kInitImageQueue = Code(0x21B);        // 0x12086C
constexpr uint32_t kHoldFrame = Code(0x21C);             // 0x120870
constexpr uint32_t kAddUserBuffer = Code(0x21D, 3);      // 0x120877, neither buffered
constexpr uint32_t kSetBufferSize = Code(0x21E);         // 0x120878
constexpr uint32_t kAddPort = Code(0x21F);               // 0x12087C
constexpr uint32_t kCreateChannelStreams = Code(0x220);  // 0x120880
constexpr uint32_t kGetFrameStream = Code(0x221);        // 0x120884
constexpr uint32_t kReleaseFrameStream = Code(0x222);    // 0x120888
constexpr uint32_t kQueueState = Code(0x223);            // 0x12088C
constexpr uint32_t kSetBufferSizeStream = Code(0x224);   // 0x120890
constexpr uint32_t kHoldFrameStream = Code(0x225);       // 0x120894
constexpr uint32_t kAddUserBufferStream = Code(0x226);   // 0x120898
// Waits until a stream has a completed frame to get (KeyStreamIn in, the
// count of its completed frames as a uint32_t out): completes at once when
// it has one, else stays pending until a frame completes. Cancelled
// (STATUS_CANCELLED) by the caller, by the close of the handle and when the
// channel or its buffers go. A driver without it completes it with success
// and no data. A client on the control socket cancels it by sending any
// record while it pends (ControlSocketClient sends one for a request of
// another thread, which is then served at once) or by closing the socket;
// a time limit comes only with a wait sent as such (ControlWaiting).
constexpr uint32_t kWaitFrameStream = Code(0x227);       // 0x12089C
// Gives back a frame of a deleted channel (DetachedFrameIn in, nothing
// out): deleting a channel keeps each of its frames that is mapped into the
// caller (handed out or held) mapped, until this names the frame's address
// or the handle closes. A driver without it completes it with success.
constexpr uint32_t kReleaseDetachedFrame = Code(0x228);  // 0x1208A0
static_assert(kCreateChannel == 0x12082C && kAddUserBuffer == 0x120877 &&
              kAddUserBufferStream == 0x120898, "control codes");

// Limits on what a channel may ask for.
constexpr uint32_t kMaxBuffersPerStream = 1024;
constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxBuffersPerChannel = 4096;
constexpr uint64_t kMaxFrameSize = 256ull << 20;
// Limits on what one handle of the control device may hold: its channels,
// and the frame memory the driver allocates for them.
constexpr uint32_t kMaxChannelsPerHandle = 64;
constexpr uint64_t kMaxFrameMemoryPerHandle = 2ull << 30;
// The status of a request that a handle's limit refuses (a new channel, a
// buffer size); a leader that the limit refuses is ignored.
constexpr int32_t kStatusQuotaExceeded = static_cast<int32_t>(0xC0000044);

// Driver parameters, commands and counters (kSetDriverParameter and
// kGetDriverParameter), and channel values (kGetChannelParameter and
// kSetChannelParameter).
enum ParameterId : uint32_t {
  kEnablePacketResend = 0xB001,
  kAcceptIncompleteImage = 0xB002,
  kPacketResendResponseTimeoutUs = 0xB004,
  kMaxResendPacketRetry = 0xB005,
  kMaxMissingPacketsCount = 0xB008,
  kPacketResendTimeout = 0xB010,
  kMaxMissingPacketTime = 0xB011,
  kPacketResendGroupSize = 0xB012,
  kFrameStartOnlyOnLeader = 0xB013,
  kMaxFrameTime = 0xB014,
  kGvspPacketForwarding = 0xB800,
  kResetAll = 0xB666,
  kSetParametersToDefault = 0xB777,
  kPacketResendsAmount = 0xB102,
  kLostPackets = 0xB103,
  kLostImages = 0xB104,
  kIgnoredPackets = 0xB105,
  kIncompleteImages = 0xB106,
  kAllPackets = 0xB181,
  kFrameTimeExceeded = 0xB182,
  kLeaderPackets = 0xB183,
  kPayloadPackets = 0xB184,
  kTrailerPackets = 0xB185,
  kResendTimeExceeded = 0xB186,
  kResendRetriesExceeded = 0xB187,
};
enum ChannelValueId : uint32_t {
  kChannelSelector = 0xC101,
  kChannelResetAll = 0xC666,
  kChannelPacketResendsAmount = 0xC002,
  kChannelLostPackets = 0xC003,
  kChannelLostImages = 0xC004,
  kChannelIgnoredPackets = 0xC005,
  kChannelIncompleteImages = 0xC006,
  kChannelPacketResend = 0xC017,
  kChannelConsumedBuffer = 0xC018,
  kChannelStoredBuffer = 0xC019,
  kChannelFrameCount = 0xC01A,
  kChannelBufferFrameCount = 0xD001,
};

// Stream counters: the statistics area of a stream, copied into each
// delivered frame's descriptor.
enum StreamCounter : unsigned {
  kStreamPackets = 0,
  kStreamAllPackets = 9,
  kStreamLeaders = 11,
  kStreamPayloads = 12,
  kStreamTrailers = 13,
  kStreamCleared = 14,
  kStreamBufferTooSmall = 17,
  kStreamResends = 18,
  kStreamLost = 19,
  kStreamLostImages = 20,
  kStreamIgnored = 21,
  kStreamIncomplete = 22,
  kStreamCounters = 23,
};

#pragma pack(push, 1)
struct FrameDescriptor {
  uint32_t bufferIndex;
  uint32_t blockId;
  uint64_t data;
  uint32_t pixelFormat;
  uint32_t dataSize;
  uint32_t lineSize;
  uint32_t reserved0;
  uint64_t hostTimestamp;
  uint64_t cameraTimestamp;
  uint32_t sizeX, sizeY, offsetX, offsetY, paddingX, paddingY;
  uint64_t stats[kStreamCounters];
  uint32_t held;
  uint32_t reserved1;
  uint16_t payloadType;
  uint8_t reserved2[6];
};
static_assert(sizeof(FrameDescriptor) == 272, "FrameDescriptor size");
static_assert(offsetof(FrameDescriptor, data) == 8 && offsetof(FrameDescriptor, pixelFormat) == 16 &&
              offsetof(FrameDescriptor, hostTimestamp) == 32 &&
              offsetof(FrameDescriptor, cameraTimestamp) == 40 && offsetof(FrameDescriptor, sizeX) == 48 &&
              offsetof(FrameDescriptor, paddingY) == 68 && offsetof(FrameDescriptor, stats) == 72 &&
              offsetof(FrameDescriptor, held) == 256 && offsetof(FrameDescriptor, payloadType) == 264,
              "FrameDescriptor layout");

struct CreateChannelIn { uint32_t key, unused, buffers; };
struct CreateChannelStreamsIn { uint32_t key, unused, buffers, streams; };
struct KeyIn { uint32_t key; };
struct KeyIndexIn { uint32_t key, index; };                 // hold, release (stream 0)
struct KeyIndexStreamIn { uint32_t key, index, stream; };   // hold, release of a stream
struct KeySizeIn { uint32_t key, size; };
struct KeyStreamSizeIn { uint32_t key, stream, size; };
struct KeyStreamIn { uint32_t key, stream; };
struct GetFrameStreamIo { uint32_t key, stream; FrameDescriptor frame; };
struct QueueStateIo { uint32_t count, key, stream; uint8_t empty, full, unused[2]; };
struct PortIn { uint32_t port; };
struct DriverParameterIn { uint32_t id, value; };
struct ChannelGetIn { uint32_t key, id; uint64_t unused; };
struct ChannelSetIn { uint32_t key, id, value, unused; };
struct ChannelInfoIn { uint32_t key; uint8_t info[24]; };
struct InitImageQueueIn { uint32_t key, buffers; uint8_t driverBuffers, unused[3]; };
struct AddUserBufferStreamIn { uint32_t key, stream; uint64_t address; uint32_t length; };
struct DetachedFrameIn { uint64_t address; };  // the frame's data address in the caller
#pragma pack(pop)

static_assert(sizeof(CreateChannelIn) == 12 && sizeof(CreateChannelStreamsIn) == 16, "create");
static_assert(sizeof(KeyIndexIn) == 8 && sizeof(KeyIndexStreamIn) == 12, "hold/release");
static_assert(sizeof(KeySizeIn) == 8 && sizeof(KeyStreamSizeIn) == 12, "buffer size");
static_assert(sizeof(GetFrameStreamIo) == 280 && offsetof(GetFrameStreamIo, frame) == 8, "frame");
static_assert(sizeof(QueueStateIo) == 16 && offsetof(QueueStateIo, empty) == 12, "queue state");
static_assert(sizeof(DriverParameterIn) == 8, "driver parameter");
static_assert(sizeof(ChannelGetIn) == 16 && sizeof(ChannelSetIn) == 16, "channel value");
static_assert(sizeof(ChannelInfoIn) == 28 && sizeof(InitImageQueueIn) == 12, "channel records");
static_assert(sizeof(AddUserBufferStreamIn) == 20 && offsetof(AddUserBufferStreamIn, address) == 8 &&
              offsetof(AddUserBufferStreamIn, length) == 16, "add user buffer");

}  // namespace pktsieve

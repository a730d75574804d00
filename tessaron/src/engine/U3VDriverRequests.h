#pragma once
// The USB3 Vision driver's requests as the library makes them: its control
// codes (device type 0x8000, buffered), the records exchanged with it, and
// the calls on a driver handle. Records are packed, little-endian.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tsx {

using U3VHandle = int64_t;
inline constexpr U3VHandle kInvalidU3VHandle = -1;

namespace u3v {

inline constexpr uint32_t kIoStreamControl = 0x8000E000;   // {u32 value, 8 bytes}: 1 opens the stream, 2 resets statistics
inline constexpr uint32_t kIoControlTransfer = 0x8000E018;  // a memory transfer (U3VTransferRequest)
inline constexpr uint32_t kIoManifestEntry = 0x8000E01C;    // U3VManifestEntry in and out
inline constexpr uint32_t kIoStartStream = 0x8000E020;      // {u32 buffer count}
inline constexpr uint32_t kIoCloseStream = 0x80002024;
inline constexpr uint32_t kIoResetImageQueue = 0x80002028;
inline constexpr uint32_t kIoSetStreamControl = 0x8000A02C;  // {u32 value}
inline constexpr uint32_t kIoStopStream = 0x80002030;
inline constexpr uint32_t kIoGetImage = 0x80006038;          // U3VFrameRecord out
inline constexpr uint32_t kIoPopImage = 0x8000A03C;          // U3VFrameRecord in
inline constexpr uint32_t kIoHoldImage = 0x8000E040;         // U3VFrameRecord in and out
inline constexpr uint32_t kIoQueueState = 0x80006044;        // U3VQueueState out
inline constexpr uint32_t kIoGetStatistics = 0x80006048;     // 32-byte statistics record out
inline constexpr uint32_t kIoEventWait = 0x8000E04C;         // 8 bytes in, {u32, u32 kind} out
inline constexpr uint32_t kIoEndEventWait = 0x8000E050;      // the 64-bit value 2

inline constexpr uint32_t kStreamOpen = 1;
inline constexpr uint32_t kStatisticsReset = 2;
inline constexpr uint64_t kEndEventWait = 2;
inline constexpr uint32_t kEventRemoved = 1;

// Register spaces of a transfer; the streaming control register.
inline constexpr int32_t kSpaceStreamInterface = 2;
inline constexpr int32_t kSpaceDeviceMemory = 4;
inline constexpr uint64_t kStreamControlRegister = 4;
// The longest write a transfer carries.
inline constexpr int32_t kMaxWriteLength = 65527;

}  // namespace u3v

#pragma pack(push, 1)
struct U3VFrameRecord {
  uint8_t driver[12];  // the driver's own
  uint32_t bufferIndex;
  uint32_t blockId;
  uint64_t data;  // address in this process
  uint32_t dataSize;
  uint32_t pixelFormat;
  uint32_t lineSize;
  uint64_t timestamp;
  uint64_t timestamp2;
  uint32_t sizeX, sizeY, offsetX, offsetY, paddingX, paddingY;
  uint16_t payloadType;
  uint32_t held;
  uint32_t handedOut;
};

struct U3VTransferRequest {
  int32_t direction;  // 0 read, 1 write
  uint8_t flag;
  uint8_t reserved0[3];
  int32_t registerSpace;
  uint8_t reserved1[4];
  uint64_t address;
  int32_t length;
  uint8_t reserved2[20];
  uint8_t data[65528];
};

struct U3VManifestEntry {
  uint8_t reserved0[8];
  uint64_t index;  // in: 0 asks for the count; out for 0: the count (low 32 bits)
  uint8_t reserved1[12];
  uint32_t fileFormat;  // bits 10 to 15: 1 for a ZIP file
  uint64_t address;
  uint64_t fileSize;
  uint8_t reserved2[24];
};

struct U3VQueueState {
  uint32_t empty;
  uint32_t full;
  uint32_t completed;
};
#pragma pack(pop)

static_assert(sizeof(U3VFrameRecord) == 90);
static_assert(offsetof(U3VFrameRecord, bufferIndex) == 12 && offsetof(U3VFrameRecord, blockId) == 16 &&
              offsetof(U3VFrameRecord, data) == 20 && offsetof(U3VFrameRecord, dataSize) == 28 &&
              offsetof(U3VFrameRecord, pixelFormat) == 32 && offsetof(U3VFrameRecord, lineSize) == 36 &&
              offsetof(U3VFrameRecord, timestamp) == 40 && offsetof(U3VFrameRecord, timestamp2) == 48 &&
              offsetof(U3VFrameRecord, sizeX) == 56 && offsetof(U3VFrameRecord, paddingY) == 76 &&
              offsetof(U3VFrameRecord, payloadType) == 80 && offsetof(U3VFrameRecord, held) == 82 &&
              offsetof(U3VFrameRecord, handedOut) == 86);
static_assert(sizeof(U3VTransferRequest) == 65576);
static_assert(offsetof(U3VTransferRequest, registerSpace) == 8 && offsetof(U3VTransferRequest, address) == 16 &&
              offsetof(U3VTransferRequest, length) == 24 && offsetof(U3VTransferRequest, data) == 48);
static_assert(sizeof(U3VManifestEntry) == 72);
static_assert(offsetof(U3VManifestEntry, index) == 8 && offsetof(U3VManifestEntry, fileFormat) == 28 &&
              offsetof(U3VManifestEntry, address) == 32 && offsetof(U3VManifestEntry, fileSize) == 40);
static_assert(sizeof(U3VQueueState) == 12);

namespace u3v {

bool IsValidHandle(U3VHandle handle);
// The device file opened for reading and writing, shared, as an existing file.
U3VHandle OpenDeviceFile(const std::string& path);
void CloseHandle(U3VHandle& handle);
// Requests: true on success.
bool DriverIoControl(U3VHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength);
bool DriverIoControlInOut(U3VHandle handle, uint32_t code, void* buffer, uint32_t size);
inline bool DriverIoControlNoData(U3VHandle handle, uint32_t code) {
  return DriverIoControl(handle, code, nullptr, 0, nullptr, 0);
}
inline bool DriverIoControlIn(U3VHandle handle, uint32_t code, const void* in, uint32_t length) {
  return DriverIoControl(handle, code, in, length, nullptr, 0);
}
inline bool DriverIoControlOut(U3VHandle handle, uint32_t code, void* out, uint32_t length) {
  return DriverIoControl(handle, code, nullptr, 0, out, length);
}
// The driver file's version as "a.b.c.d"; "0" without version information.
std::string DriverFileVersion();

}  // namespace u3v
}  // namespace tsx

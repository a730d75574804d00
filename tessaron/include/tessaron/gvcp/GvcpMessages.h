#pragma once
// GigE Vision Control Protocol (GVCP) messages: the command and acknowledge
// headers, the command codes, the status words and the payload of every
// message that the library and the simulated camera exchange. All multi-byte
// fields are big-endian; offsets count from the first byte of the UDP
// payload. Declared once and used by both sides of the protocol.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessaron/gvcp/BigEndian.h"

namespace tsx::gvcp {

inline constexpr uint16_t kGvcpPort = 3956;
// 576-byte IPv4 datagram less 28 bytes of IP and UDP headers: no command and
// no acknowledge is larger.
inline constexpr std::size_t kMaxMessageSize = 548;
inline constexpr uint8_t kCommandKey = 0x42;

// Flags byte of the command header.
inline constexpr uint8_t kFlagAckRequired = 0x01;
inline constexpr uint8_t kFlagBroadcastAck = 0x10;  // DISCOVERY_CMD: the answer may be broadcast

enum class Command : uint16_t {
  Discovery = 0x0002,
  DiscoveryAck = 0x0003,
  ForceIp = 0x0004,
  ForceIpAck = 0x0005,
  PacketResend = 0x0040,
  ReadReg = 0x0080,
  ReadRegAck = 0x0081,
  WriteReg = 0x0082,
  WriteRegAck = 0x0083,
  ReadMem = 0x0084,
  ReadMemAck = 0x0085,
  WriteMem = 0x0086,
  WriteMemAck = 0x0087,
  PendingAck = 0x0089,  // the answer to a command comes later
  Event = 0x00C0,
  EventAck = 0x00C1,
};

// The acknowledge code that answers a command code.
constexpr uint16_t AckCodeOf(Command command) { return uint16_t(uint16_t(command) + 1); }

// Status words of an acknowledge.
namespace status {
inline constexpr uint16_t kSuccess = 0x0000;
inline constexpr uint16_t kNotImplemented = 0x8001;
inline constexpr uint16_t kInvalidParameter = 0x8002;
inline constexpr uint16_t kInvalidAddress = 0x8003;
inline constexpr uint16_t kWriteProtect = 0x8004;
inline constexpr uint16_t kBadAlignment = 0x8005;
inline constexpr uint16_t kAccessDenied = 0x8006;
inline constexpr uint16_t kBusy = 0x8007;
inline constexpr uint16_t kLocalProblem = 0x8008;
inline constexpr uint16_t kMsgMismatch = 0x8009;
inline constexpr uint16_t kInvalidProtocol = 0x800A;
inline constexpr uint16_t kNoMsg = 0x800B;
inline constexpr uint16_t kPacketUnavailable = 0x800C;
inline constexpr uint16_t kDataOverrun = 0x800D;
inline constexpr uint16_t kInvalidHeader = 0x800E;
inline constexpr uint16_t kError = 0xFFFF;
}  // namespace status

// The name of a status word, "GEV_STATUS_UNKNOWN" for words without one.
constexpr const char* StatusName(uint16_t s) {
  switch (s) {
    case status::kSuccess: return "GEV_STATUS_SUCCESS";
    case status::kNotImplemented: return "GEV_STATUS_NOT_IMPLEMENTED";
    case status::kInvalidParameter: return "GEV_STATUS_INVALID_PARAMETER";
    case status::kInvalidAddress: return "GEV_STATUS_INVALID_ADDRESS";
    case status::kWriteProtect: return "GEV_STATUS_WRITE_PROTECT";
    case status::kBadAlignment: return "GEV_STATUS_BAD_ALIGNMENT";
    case status::kAccessDenied: return "GEV_STATUS_ACCESS_DENIED";
    case status::kBusy: return "GEV_STATUS_BUSY";
    case status::kLocalProblem: return "GEV_STATUS_LOCAL_PROBLEM";
    case status::kMsgMismatch: return "GEV_STATUS_MSG_MISMATCH";
    case status::kInvalidProtocol: return "GEV_STATUS_INVALID_PROTOCOL";
    case status::kNoMsg: return "GEV_STATUS_NO_MSG";
    case status::kPacketUnavailable: return "GEV_STATUS_PACKET_UNAVAILABLE";
    case status::kDataOverrun: return "GEV_STATUS_DATA_OVERRUN";
    case status::kInvalidHeader: return "GEV_STATUS_INVALID_HEADER";
    case status::kError: return "GEV_STATUS_ERROR";
    default: return "GEV_STATUS_UNKNOWN";
  }
}

// Largest requests that fit one datagram together with their acknowledge.
inline constexpr std::size_t kMaxReadRegCount = 135;
inline constexpr std::size_t kMaxWriteRegCount = 67;
inline constexpr std::size_t kMaxMemoryCount = 536;

struct CommandHeader {
  uint8_t key;    // kCommandKey
  uint8_t flags;  // kFlagAckRequired, ...
  Be16 command;
  Be16 length;  // payload bytes after the header
  Be16 reqId;
};

struct AckHeader {
  Be16 status;
  Be16 acknowledge;
  Be16 length;  // payload bytes after the header
  Be16 ackId;   // the reqId of the command answered
};

// The device's identity and IP configuration as DISCOVERY_ACK carries it;
// the same bytes are bootstrap registers 0x0000 to 0x00F7.
struct DeviceInfo {
  Be16 specVersionMajor;
  Be16 specVersionMinor;
  Be32 deviceMode;  // bit 31: big-endian device; bits 0..7: character set
  uint8_t reserved0[2];
  Be16 macHigh;
  Be32 macLow;
  Be32 ipConfigOptions;
  Be32 ipConfigCurrent;
  uint8_t reserved1[12];
  Be32 currentIp;
  uint8_t reserved2[12];
  Be32 currentSubnetMask;
  uint8_t reserved3[12];
  Be32 defaultGateway;
  char manufacturerName[32];
  char modelName[32];
  char deviceVersion[32];
  char manufacturerInfo[48];
  char serialNumber[16];
  char userDefinedName[16];
};

struct DiscoveryAck {
  AckHeader header;
  DeviceInfo info;
};

struct ForceIpCommand {
  CommandHeader header;
  uint8_t reserved0[2];
  Be16 macHigh;
  Be32 macLow;
  uint8_t reserved1[12];
  Be32 staticIp;
  uint8_t reserved2[12];
  Be32 staticSubnetMask;
  uint8_t reserved3[12];
  Be32 staticGateway;
};

struct RegisterWrite {
  Be32 address;
  Be32 value;
};

struct WriteRegAck {
  AckHeader header;
  Be16 reserved;
  Be16 index;  // registers written
};

struct ReadMemCommand {
  CommandHeader header;
  Be32 address;
  Be16 reserved;
  Be16 count;  // bytes, a multiple of 4, at most kMaxMemoryCount
};

// READMEM_ACK and WRITEMEM_CMD: the address, then the data.
struct MemoryPrefix {
  Be32 address;
};

struct WriteMemAck {
  AckHeader header;
  Be16 reserved;
  Be16 index;  // bytes written
};

// PENDING_ACK: the device needs up to this many milliseconds more for the
// command it answers.
struct PendingAck {
  AckHeader header;
  Be16 reserved;
  Be16 timeToCompletion;
};

struct PacketResendCommand {
  CommandHeader header;
  Be16 streamChannel;
  Be16 blockId;
  Be32 firstPacketId;  // upper 8 bits reserved
  Be32 lastPacketId;   // upper 8 bits reserved
};

struct EventCommandEntry {
  uint8_t reserved[2];
  Be16 eventId;
  Be16 streamChannel;
  Be16 blockId;
  Be32 timestampHigh;
  Be32 timestampLow;
};

static_assert(sizeof(CommandHeader) == 8);
static_assert(offsetof(CommandHeader, flags) == 1 && offsetof(CommandHeader, command) == 2 &&
              offsetof(CommandHeader, length) == 4 && offsetof(CommandHeader, reqId) == 6);
static_assert(sizeof(AckHeader) == 8);
static_assert(offsetof(AckHeader, acknowledge) == 2 && offsetof(AckHeader, length) == 4 &&
              offsetof(AckHeader, ackId) == 6);
static_assert(sizeof(DeviceInfo) == 248);
static_assert(sizeof(DiscoveryAck) == 256);
static_assert(offsetof(DiscoveryAck, info.specVersionMinor) == 10);
static_assert(offsetof(DiscoveryAck, info.deviceMode) == 12);
static_assert(offsetof(DiscoveryAck, info.macHigh) == 18);
static_assert(offsetof(DiscoveryAck, info.macLow) == 20);
static_assert(offsetof(DiscoveryAck, info.ipConfigOptions) == 24);
static_assert(offsetof(DiscoveryAck, info.ipConfigCurrent) == 28);
static_assert(offsetof(DiscoveryAck, info.currentIp) == 44);
static_assert(offsetof(DiscoveryAck, info.currentSubnetMask) == 60);
static_assert(offsetof(DiscoveryAck, info.defaultGateway) == 76);
static_assert(offsetof(DiscoveryAck, info.manufacturerName) == 80);
static_assert(offsetof(DiscoveryAck, info.modelName) == 112);
static_assert(offsetof(DiscoveryAck, info.deviceVersion) == 144);
static_assert(offsetof(DiscoveryAck, info.manufacturerInfo) == 176);
static_assert(offsetof(DiscoveryAck, info.serialNumber) == 224);
static_assert(offsetof(DiscoveryAck, info.userDefinedName) == 240);
static_assert(sizeof(ForceIpCommand) == 64);
static_assert(offsetof(ForceIpCommand, macHigh) == 10 && offsetof(ForceIpCommand, macLow) == 12);
static_assert(offsetof(ForceIpCommand, staticIp) == 28);
static_assert(offsetof(ForceIpCommand, staticSubnetMask) == 44);
static_assert(offsetof(ForceIpCommand, staticGateway) == 60);
static_assert(sizeof(RegisterWrite) == 8);
static_assert(sizeof(WriteRegAck) == 12 && offsetof(WriteRegAck, index) == 10);
static_assert(sizeof(ReadMemCommand) == 16 && offsetof(ReadMemCommand, count) == 14);
static_assert(sizeof(MemoryPrefix) == 4);
static_assert(sizeof(WriteMemAck) == 12);
static_assert(sizeof(PendingAck) == 12 && offsetof(PendingAck, timeToCompletion) == 10);
static_assert(sizeof(PacketResendCommand) == 20);
static_assert(sizeof(EventCommandEntry) == 16);
// Every request of the maximal size fits, with its acknowledge, one datagram.
static_assert(sizeof(CommandHeader) + 4 * kMaxReadRegCount <= kMaxMessageSize);
static_assert(sizeof(CommandHeader) + 8 * kMaxWriteRegCount <= kMaxMessageSize);
static_assert(sizeof(AckHeader) + sizeof(MemoryPrefix) + kMaxMemoryCount <= kMaxMessageSize);

// Copies a wire struct out of (or into) a datagram; the structs are
// trivially copyable byte images.
template <class T>
T LoadMessage(const void* data) {
  T m;
  std::memcpy(&m, data, sizeof m);
  return m;
}
template <class T>
void StoreMessage(void* data, const T& m) {
  std::memcpy(data, &m, sizeof m);
}

constexpr CommandHeader MakeCommandHeader(uint8_t flags, Command command, uint16_t length, uint16_t reqId) {
  CommandHeader h{};
  h.key = kCommandKey;
  h.flags = flags;
  h.command.set(uint16_t(command));
  h.length.set(length);
  h.reqId.set(reqId);
  return h;
}

constexpr AckHeader MakeAckHeader(uint16_t statusWord, Command acknowledge, uint16_t length, uint16_t ackId) {
  AckHeader h{};
  h.status.set(statusWord);
  h.acknowledge.set(uint16_t(acknowledge));
  h.length.set(length);
  h.ackId.set(ackId);
  return h;
}

// 48-bit MAC address as one number, first byte highest.
constexpr uint64_t MacFromParts(uint16_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

}  // namespace tsx::gvcp

#pragma once
// GVCP (GigE Vision control protocol) as netassign speaks it: the command
// and acknowledge headers, the messages it sends and reads, the bootstrap
// registers it touches. Every field travels big-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gvcp {

constexpr std::uint16_t kPort = 3956;
constexpr std::uint8_t kKey = 0x42;
constexpr std::size_t kMaxDatagram = 548;

// Header flags.
constexpr std::uint8_t kFlagAckRequired = 0x01;
constexpr std::uint8_t kFlagAllowBroadcastAck = 0x10;
constexpr std::uint8_t kDiscoveryFlags = kFlagAckRequired | kFlagAllowBroadcastAck;

enum Code : std::uint16_t {
  kDiscoveryCmd = 0x0002,
  kDiscoveryAck = 0x0003,
  kForceIpCmd = 0x0004,
  kForceIpAck = 0x0005,
  kReadRegCmd = 0x0080,
  kReadRegAck = 0x0081,
  kWriteRegCmd = 0x0082,
  kWriteRegAck = 0x0083,
};

// Bootstrap and device registers.
enum Register : std::uint32_t {
  kNetworkInterfaceConfig = 0x0014,
  kPersistentIp = 0x064C,
  kPersistentSubnetMask = 0x065C,
  kPersistentGateway = 0x066C,
  kHeartbeatTimeout = 0x0938,
  kControlChannelPrivilege = 0x0A00,
  kDeviceRestart = 0xA170,
  kAsicFwUpdateCounter = 0xA180,
  kAsicCurrentFw = 0xA184,
  kAsicNewestFw = 0xA188,
};

// Bits of the IP configuration word (discovery and register 0x0014).
constexpr std::uint32_t kIpConfigPersistent = 0x1;
constexpr std::uint32_t kIpConfigDhcp = 0x2;
constexpr std::uint32_t kIpConfigLla = 0x4;

constexpr std::uint16_t kStatusSuccess = 0x0000;

// Big-endian field access.
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, static_cast<std::uint16_t>(v >> 16));
  Put16(p + 2, static_cast<std::uint16_t>(v));
}
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

// Command header, 8 bytes.
struct CommandHeader {
  static constexpr std::size_t kKey = 0, kFlags = 1, kCommand = 2, kLength = 4, kRequestId = 6, kSize = 8;
};
// Acknowledge header, 8 bytes.
struct AckHeader {
  static constexpr std::size_t kStatus = 0, kAcknowledge = 2, kLength = 4, kAckId = 6, kSize = 8;
};

inline void WriteCommandHeader(std::uint8_t* p, std::uint8_t flags, std::uint16_t command, std::uint16_t length,
                               std::uint16_t requestId) {
  p[CommandHeader::kKey] = kKey;
  p[CommandHeader::kFlags] = flags;
  Put16(p + CommandHeader::kCommand, command);
  Put16(p + CommandHeader::kLength, length);
  Put16(p + CommandHeader::kRequestId, requestId);
}

// Sizes of whole datagrams.
constexpr std::size_t kDiscoveryCmdSize = 8;
constexpr std::size_t kForceIpCmdSize = 64;
constexpr std::size_t kReadRegCmdSize = 12;
constexpr std::size_t kWriteRegCmdSize = 16;
constexpr std::size_t kWriteRegAckSize = 12;
constexpr std::size_t kDiscoveryAckSize = 256;

// FORCEIP_CMD body offsets (from the start of the datagram).
struct ForceIp {
  static constexpr std::size_t kMacHigh = 10, kMacLow = 12, kIp = 28, kSubnetMask = 44, kGateway = 60;
};
static_assert(ForceIp::kGateway + 4 == kForceIpCmdSize, "FORCEIP_CMD is 64 bytes");

// DISCOVERY_ACK offsets (from the start of the datagram).
struct DiscoveryAck {
  static constexpr std::size_t kSpecMajor = 8, kSpecMinor = 10, kDeviceMode = 12, kMacHigh = 18, kMacLow = 20,
                               kIpConfigOptions = 24, kIpConfigCurrent = 28, kCurrentIp = 44, kCurrentSubnetMask = 60,
                               kDefaultGateway = 76, kManufacturerName = 80, kModelName = 112, kDeviceVersion = 144,
                               kManufacturerInfo = 176, kSerialNumber = 224, kUserDefinedName = 240;
  static constexpr std::size_t kManufacturerNameSize = 32, kModelNameSize = 32, kDeviceVersionSize = 32,
                               kManufacturerInfoSize = 48, kSerialNumberSize = 16, kUserDefinedNameSize = 16;
};
static_assert(DiscoveryAck::kModelName == DiscoveryAck::kManufacturerName + DiscoveryAck::kManufacturerNameSize, "");
static_assert(DiscoveryAck::kDeviceVersion == DiscoveryAck::kModelName + DiscoveryAck::kModelNameSize, "");
static_assert(DiscoveryAck::kManufacturerInfo == DiscoveryAck::kDeviceVersion + DiscoveryAck::kDeviceVersionSize, "");
static_assert(DiscoveryAck::kSerialNumber == DiscoveryAck::kManufacturerInfo + DiscoveryAck::kManufacturerInfoSize, "");
static_assert(DiscoveryAck::kUserDefinedName + DiscoveryAck::kUserDefinedNameSize == kDiscoveryAckSize, "");

// READREG_ACK: one value after the header.
constexpr std::size_t kReadRegAckValue = 8;

// Text of a status code, "GEV_STATUS_UNKNOWN" for codes outside the table.
const char* StatusName(std::uint16_t status);

}  // namespace gvcp

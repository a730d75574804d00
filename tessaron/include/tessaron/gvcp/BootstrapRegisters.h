#pragma once
// The bootstrap register map of a GigE Vision device, the bits of its
// registers that either side reads or writes, and the registers of the depth
// camera series beyond the bootstrap block. Declared once and used by the
// library and the simulated camera.
#include <cstdint>

#include "tessaron/gvcp/GvcpMessages.h"

namespace tsx::gvcp::reg {

// Identity block: the same bytes as the DISCOVERY_ACK payload.
inline constexpr uint32_t kVersion = 0x0000;
inline constexpr uint32_t kDeviceMode = 0x0004;
inline constexpr uint32_t kMacHigh = 0x0008;
inline constexpr uint32_t kMacLow = 0x000C;
inline constexpr uint32_t kSupportedIpConfig = 0x0010;
inline constexpr uint32_t kCurrentIpConfig = 0x0014;  // network interface configuration
inline constexpr uint32_t kCurrentIp = 0x0024;
inline constexpr uint32_t kCurrentSubnetMask = 0x0034;
inline constexpr uint32_t kCurrentGateway = 0x0044;
inline constexpr uint32_t kManufacturerName = 0x0048;  // 32 bytes
inline constexpr uint32_t kModelName = 0x0068;         // 32 bytes
inline constexpr uint32_t kDeviceVersion = 0x0088;     // 32 bytes
inline constexpr uint32_t kManufacturerInfo = 0x00A8;  // 48 bytes
inline constexpr uint32_t kSerialNumber = 0x00D8;      // 16 bytes
inline constexpr uint32_t kUserDefinedName = 0x00E8;   // 16 bytes
inline constexpr uint32_t kIdentityEnd = 0x00F8;
static_assert(kIdentityEnd == sizeof(DeviceInfo));

inline constexpr uint32_t kFirstUrl = 0x0200;   // 512 bytes of text
inline constexpr uint32_t kSecondUrl = 0x0400;  // 512 bytes of text
inline constexpr uint32_t kUrlSize = 512;

inline constexpr uint32_t kNetworkInterfaceCount = 0x0600;
inline constexpr uint32_t kPersistentIp = 0x064C;
inline constexpr uint32_t kPersistentSubnetMask = 0x065C;
inline constexpr uint32_t kPersistentGateway = 0x066C;
inline constexpr uint32_t kLinkSpeed = 0x0670;

inline constexpr uint32_t kMessageChannelCount = 0x0900;
inline constexpr uint32_t kStreamChannelCount = 0x0904;
inline constexpr uint32_t kActionSignalCount = 0x0908;
inline constexpr uint32_t kGvcpCapability = 0x0934;
inline constexpr uint32_t kHeartbeatTimeout = 0x0938;  // milliseconds
inline constexpr uint32_t kTimestampTickFrequencyHigh = 0x093C;
inline constexpr uint32_t kTimestampTickFrequencyLow = 0x0940;
inline constexpr uint32_t kTimestampControl = 0x0944;
inline constexpr uint32_t kTimestampValueHigh = 0x0948;
inline constexpr uint32_t kTimestampValueLow = 0x094C;
inline constexpr uint32_t kDiscoveryAckDelay = 0x0950;  // milliseconds
inline constexpr uint32_t kGvcpConfiguration = 0x0954;
inline constexpr uint32_t kControlChannelPrivilege = 0x0A00;

inline constexpr uint32_t kMessageChannelPort = 0x0B00;
inline constexpr uint32_t kMessageChannelDestination = 0x0B10;
inline constexpr uint32_t kMessageChannelTimeout = 0x0B14;
inline constexpr uint32_t kMessageChannelRetryCount = 0x0B18;
inline constexpr uint32_t kMessageChannelSourcePort = 0x0B1C;

// Stream channel n occupies kStreamChannelBase + n * kStreamChannelStride.
inline constexpr uint32_t kStreamChannelBase = 0x0D00;
inline constexpr uint32_t kStreamChannelStride = 0x40;
inline constexpr uint32_t kStreamChannelPort = 0x00;
inline constexpr uint32_t kStreamChannelPacketSize = 0x04;
inline constexpr uint32_t kStreamChannelPacketDelay = 0x08;
inline constexpr uint32_t kStreamChannelDestination = 0x18;
inline constexpr uint32_t kStreamChannelSourcePort = 0x1C;
inline constexpr uint32_t kStreamChannelCapability = 0x20;
inline constexpr uint32_t kStreamChannelConfiguration = 0x24;
constexpr uint32_t StreamChannelRegister(uint32_t channel, uint32_t offset) {
  return kStreamChannelBase + channel * kStreamChannelStride + offset;
}

inline constexpr uint32_t kBootstrapEnd = 0xA000;  // device-specific registers from here

// Registers of the depth camera series.
inline constexpr uint32_t kDeviceRestart = 0xA170;            // write 1: restart
inline constexpr uint32_t kFirmwareUpdateCounter = 0xA180;
inline constexpr uint32_t kCurrentFirmware = 0xA184;
inline constexpr uint32_t kNewestFirmware = 0xA188;

}  // namespace tsx::gvcp::reg

namespace tsx::gvcp::bits {

// Supported and current IP configuration (0x0010, 0x0014, DISCOVERY_ACK).
inline constexpr uint32_t kIpConfigPersistent = 0x1;
inline constexpr uint32_t kIpConfigDhcp = 0x2;
inline constexpr uint32_t kIpConfigLinkLocal = 0x4;

// Device mode (0x0004).
inline constexpr uint32_t kDeviceModeBigEndian = 0x80000000;

// Control channel privilege (0x0A00).
inline constexpr uint32_t kCcpExclusiveAccess = 0x1;
inline constexpr uint32_t kCcpControlAccess = 0x2;
inline constexpr uint32_t kCcpSwitchoverEnable = 0x4;

// GVCP capability (0x0934), counted from the least significant bit.
inline constexpr uint32_t kCapabilityConcatenation = 1u << 0;  // multi-register commands
inline constexpr uint32_t kCapabilityWriteMem = 1u << 1;
inline constexpr uint32_t kCapabilityPacketResend = 1u << 2;
inline constexpr uint32_t kCapabilityEvent = 1u << 3;
inline constexpr uint32_t kCapabilityMessageChannel = 1u << 4;
inline constexpr uint32_t kCapabilityPendingAck = 1u << 5;

// GVCP configuration (0x0954).
inline constexpr uint32_t kConfigHeartbeatDisable = 0x1;
inline constexpr uint32_t kConfigPendingAck = 0x2;  // late answers are announced with PENDING_ACK
inline constexpr uint32_t kConfigExtendedStatusCodes = 0x4;

}  // namespace tsx::gvcp::bits

// The hardware-monitor command packet: 24 bytes, little-endian, followed by
// an optional payload. The reply's first byte echoes the opcode's low byte;
// reply data starts at byte 4. Shared by the calibration library, the tables
// tool and the simulated camera firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fieldtune/calibration_table_layout.h"

namespace FieldtuneAPI {

constexpr uint16_t kHwMonitorMagic = 0xCDAB;
constexpr uint32_t kHwMonitorPacketSize = 24;
// The length field counts the bytes after itself and the magic.
constexpr uint16_t kHwMonitorBaseLength = 20;
constexpr uint32_t kHwMonitorReplyHeadSize = 4;

enum HwMonitorOpcode : uint32_t {
  kOpReadVersionBlock = 0x10,
  kOpReadTable = 0x15,
  kOpPowerCycle = 0x20,
  kOpWriteDepthControl = 0x2B,
  kOpReadDepthControl = 0x2C,
  kOpReadFeCustomData = 0x4F,
  kOpWriteFeCustomData = 0x50,
  kOpSetIntermediateRectification = 0x51,
  kOpRestoreGold = 0x61,
  kOpWriteTable = 0x62,
};

// param2 of a table write.
constexpr uint32_t kWriteActive = 1;
constexpr uint32_t kWriteActiveAndGold = 2;

struct HwMonitorCmdPacket {
  uint16_t length;  // 20 + payload bytes
  uint16_t magic;   // kHwMonitorMagic
  uint32_t opcode;
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
  uint32_t param4;
};
static_assert(sizeof(HwMonitorCmdPacket) == kHwMonitorPacketSize);
static_assert(offsetof(HwMonitorCmdPacket, magic) == 2);
static_assert(offsetof(HwMonitorCmdPacket, opcode) == 4);
static_assert(offsetof(HwMonitorCmdPacket, param1) == 8);
static_assert(offsetof(HwMonitorCmdPacket, param2) == 12);
static_assert(offsetof(HwMonitorCmdPacket, param3) == 16);
static_assert(offsetof(HwMonitorCmdPacket, param4) == 20);

// A command without payload, as the library keeps them in constant data.
constexpr HwMonitorCmdPacket MakeHwMonitorCommand(uint32_t opcode, uint32_t param1 = 0,
                                                  uint32_t param2 = 0) {
  return HwMonitorCmdPacket{kHwMonitorBaseLength, kHwMonitorMagic, opcode, param1, param2, 0, 0};
}

inline void StorePacket(const HwMonitorCmdPacket& packet, unsigned char out[kHwMonitorPacketSize]) {
  std::memcpy(out, &packet, sizeof packet);
}
inline HwMonitorCmdPacket LoadPacket(const unsigned char bytes[kHwMonitorPacketSize]) {
  HwMonitorCmdPacket packet;
  std::memcpy(&packet, bytes, sizeof packet);
  return packet;
}

// Version block (reply data of kOpReadVersionBlock).
constexpr uint32_t kVersionBlockSize = 1024;
constexpr uint32_t kVersionBlockFirmwareVersionOffset = 12;  // 4 bytes, major first
constexpr uint32_t kVersionBlockSerialOffset = 48;           // 6 bytes, BCD
constexpr uint32_t kVersionBlockLensTypeOffset = 158;        // low four bits; 2 = wide angle
constexpr uint32_t kVersionBlockSensorFlagsOffset = 174;     // bit 0: colour sensor
constexpr uint8_t kVersionBlockColourSensorBit = 0x01;

// Depth-control block (kOpReadDepthControl / kOpWriteDepthControl, param1 9).
constexpr uint32_t kDepthControlGroup = 9;
struct DepthTableControl {
  uint32_t depthUnits;      // micrometres per depth unit
  int32_t depthClampMin;
  int32_t depthClampMax;
  uint32_t disparityMode;
  int32_t disparityShift;
};
static_assert(sizeof(DepthTableControl) == 20);

// Intermediate rectification (kOpSetIntermediateRectification payload).
constexpr uint32_t kIntermediateRectificationSize = 256;

}  // namespace FieldtuneAPI

// What the firmware reads off the wire of a hardware-monitor request and
// puts on it in reply. A request is a 24-byte little-endian command
// (length, magic, opcode, four parameters) and an optional payload; a reply
// starts with four bytes whose first echoes the opcode, then its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace camfw::wire {

constexpr size_t kCommandSize = 24;
constexpr size_t kReplyHeadSize = 4;
constexpr uint16_t kMagic = 0xCDAB;
// The length field counts the 20 command bytes after length and magic, plus
// the payload.
constexpr uint16_t kLengthWithoutPayload = 20;

enum Opcode : uint32_t {
  kReadVersionBlock = 0x10,
  kReadTable = 0x15,
  kPowerCycle = 0x20,
  kWriteDepthControl = 0x2B,
  kReadDepthControl = 0x2C,
  kReadFeCustomData = 0x4F,
  kWriteFeCustomData = 0x50,
  kSetIntermediateRectification = 0x51,
  kRestoreGold = 0x61,
  kWriteTable = 0x62,
};

// param2 of a table write.
constexpr uint32_t kWriteActive = 1;
constexpr uint32_t kWriteActiveAndGold = 2;

struct Command {
  uint16_t length = 0;
  uint16_t magic = 0;
  uint32_t opcode = 0;
  uint32_t param[4] = {};
};

// The command at the start of `bytes`; nothing when fewer than 24 bytes.
std::optional<Command> ParseCommand(const uint8_t* bytes, size_t size);
// The 24 command bytes of `command` (a client's side, for tests).
std::vector<uint8_t> EncodeCommand(const Command& command);

// Version block (reply data of kReadVersionBlock).
constexpr size_t kVersionBlockSize = 1024;
constexpr size_t kVersionFirmwareOffset = 12;  // 4 bytes, major first
constexpr size_t kVersionSerialOffset = 48;    // 6 BCD bytes
constexpr size_t kVersionLensOffset = 158;     // low four bits; 2 = wide angle
constexpr size_t kVersionSensorOffset = 174;   // bit 0: colour sensor

// Depth-control block of group 9 (kRead/kWriteDepthControl): five 32-bit
// little-endian words.
constexpr uint32_t kDepthControlGroup = 9;
constexpr size_t kDepthControlSize = 20;
struct DepthControl {
  uint32_t depthUnits = 1000;  // micrometres per depth unit
  int32_t clampMin = 0;
  int32_t clampMax = 65535;
  uint32_t disparityMode = 0;
  int32_t disparityShift = 0;
};
std::vector<uint8_t> EncodeDepthControl(const DepthControl& control);
DepthControl DecodeDepthControl(const uint8_t bytes[kDepthControlSize]);

// Intermediate rectification payload (kSetIntermediateRectification).
constexpr size_t kIntermediateRectificationSize = 256;

}  // namespace camfw::wire

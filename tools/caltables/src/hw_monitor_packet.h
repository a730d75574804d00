#pragma once
// The tables tool's hardware-monitor commands: a 24-byte head (u16 length =
// 20 + data bytes, u16 magic 0xCDAB, u32 opcode, u32 param1 to param4, all
// little-endian) followed by the data. The reply starts with a 4-byte head
// whose first byte echoes the opcode; its data follow.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hwm {

constexpr uint32_t kOpReadTable = 0x15;
constexpr uint32_t kOpRestoreGold = 0x61;
constexpr uint32_t kOpWriteTable = 0x62;
constexpr std::size_t kHeadSize = 24;
constexpr std::size_t kMaxData = 4096;
constexpr std::size_t kReplyHeadSize = 4;
// The longest reply a command has (the receive buffer is read whole).
constexpr std::size_t kMaxReplySize = 8192;

// Targets of a table write.
constexpr uint32_t kTargetActive = 1;
constexpr uint32_t kTargetActiveAndGold = 2;

std::vector<uint8_t> MakePacket(uint32_t opcode, uint32_t param1 = 0, uint32_t param2 = 0,
                                const std::vector<uint8_t>& data = {});
inline std::vector<uint8_t> ReadTablePacket(uint32_t type) { return MakePacket(kOpReadTable, type); }
inline std::vector<uint8_t> WriteTablePacket(uint32_t type, uint32_t target, const std::vector<uint8_t>& table) {
  return MakePacket(kOpWriteTable, type, target, table);
}
inline std::vector<uint8_t> RestoreGoldPacket() { return MakePacket(kOpRestoreGold); }

// The bytes that go to the camera: the length field + 4, or 0 for a packet
// too short for its head.
std::size_t PacketSize(const std::vector<uint8_t>& packet);
// The reply echoes the command's opcode.
bool IsEcho(const std::vector<uint8_t>& reply, uint32_t opcode);

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace hwm

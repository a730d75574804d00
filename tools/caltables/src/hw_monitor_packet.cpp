/*
 * Builds little-endian command packets for the camera's hardware monitor, works out a packet's
 * size from its length field, and matches a reply to its command by the opcode's low byte.
 */
#include "hw_monitor_packet.h"

#include <algorithm>

namespace hwm {
namespace {

void PutLe(std::vector<uint8_t>& out, std::size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + std::size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakePacket(uint32_t opcode, uint32_t param1, uint32_t param2, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packet(kHeadSize + data.size(), 0);
  // The length leaves out the packet's first 4 bytes, this field and the next; PacketSize adds
  // them back.
  PutLe(packet, 0, uint32_t(kHeadSize - 4 + data.size()), 2);
  // Stored low byte first, so the packet carries AB CD.
  PutLe(packet, 2, 0xCDAB, 2);
  PutLe(packet, 4, opcode, 4);
  PutLe(packet, 8, param1, 4);
  PutLe(packet, 12, param2, 4);
  std::copy(data.begin(), data.end(), packet.begin() + kHeadSize);
  return packet;
}

std::size_t PacketSize(const std::vector<uint8_t>& packet) {
  return packet.size() < kHeadSize ? 0 : std::size_t(LoadLe16(packet.data())) + 4;
}

bool IsEcho(const std::vector<uint8_t>& reply, uint32_t opcode) {
  return reply.size() >= kReplyHeadSize && reply[0] == uint8_t(opcode);
}

}  // namespace hwm

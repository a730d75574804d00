// The hardware-monitor transport over the camera's four transfer nodes.
#include <algorithm>

#include "calibration_tables.h"
#include "hw_monitor_packet.h"

namespace {

const char* const kTxBuffer = "STR_HWmTxBuffer";
const char* const kTxBufferSend = "STR_HWmTxBufferSend";
const char* const kRxBuffer = "STR_HWmRxBuffer";
const char* const kRxBufferReceive = "STR_HWmRxBufferReceive";

// The largest memory access the library makes on a GigE Vision camera.
constexpr uint32_t kChunk = 536;
constexpr int kTries = 3;
constexpr double kTimeout = 0.2;  // seconds
constexpr bool kAck = true;

}  // namespace

// Writes the packet into the transmit buffer in chunks of at most kChunk bytes and executes the
// send node once, after the last chunk. A full table write has 24 + 4096 = 4120 bytes, which makes
// seven chunks of 536 and one of 368.
bool CCalibrationTables::SendHwMonitorCommand(tsx::IDeviceInterface device, const std::vector<uint8_t>& packet,
                                              bool verify) {
  const std::size_t n = hwm::PacketSize(packet);
  // The size comes from the packet's own length field, so a field that claims more than the vector
  // holds would make the copy below read past its end.
  if (n == 0 || n > packet.size()) return false;
  int64_t length = 0, address = 0;
  if (!device.GetNode(kTxBuffer).GetRegisterNodeLength(length) || length < int64_t(n)) return false;
  if (!device.GetNode(kTxBuffer).GetRegisterNodeAddress(address)) return false;

  std::vector<uint8_t> readBack(kChunk);
  int32_t status = 0;
  for (std::size_t offset = 0; offset < n;) {
    const auto chunk = uint32_t(std::min<std::size_t>(n - offset, kChunk));
    const auto at = uint32_t(address + int64_t(offset));
    bool good = false;
    for (int attempt = 0; attempt < kTries && !good; ++attempt) {
      if (!device.SetMemory(at, chunk, packet.data() + offset, &status, kTimeout, kAck)) continue;
      // With verify, a failed read-back or a differing byte counts like a failed write: the same
      // chunk is written again until kTries is used up.
      good = !verify || (device.GetMemory(at, chunk, readBack.data(), &status, kTimeout, kAck) &&
                         std::equal(readBack.begin(), readBack.begin() + chunk, packet.begin() + long(offset)));
    }
    // A packet that did not arrive whole is never executed.
    if (!good) return false;
    offset += chunk;
  }
  return device.CommandNodeExecute(kTxBufferSend);
}

bool CCalibrationTables::ReceiveHwMonitorReply(tsx::IDeviceInterface device, std::vector<uint8_t>& reply) {
  return ReceiveReply(device, reply) == Receive::kDone;
}

// Reads the whole receive buffer, however short the reply is, and appends it to `reply`; callers
// pass an empty vector so that the reply head lands at byte 0.
CCalibrationTables::Receive CCalibrationTables::ReceiveReply(tsx::IDeviceInterface device, std::vector<uint8_t>& reply) {
  int64_t length = 0, address = 0;
  if (!device.GetNode(kRxBuffer).GetRegisterNodeLength(length) || length < 0) return Receive::kFailed;
  // The length comes from the camera's description: nothing is reserved or
  // read for one that no reply can have.
  if (length > int64_t(hwm::kMaxReplySize)) return Receive::kTooLong;
  reply.reserve(reply.size() + std::size_t(length));
  if (!device.GetNode(kRxBuffer).GetRegisterNodeAddress(address)) return Receive::kFailed;
  // Executed once, before the first read; the retries below repeat only a memory read, not this
  // command.
  if (!device.CommandNodeExecute(kRxBufferReceive)) return Receive::kFailed;

  std::vector<uint8_t> chunkBytes(kChunk);
  int32_t status = 0;
  for (int64_t offset = 0; offset < length;) {
    const auto chunk = uint32_t(std::min<int64_t>(length - offset, kChunk));
    const auto at = uint32_t(address + offset);
    bool good = false;
    for (int attempt = 0; attempt < kTries && !good; ++attempt)
      good = device.GetMemory(at, chunk, chunkBytes.data(), &status, kTimeout, kAck);
    if (!good) return Receive::kFailed;
    // Appended only after a good read, so a retry cannot leave the same bytes in the reply twice.
    reply.insert(reply.end(), chunkBytes.begin(), chunkBytes.begin() + chunk);
    offset += chunk;
  }
  return Receive::kDone;
}

bool CCalibrationTables::Execute(tsx::IDeviceInterface device, const std::vector<uint8_t>& packet) {
  if (!SendHwMonitorCommand(device, packet, true)) return false;
  std::vector<uint8_t> reply;
  // The opcode is at byte 4 of the head. The load stays in bounds because the send has already
  // turned down a packet too short for its head.
  return ReceiveHwMonitorReply(device, reply) && hwm::IsEcho(reply, hwm::LoadLe32(packet.data() + 4));
}

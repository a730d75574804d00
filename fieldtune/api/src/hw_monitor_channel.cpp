#include "hw_monitor_channel.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <kvwrap/kvwrap.h>

#include "fieldtune/hex_dump.h"
#include "fieldtune/hw_monitor_packet.h"

namespace FieldtuneAPI {

namespace {

// The debug channel of the caller's camera for one command: a copy of its
// shared handle, viewed through the debug extension.
RawChannelOpener DeviceChannel(void* device) {
  return [device]() -> RawExchange {
    if (device == nullptr) throw std::invalid_argument("no camera");
    const kv2::device camera = *static_cast<const kv2::device*>(device);
    auto view = std::make_shared<const kv2::debug_protocol>(camera.as<kv2::debug_protocol>());
    return [view](const std::vector<uint8_t>& request) { return view->send_and_receive_raw_data(request); };
  };
}

}  // namespace

namespace {

bool Get(const RawChannelOpener& open, const unsigned char* command, unsigned char* out, int length, bool whole) {
  if (command == nullptr || length < 0 || (length > 0 && out == nullptr)) return false;
  try {
    const std::vector<uint8_t> request(command, command + kHwMonitorPacketSize);
    const RawExchange exchange = open();
    const std::vector<uint8_t> reply = exchange(request);
    if (reply.size() < kHwMonitorReplyHeadSize) return false;
    if (reply[0] != command[4]) return false;
    const size_t came = reply.size() - kHwMonitorReplyHeadSize;
    if (whole && came < static_cast<size_t>(length)) return false;
    const size_t n = std::min(came, static_cast<size_t>(length));
    if (n > 0) std::memcpy(out, reply.data() + kHwMonitorReplyHeadSize, n);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool HwMonitorGet(const RawChannelOpener& open, const unsigned char* command, unsigned char* out, int length) {
  return Get(open, command, out, length, false);
}

bool HwMonitorGetWhole(const RawChannelOpener& open, const unsigned char* command, unsigned char* out,
                       int length) {
  return Get(open, command, out, length, true);
}

bool HwMonitorSet(const RawChannelOpener& open, const unsigned char* command, const unsigned char* payload,
                  int length, int verbose) {
  if (command == nullptr || length < 0 || (length > 0 && payload == nullptr)) return false;
  HwMonitorCmdPacket packet = LoadPacket(command);
  // The length field is 16 bits wide; a payload it cannot count is refused.
  if (static_cast<uint32_t>(packet.length) + static_cast<uint32_t>(length) > 0xFFFFu) return false;
  if (verbose > 0) std::cout << HexDump(payload, length);

  std::vector<uint8_t> request(kHwMonitorPacketSize + static_cast<size_t>(length), 0);
  packet.length = static_cast<uint16_t>(packet.length + length);
  std::memcpy(request.data(), command, kHwMonitorPacketSize);
  std::memcpy(request.data(), &packet.length, sizeof packet.length);
  if (length > 0) std::memcpy(request.data() + kHwMonitorPacketSize, payload, static_cast<size_t>(length));

  const RawExchange exchange = open();
  if (verbose > 0) std::cout << "before send_and_receive_raw_data at line %d." << std::endl;
  const std::vector<uint8_t> reply = exchange(request);
  if (verbose > 0) {
    std::cout << "after send_and_receive_raw_data at line %d." << std::endl;
    if (!reply.empty())
      std::cout << "rcvBuf[0]:" << static_cast<int>(reply[0]) << ", cmd[4]: " << static_cast<int>(command[4])
                << std::endl;
  }
  return !reply.empty() && reply[0] == command[4];
}

bool HwMonitorCmd_Get(void* device, const unsigned char* command, unsigned char* out, int length) {
  return HwMonitorGet(DeviceChannel(device), command, out, length);
}

bool HwMonitorCmd_GetWhole(void* device, const unsigned char* command, unsigned char* out, int length) {
  return HwMonitorGetWhole(DeviceChannel(device), command, out, length);
}

bool HwMonitorCmd_Set(void* device, const unsigned char* command, const unsigned char* payload, int length,
                      int verbose) {
  return HwMonitorSet(DeviceChannel(device), command, payload, length, verbose);
}

}  // namespace FieldtuneAPI

// Hardware-monitor commands over a raw-data channel: one request (the
// 24-byte packet, then the payload) and its reply. Get reports every
// failure, exceptions included, as false; Set lets exceptions of the channel
// reach its caller and reports only a wrong or missing echo as false.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace FieldtuneAPI {

using RawExchange = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
// Opens the channel for one command (may throw).
using RawChannelOpener = std::function<RawExchange()>;

// Sends the 24 command bytes and copies up to `length` reply data bytes to
// `out`. A reply with fewer data bytes copies what came; the rest of `out`
// keeps its contents.
bool HwMonitorGet(const RawChannelOpener& open, const unsigned char* command, unsigned char* out, int length);
// The same for table reads: a reply with fewer than `length` data bytes is
// a failure and leaves `out` untouched (a partial table is no table).
bool HwMonitorGetWhole(const RawChannelOpener& open, const unsigned char* command, unsigned char* out,
                       int length);

// Sends the command with `length` payload bytes, its length field raised by
// `length`. `verbose` > 0 writes the payload dump and progress lines to
// standard output.
bool HwMonitorSet(const RawChannelOpener& open, const unsigned char* command, const unsigned char* payload,
                  int length, int verbose);

// The same over the caller's camera: `device` points to a kv2::device.
bool HwMonitorCmd_Get(void* device, const unsigned char* command, unsigned char* out, int length);
bool HwMonitorCmd_GetWhole(void* device, const unsigned char* command, unsigned char* out, int length);
bool HwMonitorCmd_Set(void* device, const unsigned char* command, const unsigned char* payload, int length,
                      int verbose);

}  // namespace FieldtuneAPI

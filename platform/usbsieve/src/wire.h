#pragma once
// The driver's socket between its user-mode side (the client in every
// program) and the host process that runs the devices: one SOCK_SEQPACKET
// record per message, a fixed header and its data, and a file descriptor
// passed alongside for the stream memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbsieve/driver.h"

namespace usbsieve::wire {

enum Type : uint32_t {
  kHello = 1,  // handle 0: a new session of the calling process; else joins that session
  kEnumerate,  // reply data: the entries (EncodeEntries)
  kOpen,       // data: the path; code: access; flags: disposition; reply value: the handle
  kControl,    // a driver request on a handle (flags below); reply data: the output buffer
  kClose,
  kVersion,    // reply data: four u16 of the driver file, or error file_not_found
  kReply,
};

// Flags of a control request: which buffers the caller passed, and whether
// they are one buffer. The data is the input (inLength bytes) and then the
// output buffer's contents (outLength bytes); one buffer of both lengths'
// larger is sent when they are one.
inline constexpr uint32_t kHasIn = 1, kHasOut = 2, kOneBuffer = 4;

struct Header {
  uint32_t type = 0;
  uint32_t code = 0;
  uint64_t handle = 0;
  uint32_t inLength = 0;
  uint32_t outLength = 0;
  uint32_t flags = 0;
  uint32_t error = 0;     // reply: an error code of driver.h
  uint32_t returned = 0;  // reply: bytes of output
  uint32_t reserved = 0;
  uint64_t value = 0;     // reply: session, handle, or the stream whose memory a record names
  uint64_t bytes = 0;     // reply with stream memory passed: its size
};
static_assert(sizeof(Header) == 56, "header layout");

// The largest request is a memory transfer with separate input and output
// buffers; the largest data of either is one transfer.
inline constexpr uint32_t kMaxBuffer = 65576;
inline constexpr std::size_t kMaxData = 2 * std::size_t(kMaxBuffer);

bool Send(int socket, const Header& header, const void* data, std::size_t size, int passFd = -1);
// One message: its header, its data (resized to what came) and a passed
// descriptor (or -1). False when the peer is gone or the message is malformed.
bool Receive(int socket, Header& header, std::vector<uint8_t>& data, int* passed);

// The enumeration's entries: per entry the interface number (u16) and its
// seven strings, each a u16 length and its bytes. Decoding fails on a
// short or overlong record.
std::vector<uint8_t> EncodeEntries(const std::vector<DeviceEntry>& entries);
bool DecodeEntries(const std::vector<uint8_t>& data, std::vector<DeviceEntry>& entries);

// The host's socket: $USBSIEVE_SOCKET, else /run/usbsieve/driver.
std::string SocketPath();
int Connect(const std::string& path);

}  // namespace usbsieve::wire

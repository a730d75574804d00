#pragma once
// The USB3 Vision driver as user-mode callers reach it: the device files of
// the attached cameras, opened by path, and the driver requests on their
// handles (DeviceIoControl with buffered control codes of device type
// 0x8000). The devices run in a driver host (usbsieve/host.h: the program
// usbsieve-host, or a test's own); these functions reach it over the Unix
// socket $USBSIEVE_SOCKET (default /run/usbsieve/driver). No host running:
// no cameras, and no driver file. A host that goes away removes its
// cameras: every request on their handles fails with device_removed, and
// each handle's event wait reports the removal once.
//
// Requests, their buffers and what the driver does (all values
// little-endian; the access bits of a code must be granted to the handle):
//
//   0x8000E000  12 in {u32 command, u64 argument}, 0 or 4 out: command 1
//               opens the prepared stream (out: 1), 2 clears the statistics
//   0x8000E018  65576 in and out, a memory transfer {i32 direction (0 read,
//               1 write) @0, u8 flag @4, i32 register space (2 streaming
//               interface registers, 4 device memory) @8, u64 address @16,
//               i32 length @24, u32 device status out @28, data @48}; reads
//               and writes above the camera's transfer limits are refused
//   0x8000E01C  72 in and out, a manifest entry: u64 index @8 (0: the entry
//               count comes back as u32 @8), u32 file format @28 (bits 10-15:
//               1 for ZIP), u64 register address @32, u64 file size @40
//   0x8000E020  4 in {u32 buffer count}: prepares the stream's buffers
//               (64 MiB each at most: a larger frame is lost), shared
//               memory mapped in the calling process until its handle closes
//   0x80002024  closes the prepared stream; queued frames are dropped
//   0x80002028  queued frames go back to the free buffers
//   0x8000A02C  4 in {u32 bytes}: size of one payload transfer
//   0x80002030  stops the stream (no more frames until it is opened again)
//   0x80006038  90 out: the oldest completed frame's record
//   0x8000A03C  90 in: gives the frame of buffer index @12 back (held flag
//               @82 set: a held frame)
//   0x8000E040  90 in and out: holds the completed frame of buffer index @12
//   0x80006044  12 out {u32 empty, u32 full, u32 completed frames}
//   0x80006048  32 out {u64 lost images, leaders, payload transfers, trailers}
//   0x8000E04C  8 in and out: waits for the camera's next event; out
//               {u32 event number, u32 kind (1: removed)}
//   0x8000E050  8 in {u64 2}: ends the event waits of the camera pending now
//               (closing a handle ends its own)
//
// Frame record (90 bytes): u32 'U3VF' @0, u32 90 @4, u32 0 @8, u32 buffer
// index @12, u32 block id @16, u64 data address @20 (in the process that
// prepared the stream; 0 in any other), u32 data size @28, u32
// pixel format @32, u32 line size @36, u64 timestamp @40, u64 host time @48,
// u32 size x, size y, offset x, offset y, padding x, padding y @56, u16
// payload type @80, u32 held @82, u32 handed out @86.
#include <cstdint>
#include <string>
#include <vector>

namespace usbsieve {

using Handle = int64_t;
inline constexpr Handle kInvalidHandle = -1;

// Access, share mode and disposition of open().
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kShareRead = 0x1;
inline constexpr uint32_t kShareWrite = 0x2;
inline constexpr uint32_t kOpenExisting = 3;

// Win32 error codes of last_error().
namespace error {
inline constexpr uint32_t success = 0;
inline constexpr uint32_t invalid_function = 1;
inline constexpr uint32_t file_not_found = 2;
inline constexpr uint32_t access_denied = 5;
inline constexpr uint32_t invalid_handle = 6;
inline constexpr uint32_t not_ready = 21;
inline constexpr uint32_t gen_failure = 31;
inline constexpr uint32_t invalid_parameter = 87;
inline constexpr uint32_t insufficient_buffer = 122;
inline constexpr uint32_t busy = 170;
inline constexpr uint32_t no_more_items = 259;
inline constexpr uint32_t operation_aborted = 995;
inline constexpr uint32_t device_removed = 1617;
}  // namespace error

// An attached camera as the enumeration lists it: its device file and the
// strings of its descriptors.
struct DeviceEntry {
  std::string path;
  uint16_t interfaceNumber = 0;
  std::string manufacturerName, modelName, deviceVersion, manufacturerInfo, serialNumber, userDefinedName;
};

// Every attached camera of the host, in the order they were attached.
std::vector<DeviceEntry> enumerate();

// CreateFile on a device file: kInvalidHandle (and last_error) when the
// path is no attached camera or the disposition is not kOpenExisting.
Handle open(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition);
// DeviceIoControl; false with last_error on failure. An event wait blocks.
bool control(Handle handle, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned);
// Ends the handle's event waits and, when it prepared the stream, the stream.
bool close(Handle handle);
// The error of the calling thread's last failed call.
uint32_t last_error();

// The version record of the host's driver file (four 16-bit parts, most
// significant first); false when no driver file is installed.
bool driver_file_version(uint16_t version[4]);

}  // namespace usbsieve

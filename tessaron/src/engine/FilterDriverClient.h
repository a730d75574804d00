#pragma once
// The library's side of the packet filter driver's control device: opening
// and closing it, the start-up probe, the device I/O control wrappers and
// the control codes with the records the library sends.
#include <cstddef>
#include <cstdint>

#include "pktsieve/interface.h"

namespace tsx {

// An open control device; INVALID_HANDLE_VALUE (all bits set) is none.
using DriverHandle = void*;
inline DriverHandle const INVALID_HANDLE_VALUE = reinterpret_cast<DriverHandle>(~uintptr_t(0));

// "\\.\pktsieveOlvara", then "\\.\Globals\pktsieveOlvara"; the second
// attempt's handle, valid or not.
DriverHandle OpenFilterDriver();
// Whether the driver opens (the handle is closed again at once).
bool IsFilterDriverAvailable();
void CloseDriverHandle(DriverHandle handle);
inline bool IsValidHandle(DriverHandle handle) { return handle != INVALID_HANDLE_VALUE; }
inline DriverHandle GetInvalidHandle() { return INVALID_HANDLE_VALUE; }

// Memory the driver can lock and map as the calling process's: zeroed
// whole pages shared with the driver over `handle`; nullptr on failure. The
// driver takes caller buffers only from such memory. Freed with
// FreeDriverMemory once no channel of the handle uses it any more.
void* AllocateDriverMemory(DriverHandle handle, std::size_t bytes);
void FreeDriverMemory(void* memory, std::size_t bytes);

// One synchronous request each; true exactly when it succeeded.
bool DriverIoControlNoData(DriverHandle handle, uint32_t code);
bool DriverIoControlIn(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength);
bool DriverIoControl(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength);
bool DriverIoControlInOut(DriverHandle handle, uint32_t code, void* buffer, uint32_t length);
bool DriverIoControlOut(DriverHandle handle, uint32_t code, void* out, uint32_t outLength);

// A request the driver may leave pending until it completes it, for at most
// timeoutMs (then it is cancelled); *returned: the bytes it wrote to out.
// kCancelled: ended early, by another request on the handle (which does
// not wait for it), CancelDriverWait or the driver (a deleted channel).
enum class DriverWait { kCompleted, kTimedOut, kCancelled, kFailed };
DriverWait DriverIoControlWait(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                               uint32_t outLength, uint32_t* returned, uint32_t timeoutMs);
// Cancels the handle's pending DriverIoControlWait, if any.
void CancelDriverWait(DriverHandle handle);

constexpr uint32_t IOCTL_CREATE_CHANNEL = pktsieve::kCreateChannel;
constexpr uint32_t IOCTL_CREATE_CHANNEL_STREAMS = pktsieve::kCreateChannelStreams;
constexpr uint32_t IOCTL_DELETE_CHANNEL = pktsieve::kDeleteChannel;
constexpr uint32_t IOCTL_INIT_IMAGE_QUEUE = pktsieve::kInitImageQueue;
constexpr uint32_t IOCTL_ADD_USER_BUFFER = pktsieve::kAddUserBuffer;
constexpr uint32_t IOCTL_ADD_USER_BUFFER_STREAM = pktsieve::kAddUserBufferStream;
constexpr uint32_t IOCTL_SET_BUFFER_SIZE = pktsieve::kSetBufferSize;
constexpr uint32_t IOCTL_SET_BUFFER_SIZE_STREAM = pktsieve::kSetBufferSizeStream;
constexpr uint32_t IOCTL_GET_FRAME = pktsieve::kGetFrame;
constexpr uint32_t IOCTL_GET_FRAME_STREAM = pktsieve::kGetFrameStream;
constexpr uint32_t IOCTL_WAIT_FRAME_STREAM = pktsieve::kWaitFrameStream;
constexpr uint32_t IOCTL_HOLD_FRAME = pktsieve::kHoldFrame;
constexpr uint32_t IOCTL_HOLD_FRAME_STREAM = pktsieve::kHoldFrameStream;
constexpr uint32_t IOCTL_RELEASE_FRAME = pktsieve::kReleaseFrame;
constexpr uint32_t IOCTL_RELEASE_FRAME_STREAM = pktsieve::kReleaseFrameStream;
constexpr uint32_t IOCTL_FLUSH = pktsieve::kFlush;
constexpr uint32_t IOCTL_IS_EMPTY = pktsieve::kIsEmpty;
constexpr uint32_t IOCTL_IS_FULL = pktsieve::kIsFull;
constexpr uint32_t IOCTL_PENDING_COUNT = pktsieve::kPendingCount;
constexpr uint32_t IOCTL_QUEUE_STATE = pktsieve::kQueueState;
constexpr uint32_t IOCTL_SET_PORT = pktsieve::kSetPort;
constexpr uint32_t IOCTL_ADD_PORT = pktsieve::kAddPort;
constexpr uint32_t IOCTL_SET_DRIVER_PARAMETER = pktsieve::kSetDriverParameter;
constexpr uint32_t IOCTL_GET_DRIVER_PARAMETER = pktsieve::kGetDriverParameter;
constexpr uint32_t IOCTL_GET_CHANNEL_PARAMETER = pktsieve::kGetChannelParameter;
constexpr uint32_t IOCTL_SET_CHANNEL_PARAMETER = pktsieve::kSetChannelParameter;
constexpr uint32_t IOCTL_GET_VERSION = pktsieve::kGetVersion;
constexpr uint32_t IOCTL_SET_CHANNEL_INFO = pktsieve::kSetChannelInfo;
constexpr uint32_t IOCTL_FREE_STREAM_RESOURCES = pktsieve::kFreeStreamResources;
constexpr uint32_t IOCTL_RELEASE_DETACHED_FRAME = pktsieve::kReleaseDetachedFrame;

}  // namespace tsx

// The control device is reached over its socket (platform/ndis); the handle
// is the connection.
#include "engine/FilterDriverClient.h"

#include <sys/mman.h>

#include "ndis/control_socket.h"

namespace tsx {

namespace {

DriverHandle Open(const char* name) {
  NTSTATUS status;
  auto client = ndis::ControlSocketClient::Connect(ndis::DeviceSocketPath(name), &status);
  // release() hands ownership of the connection to the handle, so it lives until CloseDriverHandle
  // deletes it.
  return client ? client.release() : INVALID_HANDLE_VALUE;
}

bool Control(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
             uint32_t outLength) {
  // IsValidHandle rejects only the all-ones value, so null needs its own test before the cast is
  // dereferenced.
  if (!IsValidHandle(handle) || !handle) return false;
  ULONG returned = 0;
  // The returned byte count is dropped here; callers that need it use DriverIoControlWait.
  return NT_SUCCESS(static_cast<ndis::ControlSocketClient*>(handle)->Control(code, in, inLength, out, outLength,
                                                                             &returned));
}

}  // namespace

DriverHandle OpenFilterDriver() {
  DriverHandle h = Open("\\\\.\\pktsieveOlvara");
  if (IsValidHandle(h)) return h;
  return Open("\\\\.\\Globals\\pktsieveOlvara");
}

bool IsFilterDriverAvailable() {
  DriverHandle h = OpenFilterDriver();
  if (!IsValidHandle(h)) return false;
  // The probe owns the connection it opened and would leak it without this close.
  CloseDriverHandle(h);
  return true;
}

void CloseDriverHandle(DriverHandle handle) {
  // A null handle passes the test, but deleting a null pointer does nothing.
  if (IsValidHandle(handle)) delete static_cast<ndis::ControlSocketClient*>(handle);
}

void* AllocateDriverMemory(DriverHandle handle, std::size_t bytes) {
  if (!IsValidHandle(handle) || !handle || bytes == 0) return nullptr;
  return static_cast<ndis::ControlSocketClient*>(handle)->Allocate(bytes);
}

void FreeDriverMemory(void* memory, std::size_t bytes) {
  // munmap needs the mapping's length, so `bytes` must match what was allocated.
  if (memory) munmap(memory, bytes);
}

bool DriverIoControlNoData(DriverHandle handle, uint32_t code) { return Control(handle, code, nullptr, 0, nullptr, 0); }
bool DriverIoControlIn(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength) {
  return Control(handle, code, in, inLength, nullptr, 0);
}
bool DriverIoControl(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength) {
  return Control(handle, code, in, inLength, out, outLength);
}
bool DriverIoControlInOut(DriverHandle handle, uint32_t code, void* buffer, uint32_t length) {
  // One buffer serves as input and output, so the reply overwrites the request.
  return Control(handle, code, buffer, length, buffer, length);
}
DriverWait DriverIoControlWait(DriverHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                               uint32_t outLength, uint32_t* returned, uint32_t timeoutMs) {
  *returned = 0;
  if (!IsValidHandle(handle) || !handle) return DriverWait::kFailed;
  ULONG got = 0;
  const NTSTATUS st = static_cast<ndis::ControlSocketClient*>(handle)->ControlWaiting(code, in, inLength, out,
                                                                                     outLength, &got, timeoutMs);
  *returned = got;
  // Both of these are error statuses, so they are picked out before NT_SUCCESS would turn them
  // into kFailed. The byte count is already stored by then, whatever the outcome.
  if (st == STATUS_IO_TIMEOUT) return DriverWait::kTimedOut;
  if (st == STATUS_CANCELLED) return DriverWait::kCancelled;
  return NT_SUCCESS(st) ? DriverWait::kCompleted : DriverWait::kFailed;
}
void CancelDriverWait(DriverHandle handle) {
  // Does nothing on an invalid or null handle, so it may be called before a device is open.
  if (IsValidHandle(handle) && handle) static_cast<ndis::ControlSocketClient*>(handle)->CancelWait();
}
bool DriverIoControlOut(DriverHandle handle, uint32_t code, void* out, uint32_t outLength) {
  return Control(handle, code, nullptr, 0, out, outLength);
}

}  // namespace tsx

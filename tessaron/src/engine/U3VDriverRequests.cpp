/*
 * Wraps the usbsieve calls for opening, closing and controlling a device; the header's request
 * helpers all end in DriverIoControl, which rejects an invalid handle before the driver sees it.
 */
#include "engine/U3VDriverRequests.h"

#include "usbsieve/driver.h"

namespace tsx::u3v {

bool IsValidHandle(U3VHandle handle) { return handle != kInvalidU3VHandle; }

U3VHandle OpenDeviceFile(const std::string& path) {
  return usbsieve::open(path, usbsieve::kGenericRead | usbsieve::kGenericWrite,
                        usbsieve::kShareRead | usbsieve::kShareWrite, usbsieve::kOpenExisting);
}

void CloseHandle(U3VHandle& handle) {
  if (IsValidHandle(handle)) usbsieve::close(handle);
  // Resetting the caller's variable makes a second close harmless, though other copies of the
  // handle still hold the old value.
  handle = kInvalidU3VHandle;
}

bool DriverIoControl(U3VHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength) {
  uint32_t returned = 0;
  return IsValidHandle(handle) && usbsieve::control(handle, code, in, inLength, out, outLength, &returned);
}

bool DriverIoControlInOut(U3VHandle handle, uint32_t code, void* buffer, uint32_t size) {
  return DriverIoControl(handle, code, buffer, size, buffer, size);
}

std::string DriverFileVersion() {
  uint16_t v[4];
  if (!usbsieve::driver_file_version(v)) return "0";
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

}  // namespace tsx::u3v

// The driver's registry: attached cameras by device path, open handles, and
// the installed driver file's version record.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "device.h"

namespace usbsieve {

namespace {

// Cameras the environment asks for: USBSIEVE_SIM=<n> attaches n simulated
// cameras (serial numbers "U3V-SIM-1" and on) the first time the attached
// cameras are listed with it set; they stay for the process's life.
constexpr const char* kSimulationVariable = "USBSIEVE_SIM";
// Upper bound of the clamp in AttachSimulatedCameras: USBSIEVE_SIM=40 attaches 16 cameras.
constexpr long kMaxSimulated = 16;

// The mutex guards every other field. Code here holds it for lookups and list changes and lets go
// before a request, a removal or a close reaches the device, so a waiting request doesn't block
// other callers.
struct Registry {
  // The simulated cameras detach while the registry is still whole.
  ~Registry() { std::vector<std::unique_ptr<Camera>>().swap(simulatedCameras); }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<Device>>> attached;  // in attach order
  std::map<Handle, std::shared_ptr<HandleState>> handles;
  // Counts up from 0x100 and is not wound back by close, so a stale handle number isn't given to a
  // later open.
  Handle nextHandle = 0x100;
  uint32_t nextInstance = 0;
  // Empty stands for no driver file; driver_file_version then returns false and leaves the
  // caller's array untouched.
  std::optional<std::array<uint16_t, 4>> driverFile = std::array<uint16_t, 4>{1, 4, 0, 12};
  bool simulated = false;
  std::vector<std::unique_ptr<Camera>> simulatedCameras;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

// Kept per thread, so one thread's failure can't overwrite the code another is about to read.
// Success doesn't reset it: read it on the same thread, right after a failed open, control or
// close.
thread_local uint32_t tLastError = error::success;

bool Fail(uint32_t e) {
  tLastError = e;
  return false;
}

// Hands out a shared reference, so the state outlives the lock and a close on another thread can't
// free it under a running request.
std::shared_ptr<HandleState> Find(Handle handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.handles.find(handle);
  return it == r.handles.end() ? nullptr : it->second;
}

}  // namespace

std::string Attach(const std::shared_ptr<Device>& device) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The number is not reused: a camera attached first gets /dev/usbsieve/0, and a later attach
  // gets a new path even if that one has been detached.
  const std::string path = "/dev/usbsieve/" + std::to_string(r.nextInstance++);
  r.attached.emplace_back(path, device);
  // Done under the registry's lock, so no listing or open can reach the device before it has been
  // given its path.
  device->attach(path);
  return path;
}

void Detach(const std::shared_ptr<Device>& device) {
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.attached.begin(); it != r.attached.end(); ++it)
      if (it->second == device) {
        r.attached.erase(it);
        break;
      }
  }
  // Unlisted first, so no new open finds the device once it is told of its removal. Handles opened
  // earlier keep it alive through their own reference.
  device->remove();
}

void AttachSimulatedCameras() {
  Registry& r = TheRegistry();
  long count = 0;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    const char* value = std::getenv(kSimulationVariable);
    if (r.simulated || !value) return;
    // Set before the lock is released, so a concurrent or later listing doesn't attach a second
    // set.
    r.simulated = true;
    // Text that isn't a number counts as 0, and so does a negative one. The flag is already set by
    // then, so a changed variable isn't read again.
    count = std::clamp(std::strtol(value, nullptr, 10), 0L, kMaxSimulated);
  }
  // Built and plugged with the registry unlocked, because Attach takes the same mutex, which can't
  // be locked twice by one thread.
  std::vector<std::unique_ptr<Camera>> cameras;
  for (long i = 1; i <= count; ++i) {
    CameraConfig config;
    config.camera.identity.serialNumber = "U3V-SIM-" + std::to_string(i);
    cameras.push_back(std::make_unique<Camera>(config));
    cameras.back()->plug();
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto& c : cameras) r.simulatedCameras.push_back(std::move(c));
}

std::vector<DeviceEntry> enumerate() {
  AttachSimulatedCameras();
  std::vector<std::shared_ptr<Device>> devices;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& a : r.attached) devices.push_back(a.second);
  }
  std::vector<DeviceEntry> entries;
  // The copied references keep the devices alive here, even if one is detached after the lock is
  // released.
  for (const auto& d : devices) entries.push_back(d->entry());
  return entries;
}

Handle open(const std::string& path, uint32_t access, uint32_t, uint32_t disposition) {
  if (disposition != kOpenExisting) {
    tLastError = error::invalid_parameter;
    return kInvalidHandle;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& a : r.attached) {
    if (a.first != path) continue;
    auto h = std::make_shared<HandleState>();
    h->device = a.second;
    h->access = access;
    const Handle handle = r.nextHandle++;
    r.handles.emplace(handle, std::move(h));
    return handle;
  }
  tLastError = error::file_not_found;
  return kInvalidHandle;
}

bool control(Handle handle, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned) {
  const std::shared_ptr<HandleState> h = Find(handle);
  if (!h) return Fail(error::invalid_handle);
  uint32_t count = 0;
  const uint32_t e = h->device->control(*h, code, static_cast<const uint8_t*>(in), inLength,
                                        static_cast<uint8_t*>(out), outLength, count);
  // Written on failure too, but not for an unknown handle, which returns earlier.
  if (returned) *returned = count;
  return e == error::success || Fail(e);
}

bool close(Handle handle) {
  std::shared_ptr<HandleState> h;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.handles.find(handle);
    if (it == r.handles.end()) return Fail(error::invalid_handle);
    // Taken out of the map under the lock, so of two closes racing on one handle the second gets
    // invalid_handle and the device hears of it once.
    h = std::move(it->second);
    r.handles.erase(it);
  }
  h->device->closed(*h);
  return true;
}

uint32_t last_error() { return tLastError; }

bool driver_file_version(uint16_t version[4]) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.driverFile) return false;
  for (int i = 0; i < 4; ++i) version[i] = (*r.driverFile)[std::size_t(i)];
  return true;
}

void set_driver_file_version(const uint16_t* version) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (version)
    r.driverFile = std::array<uint16_t, 4>{version[0], version[1], version[2], version[3]};
  else
    r.driverFile.reset();
}

}  // namespace usbsieve

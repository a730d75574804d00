// The USB3 Vision side of the camera API: the driver's cameras in the
// device list, memory transfers through the driver, the streaming control
// register and the report of a removed camera.
#include <algorithm>
#include <array>
#include <cstring>

#include "api/CTessaronAPI.h"
#include "usbsieve/driver.h"

namespace tsx {

using namespace u3v;

namespace {

// Connects USB3 Vision cameras to the device list and carries their register traffic through the
// driver. Enumeration either marks a listed camera as present or opens its path and builds a
// discovery packet, so that CreateDevice() receives it in GVCP form. Memory access and stream
// switching both end in U3VControlTransfer(), which takes no command lock itself; its callers here
// hold m_commandMutex. A removal is passed to the sink from a pool task.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  // At most N - 1 bytes are copied, so the last byte stays zero: a 40-character name in a 32-byte
  // field keeps 31 characters.
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

void CTessaronAPI::EnumerateU3VDevices() {
  for (const usbsieve::DeviceEntry& e : usbsieve::enumerate()) {
    CDevice* known = nullptr;
    {
      // The list lock covers the search only; opening the file and creating the device run without
      // it.
      std::lock_guard<std::mutex> lock(m_deviceListMutex);
      for (const auto& d : m_devices)
        if (CU3VDeviceFile* file = d->GetDeviceFile(); file && file->GetPath() == e.path) known = d.get();
    }
    if (known) {
      // The path identifies a camera, so one already listed is only marked as seen and not opened
      // a second time.
      known->SetOnNetwork(true);
      known->SetSeenInDiscovery(true);
      continue;
    }
    const U3VHandle handle = OpenDeviceFile(e.path);
    if (!IsValidHandle(handle)) continue;
    // An acknowledge without MAC and IP address: the identity of the
    // driver's descriptors.
    gvcp::DiscoveryAck ack{};
    CopyText(ack.info.manufacturerName, e.manufacturerName);
    CopyText(ack.info.modelName, e.modelName);
    CopyText(ack.info.deviceVersion, e.deviceVersion);
    CopyText(ack.info.manufacturerInfo, e.manufacturerInfo);
    CopyText(ack.info.serialNumber, e.serialNumber);
    CopyText(ack.info.userDefinedName, e.userDefinedName);
    std::array<uint8_t, sizeof ack> packet{};
    gvcp::StoreMessage(packet.data(), ack);
    CDeviceRecord record;
    record.path = e.path;
    record.handle = handle;
    // This points into a local array that ends with the loop pass, so the record must not be used
    // beyond it.
    record.packet = packet.data();
    record.interfaceNumber = int16_t(e.interfaceNumber);
    record.deviceType = kDeviceTypeU3V;
    CreateDevice(record);
  }
}

bool CTessaronAPI::ReadMemory(CDevice* device, uint64_t address, uint32_t length, void* buffer, bool flag,
                              double timeoutSeconds) {
  return TransferMemory(device, 0, address, length, buffer, flag, timeoutSeconds);
}

bool CTessaronAPI::WriteMemory(CDevice* device, uint64_t address, uint32_t length, const void* data, bool flag,
                               double timeoutSeconds) {
  // Dropping const is acceptable because direction 1 only reads from the buffer.
  return TransferMemory(device, 1, address, length, const_cast<void*>(data), flag, timeoutSeconds);
}

// Attempts until one succeeds: the timeout over the per-try wait, rounded,
// and at least one.
bool CTessaronAPI::TransferMemory(CDevice* device, int32_t direction, uint64_t address, uint32_t length, void* buffer,
                                  bool flag, double timeoutSeconds) {
  std::lock_guard<std::mutex> command(m_commandMutex);
  CU3VDeviceFile* file = device->GetDeviceFile();
  if (!file || !file->IsEnumerated()) return false;
  // Taken after m_commandMutex; keep this order wherever both are needed, or two threads could
  // block each other.
  std::lock_guard<std::mutex> completion(m_completionMutex);
  double total = 0, perTry = 1;
  GetCommandWaitTime(&total, &perTry);
  const double timeout = timeoutSeconds > 0 ? timeoutSeconds : total;
  // A timeout of 2 s with 0.5 s per try gives int(4.5) = 4 tries; 0.1 s gives int(0.7) = 0, raised
  // to 1.
  const int tries = std::max(1, int(timeout / perTry + 0.5));
  bool done = false;
  for (int i = 0; i < tries && !done; ++i)
    done = U3VControlTransfer(file->GetControlHandle(), direction, flag, kSpaceDeviceMemory, address, int32_t(length),
                              buffer, length);
  return done;
}

bool CTessaronAPI::U3VControlTransfer(U3VHandle handle, int32_t direction, bool flag, int32_t registerSpace,
                                      uint64_t address, int32_t length, void* buffer, uint32_t bufferLength) {
  if (direction == 1 && length > kMaxWriteLength) return false;
  auto request = std::make_unique<U3VTransferRequest>();
  // The sign is tested first, as a negative length would turn into a huge unsigned number in the
  // cast.
  if (length < 0 || uint32_t(length) > sizeof request->data || !buffer) return false;
  request->direction = direction;
  request->flag = flag ? 1 : 0;
  request->registerSpace = registerSpace;
  request->address = address;
  request->length = length;
  if (direction == 1) std::memcpy(request->data, buffer, std::min<uint32_t>(uint32_t(length), bufferLength));

  const bool streamControl = length == 4 && registerSpace == kSpaceStreamInterface && address == kStreamControlRegister;
  const uint8_t first = *static_cast<const uint8_t*>(buffer);
  // Only 0 and 1 written or read at the stream control register are logged; other values are
  // transferred silently. The sink is called with the caller's m_commandMutex held, so its handler
  // must not call anything that locks it.
  const bool named = streamControl && (first == 0 || first == 1);
  if (named) Log(nullptr, kLogTypeApi, kLogInformation, 0, first ? "StreamEnable/AcqStart." : "StreamDisable/AcqStop.");
  const bool done = DriverIoControlInOut(handle, kIoControlTransfer, request.get(), sizeof *request);
  if (named)
    Log(nullptr, kLogTypeApi, kLogInformation, 0,
        first ? "Return from StreamEnable/AcqStart." : "Return from StreamDisable/AcqStop.");
  // The caller's buffer changes only after a successful read.
  if (done && direction == 0) std::memcpy(buffer, request->data, std::min<uint32_t>(uint32_t(length), bufferLength));
  return done;
}

bool CTessaronAPI::SetU3VStreamEnable(CDevice* device, bool enable) {
  uint32_t value = enable ? 1 : 0;
  std::lock_guard<std::mutex> command(m_commandMutex);
  // Going through WriteMemory() would lock m_commandMutex twice and address device memory instead
  // of the stream interface. There is one attempt, without retries.
  return U3VControlTransfer(device->GetU3VHandle(), 1, true, kSpaceStreamInterface, kStreamControlRegister,
                            sizeof value, &value, sizeof value);
}

bool CTessaronAPI::OnU3VDeviceRemoved(CDevice* device) {
  // The serial number is read now and captured by value, so the task does not have to ask the
  // device for it.
  const std::string serial = device->GetSerialNumber();
  Post(m_taskPool, [this, device, serial] { PostSerialNumberTask(device, serial); });
  return true;
}

// Without the command lock: a command procedure under way waits for tasks
// of this pool, which this one would hold up.
void CTessaronAPI::PostSerialNumberTask(CDevice* device, const std::string& serial) {
  if (ICallbackEvent* sink = Sink()) sink->OnMessage(device, serial);
}

}  // namespace tsx

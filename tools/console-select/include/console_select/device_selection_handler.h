#pragma once
// The console dialogue with which a user picks one camera: discovery, the
// device table, an index (or a rescan, or "all"), an optional refusal of a
// camera whose address another camera shares, an optional connect (the
// camera's heartbeat time-out read before it and left as it is), and the
// backend's handle of the chosen camera.
//
// The handler knows its backend only through bound callables. A tool gives
// the handler a binder; Init(backend) stores the backend pointer and runs the
// binder once, which assigns the fifteen device operations, DiscoverDevices,
// GetDeviceAdapters and the two lookups SelectDevice needs (FindDevice,
// GetDiscoveryRecords). Callables read `backend` when they run.
//
//   CDeviceSelectionHandler handler(&BindMyBackend);
//   handler.Init(&myClient);
//   void* camera = handler.SelectDevice(oldHeartbeat, /*connect=*/false, /*showAsic=*/false);
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "console_select/device_adapter.h"
#include "console_select/device_table.h"

// The two list functions of the backend, as the dialogue calls them.
struct DeviceSource {
  std::function<void(double seconds)> DiscoverDevices;
  std::function<Olvara::DeviceAdapterList()> GetDeviceAdapters;
};

// What the backend keeps of one camera's last discovery acknowledge.
struct DiscoveryRecord {
  std::array<std::uint8_t, 256> ack{};  // GVCP acknowledge header + DISCOVERY_ACK payload
  std::uint32_t hostAddress = 0;        // host interface on which it arrived
};

// One camera of an "all" choice.
struct AllDeviceEntry {
  std::array<std::uint8_t, 256> discoveryAck{};
  std::uint32_t hostAddress = 0;
  std::uint32_t hostAddressCopy = 0;
  std::uint64_t serialNumber = 0;  // the serial-number field read as hexadecimal, 0 when it is none
};

// The serial-number field of a discovery acknowledge (16 bytes at offset
// 224, up to the first NUL) read as a base-16 number the way strtoull does:
// leading hexadecimal digits, 0 when there are none or they do not fit.
std::uint64_t ParseAckSerialNumber(const std::array<std::uint8_t, 256>& ack);

class CDeviceSelectionHandler : public Olvara::DeviceOperations {
 public:
  using Binder = std::function<void(CDeviceSelectionHandler&)>;

  explicit CDeviceSelectionHandler(Binder binder = {}, DeviceTableTexts texts = {});
  CDeviceSelectionHandler(const CDeviceSelectionHandler&) = delete;
  CDeviceSelectionHandler& operator=(const CDeviceSelectionHandler&) = delete;

  // Binds the backend once. False (and nothing bound) without a backend or a
  // binder; a later call keeps the first backend.
  bool Init(void* backend);
  // Runs the dialogue. With `connect`, `heartbeatOut` receives the camera's
  // heartbeat time-out as it was before the connect, once connected
  // (unchanged when the connect failed or the backend could not read it). Returns the backend's
  // handle of the chosen camera, or nullptr.
  void* SelectDevice(std::uint32_t& heartbeatOut, bool connect, bool showAsic);
  DeviceSource& GetDeviceSource() { return source; }

  // Backend list functions (bound by the binder).
  std::function<void(double seconds)> DiscoverDevices;
  std::function<Olvara::DeviceAdapterList()> GetDeviceAdapters;
  // Backend lookups used by SelectDevice.
  std::function<void*(std::uint64_t mac)> FindDevice;
  // The lookup of a USB3 Vision camera (optional: without it, FindDevice).
  std::function<void*(const std::string& serialNumber)> FindDeviceBySerial;
  std::function<std::vector<DiscoveryRecord>()> GetDiscoveryRecords;

  DeviceSource source;
  void* backend = nullptr;
  std::vector<AllDeviceEntry> allDevices;
  bool initialized = false;
  bool allSelected = false;
  bool ipConflict = false;

 private:
  Binder binder_;
  DeviceTableTexts texts_;
};

// An adapter list for a backend that holds `count` cameras: adapter i has
// index i, its MAC and IP address from the handler's GetMacAddress and
// GetIpAddress of i, and copies of the handler's fifteen operations.
Olvara::DeviceAdapterList BuildDeviceAdapterList(const CDeviceSelectionHandler& handler, std::size_t count);

// The prompt loop: discovery, table, answer. False when the user declined a
// rescan, gave no valid index, or input ended; choice -1 means "all".
bool RunSelectionPrompt(DeviceSource& source, std::int32_t& choice, const DeviceTableTexts& texts = {});
// The chosen camera's adapter (valid), or an empty one with allSelected or
// ipConflict set, or an empty one.
Olvara::DeviceAdapter ChooseDevice(DeviceSource& source, std::uint32_t& heartbeatOut, bool connect, bool showAsic,
                                   const DeviceTableTexts& texts = {});

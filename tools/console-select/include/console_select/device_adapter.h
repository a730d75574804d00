#pragma once
// One discovered camera as the console device selection sees it: a few head
// fields and fifteen operations bound to the backend. Every operation takes
// the camera's position in the backend's current device list. The record
// holds no connection and owns nothing of the backend; copying it copies the
// callables. Calling an operation that the backend left empty throws
// std::bad_function_call.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Olvara {

// The fifteen per-camera operations, in their fixed order.
struct DeviceOperations {
  std::function<bool(std::uint32_t index)> IsConnected;
  std::function<bool(std::uint32_t index)> Connect;
  std::function<void(std::uint32_t index)> Disconnect;
  // A host interface lies in the camera's subnet, judged with the interface's
  // own mask (useHostMask) or with the camera's.
  std::function<bool(std::uint32_t index, bool useHostMask)> IsReachable;
  std::function<std::string(std::uint32_t index)> GetManufacturerName;
  std::function<std::string(std::uint32_t index)> GetModelName;
  std::function<std::uint64_t(std::uint32_t index)> GetMacAddress;
  std::function<std::uint32_t(std::uint32_t index)> GetIpAddress;
  std::function<std::string(std::uint32_t index)> GetDeviceVersion;
  std::function<bool(std::uint32_t index, std::uint32_t address, std::uint32_t& value)> ReadRegister;
  std::function<bool(std::uint32_t index, std::uint32_t& value)> GetHeartbeatTimeout;
  std::function<bool(std::uint32_t index, std::uint32_t value)> SetHeartbeatTimeout;
  std::function<bool(std::uint32_t index)> IsLlaEnabled;
  std::function<bool(std::uint32_t index)> IsDhcpEnabled;
  std::function<bool(std::uint32_t index)> IsPersistentIpEnabled;
};

struct DeviceAdapter : DeviceOperations {
  std::uint32_t index = 0;       // position in the backend's list when built
  std::uint64_t macAddress = 0;
  std::uint32_t ipAddress = 0;   // current address from discovery
  // A USB3 Vision camera: no network address (nor any address check); its
  // serial number names it.
  bool usb = false;
  std::string serialNumber;
  bool valid = false;            // stands for a discovered camera
  bool allSelected = false;      // the user chose "all" (returned adapter only)
  bool ipConflict = false;       // refused for a shared address (returned adapter only)
};

// In the backend's device order: the adapter at position i has index i.
using DeviceAdapterList = std::vector<DeviceAdapter>;

}  // namespace Olvara

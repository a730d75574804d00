#pragma once
// The camera API: discovery, the device list and the library's settings.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/ICallbackEvent.h"
#include "tessaron/IDevice.h"
#include "tessaron/INodeInterface.h"

namespace tsx {

// Last error codes (GetLastError) that a failed Connect leaves.
inline constexpr uint16_t kErrorDeviceNotFound = 8;  // no answer to the unicast discovery (or a USB3 Vision device gone)
inline constexpr uint16_t kErrorTakeControl = 9;     // the control channel privilege was refused or not answered
inline constexpr uint16_t kErrorNoHostAddress = 10;  // no local address lies on the device's subnet

class ITessaronAPI {
 public:
  // Unicast discovery of one address (host order); timeout 0: the command
  // wait time. True when the device answered.
  virtual bool FindGevDevice(uint32_t ipAddress, double timeoutSeconds) = 0;
  // Broadcast discovery on every adapter for the whole timeout. Flags: the
  // DISCOVERY_CMD flags byte (0x11: acknowledge, broadcast answers allowed).
  // Filter 1 keeps types 1 and 3, 2 types 2 and 4, 3 type 3, 4 type 4 on
  // the network; others keep all.
  virtual void FindAllDevices(double timeoutSeconds, uint8_t flags, int32_t typeFilter) = 0;
  virtual void ClearSocketMap() = 0;
  virtual std::vector<IDevice*> GetAllDevices() = 0;
  virtual std::vector<IDevice*> GetDeviceByIp(uint32_t ipAddress) = 0;
  virtual IDevice* GetDeviceByMac(uint64_t mac) = 0;
  virtual IDevice* GetDeviceBySerialNumber(const std::string& serial) = 0;
  virtual bool SetHeartbeatTime(double seconds) = 0;
  virtual double GetHeartbeatTime() = 0;
  // False, with nothing changed, when total < per try.
  virtual bool SetCommandWaitTime(double totalSeconds, double perTrySeconds) = 0;
  virtual void GetCommandWaitTime(double* totalSeconds, double* perTrySeconds) = 0;
  virtual bool RegisterCallback(ICallbackEvent* sink) = 0;
  virtual bool UnregisterCallback() = 0;
  virtual bool IsUsingKernelDriver() = 0;
  virtual uint16_t GetLastError(bool clear) = 0;
  virtual std::string GetAPIVersion() = 0;
  virtual uint32_t GetFrameBufferCount() = 0;
  virtual std::string GetGevDriverVersion() = 0;
  virtual std::string GetU3VDriverVersion() = 0;
  virtual INodeInterface GetApiParametersNode(const std::string& name) = 0;
  virtual INodeInterface GetApiRootParametersNode() = 0;
  virtual void DeleteU3VDevice(IDevice* device) = 0;

 protected:
  ~ITessaronAPI() = default;
};

}  // namespace tsx

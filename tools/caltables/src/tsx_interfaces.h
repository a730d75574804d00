/*
 * Gives the tool typed C++ calls on the library's API object, cameras and nodes. The API object is
 * fetched with GetCameraAPI and leads to devices; a device leads to nodes by name, and a register
 * node's address and length tell where the device's memory calls should go. The tool calls
 * InitCameraAPI before all of this and ExitCameraAPI at the end. A wrapper cannot tell when the
 * object behind its handle is gone, so that order is the caller's to keep.
 */
#pragma once
// Value types over the opaque handles of the GigE Vision library's C API.
// The library owns every object: a wrapper holds one handle, creates and
// frees nothing, and is copied freely. Each operation is one call of the C
// function of the same name, with the handle as its first argument.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/tessaron.h"

namespace tsx {

// Starts out null unless given a handle. The operations of the derived classes pass the handle on
// without testing it, so callers ask IsNull where a lookup or a selection may have found nothing.
template <typename Handle>
class THandleBase {
 public:
  explicit THandleBase(Handle handle = nullptr) : m_handle(handle) {}
  virtual ~THandleBase() = default;
  // With the copy operations declared there is no implicit move: moving a wrapper copies its
  // handle, and the source keeps it.
  THandleBase(const THandleBase&) = default;
  THandleBase& operator=(const THandleBase&) = default;

  virtual void SetHandle(Handle handle) { m_handle = handle; }
  Handle GetHandle() const { return m_handle; }
  bool IsNull() const { return m_handle == nullptr; }

 protected:
  Handle m_handle;
};

inline void InitCameraAPI() { tsx_InitCameraAPI(); }
inline void ExitCameraAPI() { tsx_ExitCameraAPI(); }

// A short-lived view of one node, as GetNode returns it. The output arguments are to be used only
// when the call returned true.
class INodeInterface : public THandleBase<void*> {
 public:
  using THandleBase::THandleBase;
  bool GetRegisterNodeAddress(int64_t& address) const { return tsx_INode_GetRegisterNodeAddress(Node(), &address); }
  bool GetRegisterNodeLength(int64_t& length) const { return tsx_INode_GetRegisterNodeLength(Node(), &length); }

 private:
  // The base keeps the handle as void*, and this cast gives the C functions the type they declare.
  TSX_NODE_HANDLE Node() const { return static_cast<TSX_NODE_HANDLE>(m_handle); }
};

// The methods are const because they leave the wrapper's handle alone, not because the camera
// stays unchanged: Disconnect and SetMemory are const too. Copies share one handle, so
// disconnecting through one of them affects the device behind all.
class IDeviceInterface : public THandleBase<void*> {
 public:
  using THandleBase::THandleBase;
  bool Connect() const { return tsx_IDevice_Connect(Device()); }
  bool IsConnected() const { return tsx_IDevice_IsConnected(Device()); }
  void Disconnect() const { tsx_IDevice_Disconnect(Device()); }
  uint32_t GetIpAddress() const { return tsx_IDevice_GetIpAddress(Device()); }
  uint64_t GetMacAddress() const { return tsx_IDevice_GetMacAddress(Device()); }
  uint32_t GetEnabledIpConfiguration() const { return tsx_IDevice_GetEnabledIpConfiguration(Device()); }
  // Copied out of the library's per-thread buffer at once.
  std::string GetManufacturerName() const { return Text(tsx_IDevice_GetManufacturerName(Device())); }
  std::string GetModelName() const { return Text(tsx_IDevice_GetModelName(Device())); }
  std::string GetDeviceVersion() const { return Text(tsx_IDevice_GetDeviceVersion(Device())); }
  std::string GetSerialNumber() const { return Text(tsx_IDevice_GetSerialNumber(Device())); }
  bool IsU3VDevice() const { return tsx_IDevice_IsU3VDevice(Device()); }
  bool GetRegister(uint32_t address, uint32_t& value, int32_t* status, double timeout, bool ack) const {
    return tsx_IDevice_GetRegister(Device(), address, &value, status, timeout, ack);
  }
  bool SetRegister(uint32_t address, uint32_t value, int32_t* status, double timeout, bool ack) const {
    return tsx_IDevice_SetRegister(Device(), address, value, status, timeout, ack);
  }
  bool GetMemory(uint32_t address, uint32_t length, void* buffer, int32_t* status, double timeout, bool ack) const {
    return tsx_IDevice_GetMemory(Device(), address, length, buffer, status, timeout, ack);
  }
  bool SetMemory(uint32_t address, uint32_t length, const void* data, int32_t* status, double timeout,
                 bool ack) const {
    return tsx_IDevice_SetMemory(Device(), address, length, data, status, timeout, ack);
  }
  // The lookup result is wrapped as it comes, with no test for null. The name's characters need to
  // live only for the duration of the call.
  INodeInterface GetNode(const std::string& name) const {
    return INodeInterface(tsx_IDevice_GetNode(Device(), name.c_str()));
  }
  bool CommandNodeExecute(const std::string& name) const {
    return tsx_IDevice_CommandNodeExecute(Device(), name.c_str());
  }

 private:
  TSX_DEVICE_HANDLE Device() const { return static_cast<TSX_DEVICE_HANDLE>(m_handle); }
  // Building a std::string from a null pointer is undefined, so a null text becomes an empty
  // string.
  static std::string Text(const char* text) { return text ? text : ""; }
};

// Its handle is null until GetCameraAPI has run, so that call has to come before the others.
class ICameraAPIInterface : public THandleBase<void*> {
 public:
  using THandleBase::THandleBase;
  // Takes the library's camera API object.
  void GetCameraAPI() { SetHandle(tsx_GetCameraAPI()); }

  std::vector<IDeviceInterface> GetAllDevices() const {
    TSX_DEVICE_HANDLE* devices = nullptr;
    uint32_t count = 0;
    tsx_ICameraAPI_GetAllDevices(Api(), &devices, &count);
    std::vector<IDeviceInterface> list;
    // A null array gives an empty list whatever the count says. Only the handles are copied out;
    // the array itself is not freed here.
    for (uint32_t i = 0; devices && i < count; ++i) list.emplace_back(devices[i]);
    return list;
  }
  IDeviceInterface GetDeviceByMac(uint64_t mac) const {
    return IDeviceInterface(tsx_ICameraAPI_GetDeviceByMac(Api(), mac));
  }
  IDeviceInterface GetDeviceBySerialNumber(const std::string& serial) const {
    return IDeviceInterface(tsx_ICameraAPI_GetDeviceBySerialNumber(Api(), serial.c_str()));
  }
  void FindAllDevices(double timeout, uint8_t flags, int32_t kind) const {
    tsx_ICameraAPI_FindAllDevices(Api(), timeout, flags, kind);
  }
  void SetHeartbeatTime(double seconds) const { tsx_ICameraAPI_SetHeartbeatTime(Api(), seconds); }
  // Takes a plain function, so a lambda that captures cannot be passed. The caller gives the same
  // function to UnregisterCallback, as the tool does before it ends the library.
  bool RegisterCallback(TSX_EVENT_CALLBACK callback) const { return tsx_ICameraAPI_RegisterCallback(Api(), callback); }
  bool UnregisterCallback(TSX_EVENT_CALLBACK callback) const {
    return tsx_ICameraAPI_UnregisterCallback(Api(), callback);
  }

 private:
  TSX_API_HANDLE Api() const { return static_cast<TSX_API_HANDLE>(m_handle); }
};

}  // namespace tsx

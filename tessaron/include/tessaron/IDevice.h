#pragma once
// One camera as callers see it: its identity from discovery, its network
// settings, its connection, its registers and memory, the features of its
// GenICam description and its statistics.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/IImageInfo.h"
#include "tessaron/INodeInterface.h"

namespace tsx {

// Device types.
inline constexpr uint32_t kDeviceTypeU3V = 1;
inline constexpr uint32_t kDeviceTypeGev = 2;
inline constexpr uint32_t kDeviceTypeU3VVariant = 3;
inline constexpr uint32_t kDeviceTypeGevVariant = 4;  // found while the filter driver is too old: cannot connect
inline constexpr uint32_t kDeviceTypeUnknown = 99;

// Codes of IsValidIpMaskGw.
inline constexpr uint8_t kIpValid = 1;
inline constexpr uint8_t kIpInUse = 2;
inline constexpr uint8_t kIpUnreachable = 3;
inline constexpr uint8_t kIpGatewayOutside = 4;

// Register and memory operations take, after their own arguments, a status
// output (may be null) that receives the GVCP status of the acknowledge, or
// 0x8002 (request too large, bad length) or 0xFFFF (a read answered without
// the values asked for, a failed memory read, a write of several registers
// that stopped short); a timeout in seconds (0: the camera API's command
// wait time);
// and the acknowledge flag of the command (a write without it is not
// answered; a read always waits for its answer).

// A device event callback: the message channel datagram and the user data.
typedef void (*DeviceEventCallback)(const uint8_t* datagram, uint32_t length, void* userData);

class IDevice {
 public:
  virtual ~IDevice() = default;

  virtual uint32_t GetDeviceType() const = 0;
  virtual bool IsU3VDevice() const = 0;
  // Addresses in host order, first octet highest.
  virtual uint32_t GetIpAddress() const = 0;
  virtual uint32_t GetSubnetMask() const = 0;
  virtual uint32_t GetGateway() const = 0;
  // 48 bits, first byte highest.
  virtual uint64_t GetMacAddress() const = 0;
  // GigE Vision version of the device: major in the high half, minor in the low half.
  virtual uint32_t GetVersion() const = 0;
  virtual bool IsBigEndianDevice() const = 0;
  virtual uint32_t GetCharacterSet() const = 0;
  virtual uint8_t GetSupportedIpConfiguration() const = 0;
  virtual uint8_t GetEnabledIpConfiguration() const = 0;
  // Writes the network interface configuration register.
  virtual void SetIpConfiguration(uint8_t configuration) = 0;
  virtual std::string GetManufacturerName() const = 0;
  virtual std::string GetModelName() const = 0;
  virtual std::string GetDeviceVersion() const = 0;
  virtual std::string GetManufacturerSpecificInfo() const = 0;
  virtual std::string GetSerialNumber() const = 0;
  // While connected the feature "DeviceUserID", else the discovery field.
  virtual std::string GetUserDefinedName() const = 0;
  // Only while connected: writes the first 15 characters to "DeviceUserID".
  virtual bool SetUserDefinedName(const std::string& name) = 0;
  // Gives the device a temporary IP configuration (FORCEIP); true when it
  // acknowledged.
  virtual bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway) = 0;
  // Takes control, points the stream and message channels at this host,
  // loads the GenICam description and builds the statistics node map. False
  // when it fails; the camera API's last error then tells why when the
  // device was not found (8), control was refused (9) or no local address
  // is on the device's subnet (10).
  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  // Whether a local adapter shares the device's subnet.
  virtual bool IsSameSubnet() const = 0;
  virtual uint8_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) const = 0;
  // The device answered the last discovery.
  virtual bool IsOnNetwork() const = 0;

  // Registers (32 bits, addresses on 4-byte boundaries) while connected.
  virtual bool SetRegister(uint32_t address, uint32_t value, int32_t* status = nullptr, double timeout = 0,
                           bool ack = true) = 0;
  virtual bool SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values,
                                uint16_t* written = nullptr, int32_t* status = nullptr, double timeout = 0,
                                bool ack = true) = 0;
  virtual bool GetRegister(uint32_t address, uint32_t* value, int32_t* status = nullptr, double timeout = 0,
                           bool ack = true) = 0;
  virtual bool GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values,
                                int32_t* status = nullptr, double timeout = 0, bool ack = true) = 0;
  // Memory while connected: at most 536 bytes; a read of a length that is
  // no multiple of 4 reads the next multiple and copies what was asked for,
  // a write must be a multiple of 4.
  virtual bool GetMemory(uint32_t address, uint32_t length, void* buffer, int32_t* status = nullptr,
                         double timeout = 0, bool ack = true) = 0;
  virtual bool SetMemory(uint32_t address, uint32_t length, const void* data, int32_t* status = nullptr,
                         double timeout = 0, bool ack = true) = 0;
  virtual bool GetMemoryU3V(uint64_t address, uint32_t length, void* buffer, int32_t* status = nullptr,
                            double timeout = 0, bool ack = true) = 0;
  virtual bool SetMemoryU3V(uint64_t address, uint32_t length, const void* data, int32_t* status = nullptr,
                            double timeout = 0, bool ack = true) = 0;

  // Images of a stream channel: wait for one (timeout 0: the camera API's
  // command wait time), take it as the channel's image info, then pop it
  // (its buffer goes back to the engine) or hold it (the channel gets a
  // fresh image info for the next one).
  virtual bool WaitForImage(double timeoutSeconds, uint32_t channel = 0) = 0;
  virtual bool GetImageInfo(IImageInfo** info, uint32_t channel = 0) = 0;
  virtual bool PopImage(IImageInfo* info) = 0;
  virtual bool HoldImage(IImageInfo* info) = 0;
  virtual bool ClearImageBuffer() = 0;
  virtual bool IsBufferEmpty(uint32_t channel = 0) = 0;
  virtual bool IsBufferFull(uint32_t channel = 0) = 0;
  virtual bool SetImageBufferFrameCount(uint32_t count) = 0;
  virtual uint32_t GetPendingImagesCount(uint32_t channel = 0) = 0;

  // Features of the device's GenICam description, by name.
  virtual INodeInterface GetNode(const char* name) const = 0;
  virtual INodeInterface GetNode(const std::string& name) const = 0;
  virtual INodeInterface GetRootNode() const = 0;
  virtual bool IsImplemented(const std::string& name) const = 0;
  virtual bool IsAvailable(const std::string& name) const = 0;
  virtual bool GetIntegerNodeValue(const std::string& name, int64_t& value) const = 0;
  virtual bool SetIntegerNodeValue(const std::string& name, int64_t value) = 0;
  virtual bool GetIntegerNodeMin(const std::string& name, int64_t& value) const = 0;
  virtual bool GetIntegerNodeMax(const std::string& name, int64_t& value) const = 0;
  virtual bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) const = 0;
  virtual bool GetIntegerNodeRepresentation(const std::string& name, int32_t& representation) const = 0;
  virtual bool GetFloatNodeValue(const std::string& name, double& value) const = 0;
  virtual bool SetFloatNodeValue(const std::string& name, double value) = 0;
  virtual bool GetFloatNodeMin(const std::string& name, double& value) const = 0;
  virtual bool GetFloatNodeMax(const std::string& name, double& value) const = 0;
  virtual bool GetFloatNodeIncrement(const std::string& name, double& value) const = 0;
  virtual bool GetFloatNodeUnit(const std::string& name, std::string& unit) const = 0;
  virtual bool GetFloatNodeRepresentation(const std::string& name, int32_t& representation) const = 0;
  virtual bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) const = 0;
  virtual bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) const = 0;
  virtual bool GetStringNodeValue(const std::string& name, std::string& value) const = 0;
  virtual bool SetStringNodeValue(const std::string& name, const std::string& value) = 0;
  virtual bool GetStringNodeMaxLength(const std::string& name, int64_t& length) const = 0;
  virtual bool GetBooleanNodeValue(const std::string& name, bool& value) const = 0;
  virtual bool SetBooleanNodeValue(const std::string& name, bool value) = 0;
  virtual bool CommandNodeExecute(const std::string& name) = 0;
  virtual bool CommandNodeIsDone(const std::string& name, bool& done) const = 0;

  // The library's statistics of the device, as nodes.
  virtual INodeInterface GetStatisticsNode(const char* name) const = 0;
  virtual INodeInterface GetStatisticsNode(const std::string& name) const = 0;
  virtual INodeInterface GetRootStatisticsNode() const = 0;

  // The image queue set up anew: with buffers of the engine (kernel) or of
  // the caller, who then hands them in.
  virtual bool ResetImageQueue() = 0;
  virtual bool InitKernelImageQueue(uint32_t channel = 0) = 0;
  virtual bool InitUserImageQueue(uint32_t channel = 0) = 0;
  virtual bool AddToUserImageQueue(void* buffer, uint32_t size, uint32_t channel = 0) = 0;

  virtual bool RegisterEventCallback(DeviceEventCallback callback, void* userData) = 0;
  virtual bool UnregisterEventCallback(DeviceEventCallback callback, void* userData) = 0;
};

}  // namespace tsx

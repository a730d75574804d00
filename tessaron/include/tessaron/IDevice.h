#pragma once
// One camera as callers see it: its identity from discovery, its network
// settings, and (as the library grows) its connection, registers, nodes and
// images.
#include <cstdint>
#include <string>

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
  virtual std::string GetManufacturerName() const = 0;
  virtual std::string GetModelName() const = 0;
  virtual std::string GetDeviceVersion() const = 0;
  virtual std::string GetManufacturerSpecificInfo() const = 0;
  virtual std::string GetSerialNumber() const = 0;
  virtual std::string GetUserDefinedName() const = 0;
  // Gives the device a temporary IP configuration (FORCEIP); true when it
  // acknowledged.
  virtual bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway) = 0;
  virtual bool IsConnected() const = 0;
  // Whether a local adapter shares the device's subnet.
  virtual bool IsSameSubnet() const = 0;
  virtual uint8_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) const = 0;
  // The device answered the last discovery.
  virtual bool IsOnNetwork() const = 0;
  virtual bool RegisterEventCallback(DeviceEventCallback callback, void* userData) = 0;
  virtual bool UnregisterEventCallback(DeviceEventCallback callback, void* userData) = 0;
};

}  // namespace tsx

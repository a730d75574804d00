#pragma once
// One camera found by discovery: its identity from the DISCOVERY_ACK, its
// state flags, and the accessors through which the camera API changes them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/CUdpSocketManager.h"
#include "tessaron/IDevice.h"

namespace tsx {

class CTessaronAPI;

// An open stream channel: the device's source port and the local port.
struct CStreamSource {
  uint16_t devicePort = 0;
  uint16_t hostPort = 0;
};

class CDevice : public IDevice {
 public:
  // `discoveryAck`: a whole DISCOVERY_ACK (256 bytes).
  CDevice(CTessaronAPI* api, const uint8_t* discoveryAck, std::shared_ptr<CUdpSocketManager> manager);
  ~CDevice() override;

  // Copies the identity fields and the current IP configuration of a
  // DISCOVERY_ACK and marks the device on the network and seen.
  void SetDeviceInfo(const uint8_t* discoveryAck);

  uint32_t GetDeviceType() const override;
  bool IsU3VDevice() const override;
  uint32_t GetIpAddress() const override;
  uint32_t GetSubnetMask() const override;
  uint32_t GetGateway() const override;
  uint64_t GetMacAddress() const override;
  uint32_t GetVersion() const override;
  bool IsBigEndianDevice() const override;
  uint32_t GetCharacterSet() const override;
  uint8_t GetSupportedIpConfiguration() const override;
  uint8_t GetEnabledIpConfiguration() const override;
  std::string GetManufacturerName() const override;
  std::string GetModelName() const override;
  std::string GetDeviceVersion() const override;
  std::string GetManufacturerSpecificInfo() const override;
  std::string GetSerialNumber() const override;
  std::string GetUserDefinedName() const override;
  bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway) override;
  bool IsConnected() const override;
  bool IsSameSubnet() const override;
  uint8_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) const override;
  bool IsOnNetwork() const override;
  bool RegisterEventCallback(DeviceEventCallback callback, void* userData) override;
  bool UnregisterEventCallback(DeviceEventCallback callback, void* userData) override;

  // Every GVCP acknowledge from this device's address: a successful
  // 12-byte one (a write or single read) refills the heartbeat budget.
  void OnAcknowledge(const uint8_t* ack, std::size_t length);
  // Calls the event callback with a message channel datagram; false when none is set.
  bool DeliverEvent(const uint8_t* datagram, uint32_t length);

  void SetConnected(bool connected);
  void SetOnNetwork(bool on);
  void SetSeenInDiscovery(bool seen);
  bool IsSeenInDiscovery() const;
  void SetDeviceType(uint32_t type);
  void SetPresetError(uint32_t error);
  uint32_t GetPresetError() const;
  void SetNetworkAddress(uint32_t ip, uint32_t mask, uint32_t gateway);
  void SetHeartbeatBudget(int32_t budget);
  int32_t GetHeartbeatBudget() const;
  void SetWatchedWriteResult(bool done, uint16_t requestId);
  uint32_t GetImageBufferFrameCount() const;
  uint32_t GetStreamChannelCount() const;

  // The stream channels and the message channel opened at connection.
  std::vector<CStreamSource> GetOpenStreamSources() const;
  uint16_t GetMessagePort() const;

  // Register access through the control channel, which a connection opens.
  bool SetRegister(uint32_t address, uint32_t value);

 private:
  struct Info {
    uint16_t specMajor = 0, specMinor = 0;
    uint32_t deviceMode = 0;
    uint16_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0, ipConfigCurrent = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;
    char manufacturerName[32] = {}, modelName[32] = {}, deviceVersion[32] = {}, manufacturerInfo[48] = {},
         serialNumber[16] = {}, userDefinedName[16] = {};
  };

  CTessaronAPI* m_api;
  std::shared_ptr<CUdpSocketManager> m_socketManager;
  mutable std::mutex m_deviceMutex;
  Info m_info;
  uint32_t m_deviceType = kDeviceTypeUnknown;
  uint32_t m_presetError = 0;
  uint32_t m_imageBufferFrameCount = 10;
  uint32_t m_channelCount = 3;
  int32_t m_heartbeatBudget = 0;
  bool m_connected = false;
  bool m_onNetwork = false;
  bool m_seenInDiscovery = false;
  bool m_watchedWriteDone = false;
  uint16_t m_watchedWriteRequestId = 0;
  std::vector<CStreamSource> m_streamSources;
  uint16_t m_messagePort = 0;
  DeviceEventCallback m_eventCallback = nullptr;
  void* m_eventUserData = nullptr;
};

}  // namespace tsx

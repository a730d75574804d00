#pragma once
// The image engine without the filter driver: stream ports on ordinary UDP
// sockets, one channel per connected device, and the receiver's parameters
// and statistics (the registers of ApiParametersSock.xml and of
// DeviceStatisticsGEV.xml).
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/IImageEngine.h"
#include "net/CSocket.h"
#include "net/CUdpSocketManager.h"

namespace tsx {

class CSocketImageEngine : public IImageEngine {
 public:
  explicit CSocketImageEngine(std::shared_ptr<CUdpSocketManager> manager);
  ~CSocketImageEngine() override;

  bool Initialize() override;
  void Shutdown() override;
  bool OpenStreamPorts(uint32_t count) override;
  bool CreateChannel(uint32_t key, uint32_t hostAddress, uint32_t framesPerStream, uint32_t streamCount) override;
  void DeleteChannel(uint32_t key) override;
  bool GetImage(uint32_t key, CFrameRecord** record, uint32_t stream) override;
  bool PopImage(uint32_t key, CFrameRecord* record) override;
  bool HoldImage(uint32_t key, CFrameRecord* record) override;
  void ClearImageBuffer(uint32_t key) override;
  bool IsBufferEmpty(uint32_t key, uint32_t stream) override;
  bool IsBufferFull(uint32_t key, uint32_t stream) override;
  uint32_t GetPendingImagesCount(uint32_t key, uint32_t stream) override;
  bool SetDriverParameter(uint32_t id, uint32_t value) override;
  uint64_t GetDriverParameter(uint32_t id) override;
  uint64_t GetChannelParameter(uint32_t key, uint32_t id) override;
  bool SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) override;
  std::string GetDriverVersion() override { return "4.10.4.0"; }
  bool SetChannelInfo(uint32_t, const uint8_t (&)[24]) override { return false; }
  void ResetImageQueue(uint32_t key) override;
  bool InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) override;
  bool AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) override;
  bool SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) override;
  void SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) override;

  void SetHostAddress(uint32_t address);
  bool HasChannel(uint32_t key) const;

 private:
  struct StreamStatistics {
    uint64_t packetResends = 0, lostPackets = 0, lostImages = 0, ignoredPackets = 0, incompleteImages = 0;
  };
  struct Channel {
    uint32_t streamCount = 1;
    uint32_t framesPerStream = 0;
    uint32_t selectedStream = 0;
    bool enabled = true;
    bool packetResend = false;
    std::vector<StreamStatistics> streams;
  };
  void SetDefaults();
  bool AddStreamSocketSet();

  std::shared_ptr<CUdpSocketManager> m_manager;
  std::vector<std::unique_ptr<CSocket>> m_streamSockets;
  mutable std::mutex m_channelMutex;  // channels, parameters, counters
  std::map<uint32_t, Channel> m_channels;
  uint32_t m_hostAddress = 0;
  // Counters: LostPackets, LostImages, IgnoredPackets, IncompleteImages,
  // AllPackets, LeaderPackets, PayloadPackets, TrailerPackets, PacketResendsAmount.
  uint64_t m_lostPackets = 0, m_lostImages = 0, m_ignoredPackets = 0, m_incompleteImages = 0, m_allPackets = 0,
           m_leaderPackets = 0, m_payloadPackets = 0, m_trailerPackets = 0, m_packetResends = 0;
  uint32_t m_maxMissingPacketsCount = 1, m_maxPacketResendGroupSize = 10, m_resendCheckPacketsCount = 10,
           m_maxResendPacketRetry = 5, m_packetResendResponseTimeoutUs = 2000, m_maxFrameTimeMs = 0;
  uint8_t m_acceptIncompleteImage = 0, m_enablePacketResend = 1, m_frameStartOnlyOnLeader = 0;
};

// The USB3 Vision engine over the USB3 Vision driver's device files.
class CU3VKernelImageEngine : public IU3VImageEngine {
 public:
  bool Start() override;
  void Stop() override;
  bool OpenDevice(int64_t handle, uint32_t frameCount) override;
  void CloseDevice(int64_t handle) override;
  std::string GetDriverVersion() override;

 private:
  std::mutex m_mutex;
  bool m_started = false;
  std::map<int64_t, uint32_t> m_devices;
};

}  // namespace tsx

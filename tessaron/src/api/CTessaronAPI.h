#pragma once
// The one camera API object of the library: the device list, the control
// sockets on every adapter, the message socket, the image engines, the API
// parameter node map (of which it is the port), three task pools and the
// timers, and the GVCP sender of discovery, force IP, connect and
// disconnect.
//
// Threads: callers enter the interface operations; the general task pool
// sends every command and handles every acknowledge; the message pool reads
// the message channel; the timeout pool arms command timeouts; the sockets'
// receive threads and the timers only queue tasks.
// Lock order: m_commandMutex, then m_completionMutex, then m_pendingMutex;
// m_commandMutex before m_apiMutex.
#include <GenApi/GenApi.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "engine/CSocketImageEngine.h"
#include "engine/IImageEngine.h"
#include "engine/IU3VImageEngine.h"
#include "gvcp/CTimeoutTimerPool.h"
#include "net/CSocket.h"
#include "net/CUdpSocket.h"
#include "net/CUdpSocketManager.h"
#include "tessaron/ITessaronAPI.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "threading/CTimer.h"
#include "threading/ThreadPool.h"

namespace tsx {

// The GVCP command side shared by the camera API and the control channels.
class IGvcpCommand {
 public:
  virtual uint16_t GetNextRequestId() = 0;
  virtual bool BuildCommandHeader(uint8_t* buffer, uint8_t flags, uint16_t command, uint16_t length,
                                  uint16_t requestId) = 0;
  virtual bool CheckAcknowledge(const uint8_t* ack, std::size_t length, uint16_t expectedCode, uint16_t requestId,
                                uint32_t expectedAddress, uint16_t expectedPort) = 0;

 protected:
  ~IGvcpCommand() = default;
};

// The USB3 Vision side; the singleton is deleted through it.
class CUSB3VisionAPI {
 public:
  virtual ~CUSB3VisionAPI() = default;
};

// Pending command codes.
enum PendingCommand : int32_t {
  kPendingNone = 0,
  kPendingBroadcastDiscovery = 1,
  kPendingUnicastDiscovery = 2,
  kPendingForceIp = 3,
  kPendingConnect = 4,
  kPendingDisconnect = 5,
};

// Statistics registers that the camera API answers itself.
inline constexpr uint32_t kStatisticPacketResend = 0xC017;
inline constexpr uint32_t kStatisticDetectOptimalPacketSize = 0xC100;
inline constexpr uint32_t kStatisticResetAll = 0xC666;

// Results of one command attempt.
enum CommandResult : int32_t { kCommandSuccess = 0, kCommandFailure = 1, kCommandTimeout = 2 };

struct CAdapterRecord {
  uint32_t address = 0;  // host order, the adapter's first IPv4 address
  std::string maskText;
};

// What CreateDevice needs of a found device.
struct CDeviceRecord {
  std::string path;
  int64_t handle = -1;
  const uint8_t* packet = nullptr;  // the DISCOVERY_ACK
  int16_t interfaceNumber = 0;
  int32_t presetError = 0;
  int32_t deviceType = kDeviceTypeGev;
};

class CTessaronAPI;
struct CGvcpContext {
  CTessaronAPI* api;
};

class CTessaronAPI : public ITessaronAPI,
                     public IGvcpCommand,
                     public GenApi::CPortImpl,
                     public CUSB3VisionAPI {
 public:
  static constexpr const char* kApiVersion = "4.10.4.0";
  static constexpr const char* kCategory = "TessaronAPI";

  CTessaronAPI();
  ~CTessaronAPI() override;

  // Starts the pools and runs the start-up task; returns once it has
  // finished. Throws what made the start-up fail.
  void Start();
  // Gives up control of every connected GigE Vision device.
  void Stop();
  // Runs the shutdown task and waits at most `wait` for it; false when it
  // overran (the object must then not be deleted). The destructor calls it
  // without a limit.
  bool Shutdown(std::chrono::milliseconds wait);

  // ITessaronAPI.
  bool FindGevDevice(uint32_t ipAddress, double timeoutSeconds) override;
  void FindAllDevices(double timeoutSeconds, uint8_t flags, int32_t typeFilter) override;
  void ClearSocketMap() override;
  std::vector<IDevice*> GetAllDevices() override;
  std::vector<IDevice*> GetDeviceByIp(uint32_t ipAddress) override;
  IDevice* GetDeviceByMac(uint64_t mac) override;
  IDevice* GetDeviceBySerialNumber(const std::string& serial) override;
  bool SetHeartbeatTime(double seconds) override;
  double GetHeartbeatTime() override;
  bool SetCommandWaitTime(double totalSeconds, double perTrySeconds) override;
  void GetCommandWaitTime(double* totalSeconds, double* perTrySeconds) override;
  bool RegisterCallback(ICallbackEvent* sink) override;
  bool UnregisterCallback() override;
  bool IsUsingKernelDriver() override { return m_usingKernelDriver; }
  uint16_t GetLastError(bool clear) override;
  std::string GetAPIVersion() override { return kApiVersion; }
  uint32_t GetFrameBufferCount() override { return m_frameBufferCount; }
  std::string GetGevDriverVersion() override;
  std::string GetU3VDriverVersion() override;
  INodeInterface GetApiParametersNode(const std::string& name) override;
  INodeInterface GetApiRootParametersNode() override;
  void DeleteU3VDevice(IDevice* device) override;

  // IGvcpCommand.
  uint16_t GetNextRequestId() override;
  bool BuildCommandHeader(uint8_t* buffer, uint8_t flags, uint16_t command, uint16_t length,
                          uint16_t requestId) override;
  // The sender is compared with the destination the control sockets
  // remembered (any sender after a broadcast).
  bool CheckAcknowledge(const uint8_t* ack, std::size_t length, uint16_t expectedCode, uint16_t requestId,
                        uint32_t senderAddress, uint16_t senderPort) override;
  static std::string GetStatusName(const uint8_t* ack);

  // The API parameter registers.
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  // Discovery and the device list.
  bool SendDiscovery(uint8_t flags, uint16_t requestId);
  bool OnDiscoveryAck(const uint8_t* packet, std::size_t length);
  void CreateDevice(const CDeviceRecord& record);
  void RemoveU3VDevice(IDevice* device);

  // Force IP, adapters, host addresses, connect and disconnect.
  bool ForceIpAddress(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, int32_t* status,
                      double timeoutSeconds, uint8_t flags);
  bool ConnectDevice(CDevice* device);
  void DisconnectDevice(CDevice* device);
  std::vector<CAdapterRecord> GetAdapters();
  uint32_t GetAdapterMask(uint32_t address);
  void RecordDeviceAdapter(uint32_t deviceAddress, uint32_t hostAddress);
  uint32_t GetHostAddressForDevice(const CDevice* device);
  uint32_t IsValidIpMaskGw(const CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, bool skipNetworkCheck);
  void SendFirewallPacket(uint32_t deviceAddress, uint16_t port);
  void RegisterStreamSource(uint32_t deviceAddress, uint16_t devicePort, uint16_t hostPort);
  // Marks a device that stopped answering disconnected (runs on its
  // control channel's worker, never on the acknowledge worker).
  void OnDeviceLost(CDevice* device);
  std::vector<uint32_t> GetSocketMapEntry(uint32_t deviceAddress);

  // The command procedure and the acknowledge dispatch.
  void CompleteCommand(uint16_t requestId, int32_t result);
  void SetPendingCommand(int32_t code);
  int32_t GetPendingCommand();
  void HandleAcknowledge(const uint8_t* packet, std::size_t length, uint32_t senderAddress, uint16_t senderPort);
  // Acknowledges dropped because the datagram was shorter than its header
  // and payload, or longer than a GVCP message.
  uint64_t DroppedAcknowledges() const { return m_droppedAcknowledges; }

  // The API parameter node map.
  bool InvalidateApiNode(const std::string& name);
  bool IsAnyDeviceConnected();
  std::string GetPortListText(int kind);
  std::vector<uint16_t> GetStreamPorts();
  uint16_t GetMessagePort();
  std::string GetGenICamXmlFile();
  int32_t GetGenICamXmlLocation() { return m_genicamXmlLocation; }

  // Log records and the sink.
  bool Log(IDevice* sender, int32_t type, int32_t level, int32_t code, const std::string& message,
           const std::string& category = kCategory);
  void SetLastError(uint16_t code);
  // The registered sink, read under the API lock; called without it.
  ICallbackEvent* Sink();

  // Engine dispatch of a connection: the socket engine's local address for
  // streams, its stream ports, and the library's statistics of a device.
  void SetEngineHostAddress(uint32_t hostAddress);
  bool InitEngineChannels(uint32_t channelCount);
  uint64_t GetDeviceStatistic(CDevice* device, uint32_t address);
  void SetDeviceStatistic(CDevice* device, uint32_t address, uint32_t value);

  // Images and queues of a device, routed to the image engine of its kind
  // (ApiImages.cpp). GigE Vision devices are keyed by their IPv4 address.
  bool GetNextImage(CDevice* device, CFrameRecord** record, uint32_t channel);
  uint32_t GetPendingImagesCount(CDevice* device, uint32_t channel);
  bool HoldImage(CDevice* device, CFrameRecord* record);
  bool ReleaseImage(CDevice* device, CFrameRecord* record);
  bool IsBufferEmpty(CDevice* device, uint32_t channel);
  bool IsBufferFull(CDevice* device, uint32_t channel);
  bool InitImageQueue(CDevice* device, uint32_t channel, bool kernelBuffers);
  bool AddToUserImageQueue(CDevice* device, void* buffer, uint32_t size, uint32_t channel);
  bool ClearImageBuffer(CDevice* device);
  bool ResetImageQueue(CDevice* device);
  // Waits until the channel has a completed image (timeout 0: the command
  // wait time); woken by a 5 ms check while anybody waits.
  bool WaitForImage(CDevice* device, double timeoutSeconds, uint32_t channel);

  // USB3 Vision (U3VServices.cpp). Memory of a device whose device file is
  // open, under m_commandMutex, tried for its timeout (0: the command wait
  // time); lengths above one transfer are refused.
  bool ReadMemory(CDevice* device, uint64_t address, uint32_t length, void* buffer, bool flag, double timeoutSeconds);
  bool WriteMemory(CDevice* device, uint64_t address, uint32_t length, const void* data, bool flag,
                   double timeoutSeconds);
  // One driver memory transfer: direction 0 reads, 1 writes.
  bool U3VControlTransfer(U3VHandle handle, int32_t direction, bool flag, int32_t registerSpace, uint64_t address,
                          int32_t length, void* buffer, uint32_t bufferLength);
  // Writes the streaming control register (1 enables the stream, 0 disables it).
  bool SetU3VStreamEnable(CDevice* device, bool enable);
  // The device file's event thread reports a removed camera: its serial
  // number goes to the sink's message operation.
  bool OnU3VDeviceRemoved(CDevice* device);
  // Lists the cameras of the USB3 Vision driver: new ones are created with
  // a control handle, listed ones are marked seen.
  void EnumerateU3VDevices();

  CSocket* GetControlSockets() { return m_controlSockets.get(); }
  IImageEngine* GetImageEngine() { return m_imageEngine.get(); }
  const std::shared_ptr<CUdpSocketManager>& GetPortManager() const { return m_portManager; }

 private:
  // How the attempts of a command share its timeout.
  enum class Attempts {
    PerTry,    // ceil(timeout / per try) attempts of the per-try wait (the last one the rest)
    Single,    // one attempt of the whole timeout
    FullWait,  // ceil(timeout / per try) attempts, each of the whole timeout
  };
  // One procedure of the five commands: attempts of `send` until success.
  bool RunCommand(int32_t code, double timeoutSeconds, Attempts attempts,
                  const std::function<void(uint16_t requestId, int32_t waitMs)>& send);
  void ArmTimeoutTask(int32_t code, int32_t waitMs, uint16_t requestId);
  void OnCommandTimeout(uint16_t requestId);
  // Takes the pending command if it is `code` for `requestId`; false when
  // it was answered or timed out already.
  bool ConsumePending(int32_t code, uint16_t requestId, int32_t** forceIpStatus = nullptr);
  void StartupTask();
  void SetImageWaitTimer(bool on);
  void WakeImageWaiters();
  void ShutdownTask();
  void PostSerialNumberTask(CDevice* device, const std::string& serial);
  bool TransferMemory(CDevice* device, int32_t direction, uint64_t address, uint32_t length, void* buffer, bool flag,
                      double timeoutSeconds);
  // Images of a USB3 Vision device through the USB3 Vision engine.
  bool GetNextU3VImage(CDevice* device, CFrameRecord** record);
  bool ReturnU3VImage(CDevice* device, CFrameRecord* record, bool hold);
  void ControlReceiveTask();
  void MessageReceiveTask();
  void FirewallKeepAliveTask();
  void DiscoveryTask(uint8_t flags, uint16_t requestId, int32_t waitMs);
  void UnicastDiscoveryTask(uint32_t address, uint16_t requestId, int32_t waitMs);
  void ForceIpTask(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, int32_t* status, uint8_t flags,
                   uint16_t requestId, int32_t waitMs);
  void ConnectTask(CDevice* device, uint16_t requestId, int32_t waitMs);
  void DisconnectTask(CDevice* device, uint16_t requestId, int32_t waitMs);
  void OnConnectAcknowledge(CDevice* device, uint16_t requestId);
  void SendPrivilegeWrite(uint32_t deviceAddress, uint32_t value, uint16_t requestId, bool remember);
  CDevice* SingleDeviceAt(uint32_t address);
  std::vector<CDevice*> DevicesAt(uint32_t address);
  void LoadApiParameters(const std::string& resource);
  // Queues a task; a pool that has stopped (shutdown under way) drops it.
  template <class F>
  static void Post(ThreadPool& pool, F&& task) {
    try {
      pool.enqueue(std::forward<F>(task));
    } catch (const std::runtime_error&) {
    }
  }

  CTimeoutTimerPool m_timeoutTimers{3};
  std::mutex m_commandMutex;
  std::mutex m_completionMutex;
  std::unique_ptr<CGvcpContext> m_gvcpContext;
  std::unique_ptr<CTimer> m_imageWaitTimer;
  std::unique_ptr<CSocket> m_controlSockets;
  std::shared_ptr<CUdpSocket> m_messageSocket;
  std::mutex m_waitersMutex;
  std::mutex m_apiMutex;
  std::unique_ptr<CTimer> m_keepAliveTimer;
  std::mutex m_requestIdMutex;
  // The command wait times, read by control channels while another command
  // may hold m_commandMutex; taken alone and briefly.
  mutable std::mutex m_waitTimeMutex;
  mutable std::mutex m_deviceListMutex;
  std::condition_variable m_completionCondition;
  bool m_shutdownDone = false;
  bool m_shutdownQueued = false;
  std::condition_variable m_stateCondition;
  std::string m_genicamXmlFile;
  ThreadPool m_taskPool;
  ThreadPool m_messagePool;
  ThreadPool m_timeoutPool;
  std::vector<CDevice*> m_imageWaiters;
  std::vector<std::unique_ptr<CDevice>> m_devices;
  std::mutex m_socketMapMutex;
  std::map<uint32_t, std::vector<uint32_t>> m_socketMap;
  std::mutex m_pendingMutex;  // m_pendingCommand, m_requestId, m_forceIpStatus
  int32_t* m_forceIpStatus = nullptr;
  ICallbackEvent* m_sink = nullptr;
  std::unique_ptr<IImageEngine> m_imageEngine;
  std::unique_ptr<IU3VImageEngine> m_u3vEngine;
  std::unique_ptr<GenApi::CNodeMapRef> m_apiParameters;
  std::array<uint8_t, gvcp::kMaxMessageSize> m_sendBuffer{};
  std::array<uint8_t, gvcp::kMaxMessageSize> m_receiveBuffer{};
  double m_commandWaitTotal = 3.0;
  double m_commandWaitPerTry = 1.0;
  int64_t m_heartbeatMs = 1000;
  std::atomic<uint32_t> m_frameBufferCount{10};
  std::atomic<int32_t> m_genicamXmlLocation{0};
  int32_t m_pendingCommand = kPendingNone;
  int32_t m_completionResult = kCommandSuccess;
  uint16_t m_completedRequestId = 0;
  std::atomic<uint16_t> m_lastError{0};
  uint16_t m_requestId = 0;
  uint8_t m_portOptionByte = 0;
  bool m_usingKernelDriver = false;
  bool m_apiParametersLoaded = false;
  int32_t m_keepAlivePeriodMs = 30000;
  std::shared_ptr<CUdpSocketManager> m_portManager;
  bool m_ready = false;
  bool m_imageWaitHooked = false;  // the wake check is in m_imageWaitTimer (under m_waitersMutex)
  std::exception_ptr m_startupError;
  uint16_t m_requestCounter = 0;
  std::atomic<uint64_t> m_droppedAcknowledges{0};
};

}  // namespace tsx

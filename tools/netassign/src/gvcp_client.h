#pragma once
// netassign's GVCP client: broadcast discovery on every host adapter, force
// IP by MAC address, control channel privilege with heartbeats, single
// register reads and writes.
//
// One command is in flight at a time: the caller's thread builds it, sends
// it and waits; the socket set's receive threads match the acknowledge and
// wake the caller. Failures come back as false; the client prints nothing.
//
// Lock order: the command serialiser (callers only, outermost); the receive
// mutex; the command mutex, then the device-list mutex; the host-interface
// map's lock; the request-id mutex (innermost).
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gvcp_device.h"
#include "gvcp_protocol.h"
#include "host_adapters.h"
#include "socket_set.h"

namespace netassign {

enum class PendingCommand : std::int32_t {
  kNone = 0,
  kDiscovery = 1,
  kForceIp = 3,
  kConnect = 4,
  kDisconnect = 5,
  kWriteRegister = 7,
  kReadRegister = 8,
};

enum CommandResult : std::int32_t {
  kResultSuccess = 0,
  kResultError = 1,     // an error acknowledge, or not answered yet
  kResultNoAnswer = 2,
};

class GvcpClient {
 public:
  GvcpClient();
  ~GvcpClient();
  GvcpClient(const GvcpClient&) = delete;
  GvcpClient& operator=(const GvcpClient&) = delete;

  // Opens the sockets (and sends the firewall datagrams), starts receiving
  // and the heartbeat. The period is at least 1000 ms.
  bool Start(std::uint32_t heartbeatPeriodMs);
  void Stop();

  // Deletes every record, broadcasts DISCOVERY_CMD and listens for two
  // seconds. False when the host has no adapter socket.
  bool Discover(std::uint8_t flags);
  std::vector<GvcpDevice*> GetDevices() const;
  GvcpDevice* FindDeviceByMac(std::uint64_t mac) const;
  GvcpDevice* FindDeviceByIp(std::uint32_t ip) const;  // the last record with that address

  // FORCEIP_CMD by broadcast; waits up to one second from the send. The
  // time-out argument is accepted for the callers' sake and not used.
  bool ForceIp(GvcpDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, std::uint8_t flags,
               double timeoutS = 5.0);
  bool Connect(GvcpDevice* device);
  void Disconnect(GvcpDevice* device);
  bool ReadRegister(GvcpDevice* device, std::uint32_t address, std::uint32_t& value, std::int32_t* status,
                    double timeoutS, std::uint8_t flags, bool acceptError);
  bool WriteRegister(GvcpDevice* device, std::uint32_t address, std::uint32_t value, std::int32_t* status,
                     double timeoutS, std::uint8_t flags);

  // The host address on which `device` was heard that lies in its subnet,
  // judged with that interface's mask or the camera's; 0 when none.
  std::uint32_t FindHostInterface(const GvcpDevice* device, bool useHostMask) const;
  static const char* GetStatusName(std::uint16_t status) { return gvcp::StatusName(status); }
  static std::vector<NetworkInterfaceInfo> GetNetworkInterfaces() { return netassign::GetNetworkInterfaces(); }
  static std::uint32_t GetInterfaceMask(std::uint32_t address) { return netassign::GetInterfaceMask(address); }

  // The text the client composes for the last error acknowledge
  // ("Connecting to device failed. Status = GEV_STATUS_ACCESS_DENIED").
  std::string LastErrorText() const;
  std::uint32_t HeartbeatPeriodMs() const { return heartbeatPeriodMs_; }

 private:
  void OnDatagrams();
  void HandleAck(const std::uint8_t* data, std::size_t size, std::uint32_t sender, std::uint16_t senderPort,
                 std::uint32_t local);
  void AddOrUpdateDevice(const std::uint8_t* ack, std::uint32_t hostAddress);
  void RecordHostInterface(std::uint32_t camera, std::uint32_t host);
  void HeartbeatLoop();
  void HeartbeatTick();
  std::uint16_t GetNextRequestId();
  void ClearDevices();
  // Builds the header in the command buffer and sends it (command mutex held).
  void SendCommand(std::uint8_t flags, std::uint16_t code, std::size_t size, std::uint32_t to);
  bool WaitForAnswer(std::unique_lock<std::mutex>& hold, double timeoutS);
  void NoteError(const char* operation, std::uint16_t status);

  std::array<std::uint8_t, gvcp::kMaxDatagram> commandBuffer_{};
  std::array<std::uint8_t, gvcp::kMaxDatagram> receiveBuffer_{};
  std::uint16_t requestIdCounter_ = 0;
  std::atomic<std::uint16_t> requestIdInFlight_{0};
  std::int32_t result_ = kResultSuccess;
  std::uint16_t registerCount_ = 0;
  std::uint32_t* valueSlot_ = nullptr;
  std::int32_t* statusSlot_ = nullptr;
  std::unique_ptr<tsx::CSocket> sockets_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> hostInterfaces_;
  mutable std::mutex hostInterfacesLock_;
  std::vector<std::unique_ptr<GvcpDevice>> devices_;
  std::atomic<PendingCommand> pending_{PendingCommand::kNone};
  std::mutex requestIdLock_;
  mutable std::mutex deviceListLock_;
  std::mutex commandSerial_;  // one command at a time, for its whole length
  std::mutex commandLock_;    // command state; released while a command waits
  std::condition_variable commandDone_;
  bool commandComplete_ = false;
  std::uint32_t heartbeatPeriodMs_ = 1000;
  const std::int32_t heartbeatBudget_ = 3;
  std::chrono::steady_clock::time_point lastHeartbeat_{};
  bool firstTickDone_ = false;
  std::atomic<bool> heartbeatRunning_{false};
  std::thread heartbeatThread_;
  std::mutex heartbeatLock_;
  std::condition_variable heartbeatWake_;
  bool heartbeatForce_ = true;
  std::mutex receiveLock_;
  mutable std::mutex errorLock_;
  std::string lastError_;
};

}  // namespace netassign

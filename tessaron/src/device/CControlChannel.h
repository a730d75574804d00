#pragma once
// The GVCP command path of one GigE Vision device: register and memory
// commands built in the channel's own buffer, sent through the camera API's
// control sockets, matched with their acknowledges, retried within a time
// budget; and the heartbeat that keeps the device's control privilege.
//
// Threads: callers run the six operations (one at a time per channel, under
// the command mutex); the camera API's acknowledge worker calls
// HandleAcknowledge; the timeout timers call OnCommandTimeout; the
// channel's worker arms timeouts and handles the loss of the device; the
// heartbeat timer's thread sends heartbeats.
// Lock order: m_commandMutex, then m_ackMutex, then m_requestIdMutex (briefly).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gvcp/CTimeoutTimerPool.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "threading/CTimer.h"
#include "threading/ThreadPool.h"

namespace tsx {

class CTessaronAPI;
class CDevice;

class CControlChannel {
 public:
  // Pending command kinds.
  enum PendingKind : int32_t {
    kNone = 0,
    kWriteRegister = 7,
    kReadRegister = 8,
    kWriteRegisters = 9,
    kReadRegisters = 10,
    kWriteMemory = 11,
    kReadMemory = 12,
  };
  // Outcome of one try.
  enum Completion : int32_t { kSucceeded = 0, kFailed = 1, kTimedOut = 2 };

  CControlChannel(CTessaronAPI* api, CDevice* device);
  ~CControlChannel();
  CControlChannel(const CControlChannel&) = delete;
  CControlChannel& operator=(const CControlChannel&) = delete;

  // Each returns true when the device acknowledged with status 0 (writes
  // without `ack`: once sent). `status` (may be null) receives the device's
  // status, 0x8002 for a request that does not fit one datagram, 0xFFFF for
  // a read acknowledged without the values asked for (a failed memory read
  // always) and for a write of several registers that stopped short; a
  // timed-out command leaves it as it was. `timeout` in seconds, 0: the
  // camera API's command wait time; a negative or non-finite timeout is
  // refused.
  bool ReadRegister(uint32_t address, uint32_t* value, int32_t* status, double timeout, bool ack);
  bool WriteRegister(uint32_t address, uint32_t value, int32_t* status, double timeout, bool ack);
  bool ReadRegisters(uint16_t count, const uint32_t* addresses, uint32_t* values, uint16_t* unused, int32_t* status,
                     double timeout, bool ack);
  bool WriteRegisters(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* written,
                      int32_t* status, double timeout, bool ack);
  // `count` in bytes, a multiple of 4 (else false at once, status untouched).
  bool ReadMemory(uint32_t address, uint16_t count, void* data, int32_t* status, double timeout, bool ack);
  bool WriteMemory(uint32_t address, uint16_t count, const void* data, int32_t* status, double timeout, bool ack);

  // An acknowledge from the device; completes the pending command when it
  // answers it.
  void HandleAcknowledge(const uint8_t* ack, std::size_t length);
  void OnCommandTimeout(uint16_t requestId);
  uint16_t NextRequestId();

  // Starts (or restarts) the heartbeat with a period in milliseconds.
  void StartHeartbeat(uint32_t periodMs);
  // Stops and deletes the heartbeat timer; never call it from the heartbeat's own thread.
  void StopHeartbeat();
  bool IsHeartbeatRunning() const;
  // The status word of the last acknowledge that answered a command.
  uint16_t LastDeviceStatus();
  uint32_t GetHeartbeatPeriod() const { return m_heartbeatPeriod; }
  // The heartbeat timer's callback: one beat per period at most.
  void SendHeartbeat();

  // Runs a task on the channel's worker; false once the channel stopped.
  bool Post(std::function<void()> task);
  // Ends the worker, the timeouts and the heartbeat; nothing runs on the
  // channel's threads afterwards. The destructor does it too.
  void Stop();

 private:
  // Ends the outstanding command as timed out, dropping its output
  // pointers. Called with m_ackMutex held.
  void EndPendingAsTimedOut();
  struct Request {
    PendingKind kind = kNone;
    uint32_t address = 0;
    uint16_t count = 0;  // registers, or bytes for memory
    const uint32_t* addresses = nullptr;
    const uint32_t* inValues = nullptr;
    const uint8_t* inData = nullptr;
    uint32_t singleValue = 0;
    void* out = nullptr;  // value(s) or data
    uint16_t* written = nullptr;
    int32_t* status = nullptr;
    bool ack = true;
  };
  bool Run(Request& request, double timeout, bool refreshWaitTimes);
  // Builds the command of a request in m_commandBuffer; its size.
  std::size_t BuildCommand(const Request& request, uint16_t requestId);
  void LogFailure(PendingKind kind, uint16_t deviceStatus);
  bool SendDatagram(const uint8_t* data, std::size_t size, bool remember);

  CTessaronAPI* m_api;
  CDevice* m_device;
  std::array<uint8_t, gvcp::kMaxMessageSize> m_commandBuffer{};
  std::mutex m_commandMutex;
  std::mutex m_ackMutex;
  std::condition_variable m_ackCondition;
  ThreadPool m_pool;
  CTimeoutTimerPool m_timeoutTimers{3};
  std::mutex m_requestIdMutex;
  uint16_t m_requestCounter = 0;
  // Guarded by m_ackMutex: the one outstanding command.
  uint16_t m_pendingRequestId = 0;
  double m_totalWait = 3.0;
  double m_perTryWait = 1.0;
  uint16_t m_pendingCount = 0;
  int32_t* m_statusOut = nullptr;
  void* m_valueOut = nullptr;
  uint16_t* m_writtenOut = nullptr;
  int32_t m_completion = kSucceeded;
  bool m_completed = false;
  PendingKind m_pendingKind = kNone;
  uint16_t m_lastDeviceStatus = 0;
  // The heartbeat.
  mutable std::mutex m_heartbeatMutex;  // the timer's lifetime
  std::unique_ptr<CTimer> m_heartbeatTimer;
  std::atomic<uint32_t> m_heartbeatPeriod{1000};
  std::atomic<bool> m_stopped{false};
};

}  // namespace tsx

// The GVCP command procedure of the camera API and the dispatch of the
// acknowledges that arrive on the control sockets.
#include <cmath>
#include <cstring>

#include "api/CTessaronAPI.h"

namespace tsx {

using namespace gvcp;

uint16_t CTessaronAPI::GetNextRequestId() {
  std::lock_guard<std::mutex> lock(m_requestIdMutex);
  if (++m_requestCounter == 0) ++m_requestCounter;
  return m_requestCounter;
}

bool CTessaronAPI::BuildCommandHeader(uint8_t* buffer, uint8_t flags, uint16_t command, uint16_t length,
                                      uint16_t requestId) {
  StoreMessage(buffer, MakeCommandHeader(flags, Command(command), length, requestId));
  return true;
}

bool CTessaronAPI::CheckAcknowledge(const uint8_t* ack, std::size_t length, uint16_t expectedCode, uint16_t requestId,
                                    uint32_t senderAddress, uint16_t senderPort) {
  if (length < sizeof(AckHeader)) return false;
  const auto h = LoadMessage<AckHeader>(ack);
  if (h.acknowledge.get() != expectedCode || h.ackId.get() != requestId) return false;
  // The sender must be whom the command went to, unless it was a broadcast.
  const uint32_t expectedAddress = m_controlSockets ? m_controlSockets->GetRememberedAddress().Ipv4() : 0;
  const uint16_t expectedPort = m_controlSockets ? m_controlSockets->GetRememberedPort() : 0;
  if (expectedAddress != 0 && expectedAddress != kLimitedBroadcast && senderAddress != expectedAddress) return false;
  return expectedPort == 0 || senderPort == expectedPort;
}

std::string CTessaronAPI::GetStatusName(const uint8_t* ack) { return StatusName(LoadBe16(ack)); }

void CTessaronAPI::CompleteCommand(uint16_t requestId, int32_t result) {
  {
    std::lock_guard<std::mutex> lock(m_completionMutex);
    m_completionResult = result;
    m_completedRequestId = requestId;
  }
  m_completionCondition.notify_all();
}

void CTessaronAPI::SetPendingCommand(int32_t code) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_pendingCommand = code;
}

int32_t CTessaronAPI::GetPendingCommand() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  return m_pendingCommand;
}

bool CTessaronAPI::ConsumePending(int32_t code, uint16_t requestId, int32_t** forceIpStatus) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  if (m_pendingCommand != code || m_requestId != requestId) return false;
  m_pendingCommand = kPendingNone;
  if (forceIpStatus) *forceIpStatus = m_forceIpStatus;
  m_forceIpStatus = nullptr;
  return true;
}

bool CTessaronAPI::RunCommand(int32_t code, double timeoutSeconds, Attempts attempts,
                              const std::function<void(uint16_t, int32_t)>& send) {
  std::lock_guard<std::mutex> command(m_commandMutex);
  std::unique_lock<std::mutex> completion(m_completionMutex);
  double perTry, total;
  GetCommandWaitTime(&total, &perTry);
  double timeout = timeoutSeconds > 0 ? timeoutSeconds : total;
  if (!std::isfinite(timeout)) timeout = total;
  const int tries = attempts == Attempts::Single ? 1 : std::max(1, int(std::ceil(timeout / perTry)));
  double remaining = timeout;
  int32_t result = kCommandTimeout;
  uint16_t requestId = 0;
  for (int attempt = 0; attempt < tries; ++attempt) {
    requestId = GetNextRequestId();
    const double wait = attempts != Attempts::PerTry ? timeout : (remaining - perTry < 0 ? remaining : perTry);
    remaining -= perTry;
    const int32_t waitMs = int32_t(std::max(0.0, wait) * 1000);
    // The pending command and its id are in place before anything is sent,
    // so an acknowledge that comes at once is taken.
    {
      std::lock_guard<std::mutex> pending(m_pendingMutex);
      m_requestId = requestId;
      m_pendingCommand = waitMs > 0 ? code : kPendingNone;
    }
    try {
      Post(m_taskPool, [send, requestId, waitMs] { send(requestId, waitMs); });
      if (waitMs > 0) m_timeoutPool.enqueue([this, code, waitMs, requestId] { ArmTimeoutTask(code, waitMs, requestId); });
    } catch (const std::runtime_error&) {
      SetPendingCommand(kPendingNone);
      return false;
    }
    m_completionCondition.wait(completion, [&] { return m_completedRequestId == requestId; });
    result = m_completionResult;
    if (result == kCommandSuccess) break;
  }
  m_timeoutTimers.Cancel(requestId);
  return result == kCommandSuccess;
}

void CTessaronAPI::ArmTimeoutTask(int32_t, int32_t waitMs, uint16_t requestId) {
  if (waitMs != 0) m_timeoutTimers.Arm(requestId, waitMs);
}

void CTessaronAPI::OnCommandTimeout(uint16_t requestId) {
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (requestId != m_requestId || m_pendingCommand == kPendingNone) return;
    m_forceIpStatus = nullptr;
    m_pendingCommand = kPendingNone;
  }
  CompleteCommand(requestId, kCommandTimeout);
}

void CTessaronAPI::ControlReceiveTask() {
  if (!m_controlSockets) return;
  std::vector<uint8_t> oversize;
  while (m_controlSockets->HasPendingData()) {
    const std::size_t size = m_controlSockets->GetPendingSize();
    CAddress sender, local;
    uint16_t port = 0;
    if (size > kMaxMessageSize) {
      // No GVCP message is that long: read it out and drop it.
      oversize.resize(size);
      m_controlSockets->Receive(oversize.data(), oversize.size(), sender, &local, port);
      ++m_droppedAcknowledges;
      continue;
    }
    const std::size_t n = m_controlSockets->Receive(m_receiveBuffer.data(), m_receiveBuffer.size(), sender, &local, port);
    if (n == 0 || !sender.IsIpv4() || !local.IsIpv4()) continue;
    RecordDeviceAdapter(sender.Ipv4(), local.Ipv4());
    HandleAcknowledge(m_receiveBuffer.data(), n, sender.Ipv4(), port);
  }
}

void CTessaronAPI::HandleAcknowledge(const uint8_t* packet, std::size_t length, uint32_t senderAddress,
                                     uint16_t senderPort) {
  if (CDevice* device = SingleDeviceAt(senderAddress)) device->OnAcknowledge(packet, length);

  int32_t pending;
  uint16_t requestId;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pending = m_pendingCommand;
    requestId = m_requestId;
  }
  Command expected;
  switch (pending) {
    case kPendingBroadcastDiscovery:
    case kPendingUnicastDiscovery: expected = Command::DiscoveryAck; break;
    case kPendingForceIp: expected = Command::ForceIpAck; break;
    case kPendingConnect:
    case kPendingDisconnect: expected = Command::WriteRegAck; break;
    default: return;
  }
  if (!CheckAcknowledge(packet, length, uint16_t(expected), requestId, senderAddress, senderPort)) return;
  // Only an acknowledge that holds its whole header and payload is used.
  const auto header = LoadMessage<AckHeader>(packet);
  const std::size_t needed = expected == Command::DiscoveryAck ? sizeof(DiscoveryAck) : sizeof(AckHeader) + header.length.get();
  if (length < needed) {
    ++m_droppedAcknowledges;
    return;
  }
  const uint16_t status = header.status.get();

  switch (pending) {
    case kPendingBroadcastDiscovery:
      OnDiscoveryAck(packet, length);
      break;
    case kPendingUnicastDiscovery:
      if (!ConsumePending(pending, requestId)) return;
      OnDiscoveryAck(packet, length);
      CompleteCommand(requestId, kCommandSuccess);
      break;
    case kPendingForceIp: {
      int32_t* statusOut = nullptr;
      if (!ConsumePending(pending, requestId, &statusOut)) return;
      if (statusOut) *statusOut = status;
      if (status == status::kSuccess) {
        CompleteCommand(requestId, kCommandSuccess);
      } else {
        if (CDevice* device = SingleDeviceAt(senderAddress))
          Log(device, kLogTypeApi, kLogError, 0, "Forcing IP address to device failed. Status = " + GetStatusName(packet));
        CompleteCommand(requestId, kCommandFailure);
      }
      break;
    }
    case kPendingConnect: {
      if (!ConsumePending(pending, requestId)) return;
      CDevice* device = SingleDeviceAt(senderAddress);
      if (!device || status != status::kSuccess) {
        Log(device, kLogTypeApi, kLogError, 0, "Connecting to device failed. Status = " + GetStatusName(packet));
        CompleteCommand(requestId, kCommandFailure);
      } else {
        OnConnectAcknowledge(device, requestId);
      }
      break;
    }
    case kPendingDisconnect: {
      if (!ConsumePending(pending, requestId)) return;
      if (CDevice* device = SingleDeviceAt(senderAddress)) {
        if (device->IsConnected()) {
          if (m_imageEngine) m_imageEngine->DeleteChannel(device->GetIpAddress());
          device->SetConnected(false);
          if (ICallbackEvent* sink = Sink()) sink->OnDeviceDisconnected(device);
        } else {
          device->SetConnected(false);
        }
      }
      CompleteCommand(requestId, kCommandSuccess);
      break;
    }
  }
}

}  // namespace tsx

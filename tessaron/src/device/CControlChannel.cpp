/*
 * Turns register and memory calls into GVCP datagrams and blocks the caller until the device
 * answers or the time budget runs out. The six operations check their arguments and fill a
 * Request; Run then sends it, once per try, and sleeps on m_ackCondition. HandleAcknowledge,
 * OnCommandTimeout or Stop ends the try from another thread through the single pending slot
 * guarded by m_ackMutex. Heartbeats bypass that slot and share just the request counter and
 * SendDatagram with the commands. A lost device is handed to the worker pool, whether a heartbeat
 * step or a watched write reveals it.
 */
#include "device/CControlChannel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {

using namespace gvcp;

namespace {

constexpr const char* kCommandCategory = "TessaronApiCmd";

// Run uses this to decide whether a command may finish without an answer: a write sent with `ack`
// false may, a read must wait because the answer carries its values.
bool IsWrite(CControlChannel::PendingKind kind) {
  return kind == CControlChannel::kWriteRegister || kind == CControlChannel::kWriteRegisters ||
         kind == CControlChannel::kWriteMemory;
}

// Single and multiple register commands share one acknowledge code, so the code alone cannot tell
// which command was answered; HandleAcknowledge compares the request id as well.
Command ExpectedAck(CControlChannel::PendingKind kind) {
  switch (kind) {
    case CControlChannel::kWriteRegister:
    case CControlChannel::kWriteRegisters: return Command::WriteRegAck;
    case CControlChannel::kReadRegister:
    case CControlChannel::kReadRegisters: return Command::ReadRegAck;
    case CControlChannel::kWriteMemory: return Command::WriteMemAck;
    case CControlChannel::kReadMemory: return Command::ReadMemAck;
    default: return Command(0);
  }
}

// Whether the request fits one datagram (and asks for something).
bool Fits(CControlChannel::PendingKind kind, uint16_t count) {
  // BuildCommand copies `count` entries into a fixed buffer without checking, so this test has to
  // pass first. A count of 0 is refused here too, which is how empty requests end.
  switch (kind) {
    case CControlChannel::kReadRegisters: return count >= 1 && count <= kMaxReadRegCount;
    case CControlChannel::kWriteRegisters: return count >= 1 && count <= kMaxWriteRegCount;
    case CControlChannel::kReadMemory:
    case CControlChannel::kWriteMemory: return count >= 4 && count <= kMaxMemoryCount;
    default: return true;
  }
}

}  // namespace

CControlChannel::CControlChannel(CTessaronAPI* api, CDevice* device) : m_api(api), m_device(device) {
  m_timeoutTimers.AddCallback([this](uint16_t requestId) { OnCommandTimeout(requestId); });
  m_pool.Start();
}

CControlChannel::~CControlChannel() { Stop(); }

// The order matters. The flag goes first, so that Run stops retrying and StartHeartbeat refuses a
// new timer; the heartbeat ends before the pool because a beat may post to it. A second call finds
// no timer and no pending command, so the destructor may follow an explicit Stop.
void CControlChannel::Stop() {
  m_stopped = true;
  StopHeartbeat();
  m_pool.Stop();
  m_pool.Join();
  m_timeoutTimers.Shutdown();
  // A command still waiting has no timer left to end it.
  {
    std::lock_guard<std::mutex> lock(m_ackMutex);
    if (m_pendingKind != kNone) EndPendingAsTimedOut();
  }
  m_ackCondition.notify_all();
}

// A runtime_error from enqueue is turned into false, and the caller then has to accept that the
// task does not run.
bool CControlChannel::Post(std::function<void()> task) {
  try {
    m_pool.enqueue(std::move(task));
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

uint16_t CControlChannel::NextRequestId() {
  std::lock_guard<std::mutex> lock(m_requestIdMutex);
  // The counter wraps from 65535 to 0 and is bumped again to 1, since GVCP does not allow request
  // id 0. Commands and heartbeats draw from the same counter, so neighbouring datagrams never
  // carry the same id.
  if (++m_requestCounter == 0) ++m_requestCounter;
  return m_requestCounter;
}

bool CControlChannel::ReadRegister(uint32_t address, uint32_t* value, int32_t* status, double timeout, bool ack) {
  if (!value) return false;
  Request r;
  r.kind = kReadRegister;
  r.address = address;
  r.count = 1;
  r.out = value;
  r.status = status;
  r.ack = ack;
  return Run(r, timeout, true);
}

bool CControlChannel::WriteRegister(uint32_t address, uint32_t value, int32_t* status, double timeout, bool ack) {
  Request r;
  r.kind = kWriteRegister;
  r.address = address;
  r.singleValue = value;
  r.count = 1;
  r.status = status;
  r.ack = ack;
  return Run(r, timeout, true);
}

bool CControlChannel::ReadRegisters(uint16_t count, const uint32_t* addresses, uint32_t* values, uint16_t*,
                                    int32_t* status, double timeout, bool ack) {
  // A count of 0 passes even with null arrays; Run then refuses it through Fits and reports
  // kInvalidParameter in `status`.
  if (count && (!addresses || !values)) return false;
  Request r;
  r.kind = kReadRegisters;
  r.count = count;
  r.addresses = addresses;
  r.out = values;
  r.status = status;
  r.ack = ack;
  // False keeps the wait times that an earlier refreshing call stored, or the initial 3.0 s in
  // total and 1.0 s per try if there was none.
  return Run(r, timeout, false);
}

bool CControlChannel::WriteRegisters(uint16_t count, const uint32_t* addresses, const uint32_t* values,
                                     uint16_t* written, int32_t* status, double timeout, bool ack) {
  if (count && (!addresses || !values)) return false;
  Request r;
  r.kind = kWriteRegisters;
  r.count = count;
  r.addresses = addresses;
  r.inValues = values;
  r.written = written;
  r.status = status;
  r.ack = ack;
  return Run(r, timeout, true);
}

bool CControlChannel::ReadMemory(uint32_t address, uint16_t count, void* data, int32_t* status, double timeout,
                                 bool ack) {
  // A count of 6 is refused here without touching `status`, while 0 passes this line and is
  // refused in Run with a status.
  if (count % 4 || (count && !data)) return false;
  Request r;
  r.kind = kReadMemory;
  r.address = address;
  r.count = count;
  r.out = data;
  r.status = status;
  r.ack = ack;
  return Run(r, timeout, false);
}

bool CControlChannel::WriteMemory(uint32_t address, uint16_t count, const void* data, int32_t* status,
                                  double timeout, bool ack) {
  if (count % 4 || (count && !data)) return false;
  Request r;
  r.kind = kWriteMemory;
  r.address = address;
  r.count = count;
  // Only the pointer is stored. That is enough because Run returns after the last try, while the
  // caller's buffer still exists.
  r.inData = static_cast<const uint8_t*>(data);
  r.status = status;
  r.ack = ack;
  return Run(r, timeout, false);
}

std::size_t CControlChannel::BuildCommand(const Request& r, uint16_t requestId) {
  uint8_t* b = m_commandBuffer.data();
  const uint8_t flags = r.ack ? kFlagAckRequired : 0;
  uint8_t* p = b + sizeof(CommandHeader);
  std::size_t payload = 0;
  Command command = Command::ReadReg;
  switch (r.kind) {
    case kReadRegister:
      StoreBe32(p, r.address);
      payload = 4;
      break;
    case kWriteRegister:
      command = Command::WriteReg;
      StoreBe32(p, r.address);
      StoreBe32(p + 4, r.singleValue);
      payload = 8;
      break;
    case kReadRegisters:
      for (uint16_t i = 0; i < r.count; ++i) StoreBe32(p + 4 * i, r.addresses[i]);
      payload = 4u * r.count;
      break;
    case kWriteRegisters:
      command = Command::WriteReg;
      // Address and value alternate in 8-byte pairs: entry 2 puts its address at payload offset 16
      // and its value at 20, and three entries give a payload of 24 bytes.
      for (uint16_t i = 0; i < r.count; ++i) {
        StoreBe32(p + 8 * i, r.addresses[i]);
        StoreBe32(p + 8 * i + 4, r.inValues[i]);
      }
      payload = 8u * r.count;
      break;
    case kReadMemory: {
      command = Command::ReadMem;
      ReadMemCommand m{};
      m.address.set(r.address);
      m.count.set(r.count);
      StoreMessage(b, m);
      payload = sizeof m - sizeof(CommandHeader);
      break;
    }
    case kWriteMemory:
      command = Command::WriteMem;
      StoreBe32(p, r.address);
      std::memcpy(p + 4, r.inData, r.count);
      payload = 4u + r.count;
      break;
    default:
      return 0;
  }
  // The header comes last because the payload size is known only now, and because the
  // ReadMemCommand stored above covers the header bytes with zeros.
  StoreMessage(b, MakeCommandHeader(flags, command, uint16_t(payload), requestId));
  return sizeof(CommandHeader) + payload;
}

bool CControlChannel::SendDatagram(const uint8_t* data, std::size_t size, bool remember) {
  CSocket* sockets = m_api->GetControlSockets();
  if (!sockets) return false;
  try {
    // The address is asked for on every send, so a changed IP takes effect with the next datagram.
    // A short send counts as a failure, just as an exception does.
    return sockets->SendTo(data, size, CAddress::FromIpv4(m_device->GetIpAddress()), kGvcpPort, remember) == size;
  } catch (const std::exception&) {
    return false;
  }
}

bool CControlChannel::Run(Request& r, double timeout, bool refreshWaitTimes) {
  // Held over all tries, this keeps a second caller away from m_commandBuffer and the pending slot
  // until the current command has ended.
  std::lock_guard<std::mutex> command(m_commandMutex);
  if (refreshWaitTimes) m_api->GetCommandWaitTime(&m_totalWait, &m_perTryWait);
  if (!std::isfinite(timeout) || timeout < 0) return false;

  // The lock is released only inside wait_for, so an answer or timeout that comes in during
  // sending is handled once the wait has begun. CDevice calls below take m_deviceMutex while this
  // lock is held; code holding m_deviceMutex must therefore not enter the channel.
  std::unique_lock<std::mutex> lock(m_ackMutex);
  const double perTry = m_perTryWait > 0 ? m_perTryWait : m_totalWait;
  double remaining = timeout > 0 ? timeout : m_totalWait;
  // With 1.0 s per try, a timeout of 2.5 s gives ceil(2.5) = 3 tries, which wait 1000, 1000 and
  // 500 ms as `remaining` shrinks.
  int tries = perTry > 0 ? std::max(1, int(std::ceil(remaining / perTry))) : 1;
  // A restart is one 32-bit write, by WRITEREG or (on devices that prefer it) WRITEMEM.
  const bool singleWrite = r.kind == kWriteRegister || (r.kind == kWriteMemory && r.count == 4);
  if (singleWrite && m_device->IsResetPending()) m_device->SetWatchedRegister(r.address);

  int32_t outcome = kTimedOut;
  for (;;) {
    // Every try gets a new id, so a late answer to an earlier try no longer matches and is
    // dropped.
    const uint16_t requestId = NextRequestId();
    m_pendingRequestId = requestId;
    const auto waitMs = int32_t(std::min(remaining, perTry) * 1000.0);
    // Less than a whole millisecond counts as no time at all: a timeout of 0.0005 s ends as timed
    // out without sending anything.
    if (waitMs <= 0) {
      m_pendingKind = kNone;
      outcome = kTimedOut;
    } else if (!Fits(r.kind, r.count)) {
      m_pendingKind = kNone;
      outcome = kFailed;
      if (r.status) *r.status = status::kInvalidParameter;
    } else {
      m_statusOut = r.status;
      m_valueOut = r.out;
      m_writtenOut = r.written;
      m_pendingCount = r.count;
      m_pendingKind = r.kind;
      m_completed = false;
      const std::size_t size = BuildCommand(r, requestId);
      // The id is recorded before sending, and again on each retry, so that HandleAcknowledge can
      // recognise the answer to exactly this write.
      if (singleWrite && r.address == m_device->GetWatchedRegister())
        m_device->SetWatchedWriteResult(true, requestId);
      const bool awaited = r.ack || !IsWrite(r.kind);
      // The timeout runs before the datagram leaves, so that no answer can
      // be missed, and is cancelled as soon as the try ends.
      if (awaited) m_timeoutTimers.Arm(requestId, waitMs);
      if (!SendDatagram(m_commandBuffer.data(), size, true)) {
        m_pendingKind = kNone;
        m_statusOut = nullptr;
        m_valueOut = nullptr;
        m_writtenOut = nullptr;
        outcome = kFailed;
      } else if (!awaited) {
        if (r.status) *r.status = 0;
        m_pendingKind = kNone;
        m_statusOut = nullptr;
        outcome = kSucceeded;
      } else {
        // The timer ends the wait; the bound only guards against a timer
        // that can no longer fire.
        const auto bound = std::chrono::milliseconds(2 * int64_t(waitMs) + 1000);
        if (!m_ackCondition.wait_for(lock, bound, [&] { return m_completed; })) {
          EndPendingAsTimedOut();
        }
        outcome = m_completion;
      }
      if (awaited) m_timeoutTimers.Cancel(requestId);
    }
    if (outcome == kSucceeded || --tries <= 0 || m_stopped) break;
    // Without a connection another try is pointless, so the rest of the time budget is given up.
    if (!m_device->IsConnected()) break;
    remaining -= perTry;
  }
  return outcome == kSucceeded;
}

void CControlChannel::HandleAcknowledge(const uint8_t* ack, std::size_t length) {
  if (length < sizeof(AckHeader)) return;
  const auto header = LoadMessage<AckHeader>(ack);
  const uint16_t deviceStatus = header.status.get();
  const std::size_t fieldLength = header.length.get();
  const uint8_t* payload = ack + sizeof(AckHeader);
  const std::size_t available = length - sizeof(AckHeader);
  // The payload the length field announces, as far as the datagram holds it.
  const std::size_t carried = std::min(fieldLength, available);

  // The outcome of the pending command if this answers it; with `take` the
  // outputs are written too. Called under m_ackMutex.
  const auto evaluate = [&](bool take, PendingKind& kind) -> int32_t {
    // Minus one means "not ours" and cannot clash with a real outcome, because a device status is
    // 16 bits wide and so never negative. Heartbeat answers end here, as their ids are never
    // stored in m_pendingRequestId.
    kind = m_pendingKind;
    if (kind == kNone || header.acknowledge.get() != uint16_t(ExpectedAck(kind)) ||
        header.ackId.get() != m_pendingRequestId)
      return -1;
    // A read that does not bring back what was asked for, and a write of
    // several registers that stopped short, end as a plain error; the
    // device's own status is in the log and in LastDeviceStatus().
    switch (kind) {
      case kWriteRegister:
      case kWriteMemory:
        return deviceStatus;
      case kReadRegister:
        // Both lengths count: a field length of 8 announces two registers and is refused, and so
        // is a datagram cut off before its four value bytes.
        if (fieldLength / 4 != 1 || carried < 4) return status::kError;
        if (deviceStatus != status::kSuccess) return deviceStatus;
        if (take) *static_cast<uint32_t*>(m_valueOut) = LoadBe32(payload);
        return status::kSuccess;
      case kWriteRegisters: {
        // The acknowledge holds the index in its second 16-bit word. For three registers, an index
        // of 2 yields kError, while 3 passes the device status on; `written` receives the index
        // either way.
        const uint16_t index = carried >= 4 ? LoadBe16(payload + 2) : 0;
        if (take && m_writtenOut) *m_writtenOut = index;
        return index != m_pendingCount ? status::kError : deviceStatus;
      }
      case kReadRegisters:
        if (fieldLength / 4 != m_pendingCount || carried < 4u * m_pendingCount) return status::kError;
        if (deviceStatus != status::kSuccess) return deviceStatus;
        if (take)
          for (uint16_t i = 0; i < m_pendingCount; ++i)
            static_cast<uint32_t*>(m_valueOut)[i] = LoadBe32(payload + 4 * i);
        return status::kSuccess;
      case kReadMemory:
        // The payload repeats the 4-byte address before the data, so a read of 8 bytes must
        // announce exactly 12.
        if (deviceStatus != status::kSuccess || fieldLength != m_pendingCount + 4u || carried < fieldLength)
          return status::kError;
        if (take) std::memcpy(m_valueOut, payload + 4, m_pendingCount);
        return status::kSuccess;
      default:
        return -1;
    }
  };

  // A failure is logged before the command completes, so that the caller
  // finds every record of its command when it returns.
  PendingKind kind = kNone;
  int32_t outcome;
  {
    // This pass only judges the answer and writes no output, because the lock has to be given up
    // again before logging.
    std::lock_guard<std::mutex> lock(m_ackMutex);
    outcome = evaluate(false, kind);
  }
  if (outcome < 0) return;
  if (outcome != status::kSuccess) LogFailure(kind, deviceStatus);

  bool watchedWriteAcknowledged = false;
  {
    std::lock_guard<std::mutex> lock(m_ackMutex);
    outcome = evaluate(true, kind);  // the command may have timed out meanwhile
    if (outcome < 0) return;
    if (kind == kWriteRegister || kind == kWriteMemory) {
      bool done = false;
      uint16_t watchedId = 0;
      m_device->GetWatchedWriteResult(&done, &watchedId);
      watchedWriteAcknowledged = done && watchedId == header.ackId.get();
    }
    if (m_statusOut) *m_statusOut = outcome;
    // This keeps the raw word from the device even where the caller's status became kError.
    m_lastDeviceStatus = deviceStatus;
    m_statusOut = nullptr;
    m_valueOut = nullptr;
    m_writtenOut = nullptr;
    // With the slot empty, a duplicate of this acknowledge is ignored.
    m_pendingKind = kNone;
    m_completion = outcome == status::kSuccess ? kSucceeded : kFailed;
    m_completed = true;
  }
  m_ackCondition.notify_all();
  // The device restarts: its control is gone with this answer.
  if (watchedWriteAcknowledged) {
    m_device->SetWatchedWriteResult(false, 0);
    Post([this] { m_api->OnDeviceLost(m_device); });
  }
}

uint16_t CControlChannel::LastDeviceStatus() {
  std::lock_guard<std::mutex> lock(m_ackMutex);
  return m_lastDeviceStatus;
}

void CControlChannel::LogFailure(PendingKind kind, uint16_t deviceStatus) {
  const char* prefix = "";
  switch (kind) {
    case kWriteRegister:
    case kWriteRegisters: prefix = "Writing to register failed. Status = "; break;
    case kReadRegister:
    case kReadRegisters: prefix = "Reading from register failed. Status = "; break;
    case kWriteMemory: prefix = "Writing to memory failed. Status = "; break;
    case kReadMemory: prefix = "Reading from memory failed. Status = "; break;
    default: return;
  }
  m_api->Log(m_device, kLogTypeApi, kLogError, 0, std::string(prefix) + StatusName(deviceStatus), kCommandCategory);
}

// The output pointers belong to the caller and may dangle once Run has returned, so they are
// cleared together with the slot.
void CControlChannel::EndPendingAsTimedOut() {
  m_statusOut = nullptr;
  m_valueOut = nullptr;
  m_writtenOut = nullptr;
  m_pendingKind = kNone;
  m_completion = kTimedOut;
  m_completed = true;
}

void CControlChannel::OnCommandTimeout(uint16_t requestId) {
  {
    std::lock_guard<std::mutex> lock(m_ackMutex);
    // A timer from an earlier try can fire after the next try has begun; the id check keeps it
    // from ending the new one.
    if (requestId != m_pendingRequestId || m_pendingKind == kNone) return;
    EndPendingAsTimedOut();
  }
  m_ackCondition.notify_all();
}

void CControlChannel::StartHeartbeat(uint32_t periodMs) {
  std::unique_ptr<CTimer> previous;
  std::lock_guard<std::mutex> lock(m_heartbeatMutex);
  // Stop sets the flag before StopHeartbeat takes this mutex. So either the flag is seen here, or
  // StopHeartbeat finds the new timer and ends it.
  if (m_stopped) return;
  m_heartbeatPeriod = std::max<uint32_t>(periodMs, 1);
  previous = std::move(m_heartbeatTimer);
  // The old timer goes before the new one starts, so two never beat side by side. SendHeartbeat
  // must not lock m_heartbeatMutex, since this thread holds it while the old timer's thread is
  // joined.
  previous.reset();
  auto timer = std::make_unique<CTimer>();
  timer->SetSingleRun(false);
  timer->AddCallback([this] { SendHeartbeat(); });
  timer->Start(m_heartbeatPeriod);
  m_heartbeatTimer = std::move(timer);
}

void CControlChannel::StopHeartbeat() {
  std::unique_ptr<CTimer> timer;
  {
    std::lock_guard<std::mutex> lock(m_heartbeatMutex);
    // Taken out under the lock but stopped outside it, so that IsHeartbeatRunning does not have to
    // wait for the join.
    timer = std::move(m_heartbeatTimer);
  }
  if (timer) timer->Stop();
  timer.reset();  // joins the timer's thread
}

bool CControlChannel::IsHeartbeatRunning() const {
  std::lock_guard<std::mutex> lock(m_heartbeatMutex);
  return m_heartbeatTimer != nullptr;
}

void CControlChannel::SendHeartbeat() {
  if (m_stopped) return;
  const uint32_t period = m_heartbeatPeriod;
  switch (m_device->TakeHeartbeatStep(period)) {
    case CDevice::HeartbeatStep::None:
      return;
    case CDevice::HeartbeatStep::Send: {
      // A local buffer is used because m_commandBuffer may hold a command in progress. The beat
      // takes neither m_commandMutex nor m_ackMutex, so a slow command does not delay it.
      uint8_t beat[sizeof(CommandHeader) + sizeof(RegisterWrite)];
      StoreMessage(beat, MakeCommandHeader(kFlagAckRequired, Command::WriteReg, sizeof(RegisterWrite), NextRequestId()));
      RegisterWrite w{};
      w.address.set(reg::kHeartbeatTimeout);
      // The device is told to wait four periods, for example 4000 ms at a period of 1000 ms, so a
      // single lost beat does not cost the control privilege.
      w.value.set(4 * period);
      StoreMessage(beat + sizeof(CommandHeader), w);
      SendDatagram(beat, sizeof beat, false);
      return;
    }
    case CDevice::HeartbeatStep::Lost:
      // The loss is handled on the channel's worker: this thread must not
      // stop its own timer, and the acknowledge worker must stay free.
      m_api->Log(m_device, kLogTypeApi, kLogError, 0, "Heartbeat Timeout. Lost connection to device.",
                 kCommandCategory);
      Post([this] { m_api->OnDeviceLost(m_device); });
      return;
  }
}

}  // namespace tsx

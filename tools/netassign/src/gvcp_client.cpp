/*
 * Talks GVCP to cameras: it sends discovery, address and register commands and pairs them with the
 * acknowledges that arrive on the socket's receive threads. Commands run one at a time under
 * commandSerial_. The sender fills the shared buffer under commandLock_ and sleeps on
 * commandDone_, which frees that lock so HandleAck can store the outcome and wake it. A separate
 * heartbeat thread keeps connected cameras under control. Locks are taken in the order
 * receiveLock_, commandLock_, deviceListLock_, and Start must come before any command.
 */
#include "gvcp_client.h"

#include <algorithm>
#include <cmath>

namespace netassign {
namespace {

using Clock = std::chrono::steady_clock;
// Discover waits out this whole time, since it cannot know how many cameras will answer.
constexpr std::chrono::seconds kDiscoveryWindow{2};
constexpr std::chrono::milliseconds kForceIpWait{1000};
constexpr double kControlWaitS = 3.0;
const asio::ip::address kBroadcast = asio::ip::address_v4::broadcast();

// Connecting and disconnecting are register writes and share one acknowledge code with
// WriteRegister, so the code alone does not tell whose answer arrived; the request id does.
gvcp::Code ExpectedAck(PendingCommand pending) {
  switch (pending) {
    case PendingCommand::kDiscovery: return gvcp::kDiscoveryAck;
    case PendingCommand::kForceIp: return gvcp::kForceIpAck;
    case PendingCommand::kConnect:
    case PendingCommand::kDisconnect:
    case PendingCommand::kWriteRegister: return gvcp::kWriteRegAck;
    case PendingCommand::kReadRegister: return gvcp::kReadRegAck;
    case PendingCommand::kNone: break;
  }
  return static_cast<gvcp::Code>(0);
}

}  // namespace

GvcpClient::GvcpClient() = default;

GvcpClient::~GvcpClient() {
  // Stop belongs before destruction; a forgotten one is made up here rather
  // than leaving threads that call into a dead object.
  if (heartbeatThread_.joinable() || sockets_) Stop();
  ClearDevices();
}

// Resets the command state, then starts the receiver and the heartbeat thread. Call Stop before
// starting again: assigning to a std::thread that is still joinable ends the program. Periods
// below 1000 ms are raised to 1000.
bool GvcpClient::Start(std::uint32_t heartbeatPeriodMs) {
  heartbeatPeriodMs_ = std::max<std::uint32_t>(heartbeatPeriodMs, 1000);
  {
    std::lock_guard<std::mutex> hold(requestIdLock_);
    requestIdCounter_ = 0;
  }
  requestIdInFlight_ = 0;
  result_ = kResultSuccess;
  pending_ = PendingCommand::kNone;
  registerCount_ = 0;
  valueSlot_ = nullptr;
  statusSlot_ = nullptr;

  // The callback is registered before receiving starts, so no datagram comes in unheard. The
  // sockets must also exist before the heartbeat thread, which uses them without a check.
  sockets_ = std::make_unique<tsx::CSocket>();
  sockets_->AddCallback([this] { OnDatagrams(); });
  sockets_->StartReceive();

  heartbeatForce_ = true;
  heartbeatRunning_ = true;
  heartbeatThread_ = std::thread([this] { HeartbeatLoop(); });
  return true;
}

void GvcpClient::Stop() {
  {
    // The flag changes under the lock that the heartbeat loop waits with; otherwise the wake-up
    // could fall between the loop's test and its sleep, and the join would last a whole period.
    std::lock_guard<std::mutex> hold(heartbeatLock_);
    heartbeatRunning_ = false;
  }
  heartbeatWake_.notify_all();
  // The thread has to be gone before the sockets are released, because HeartbeatTick sends through
  // them.
  if (heartbeatThread_.joinable()) heartbeatThread_.join();
  if (sockets_) {
    sockets_->StopReceive();
    sockets_.reset();
  }
}

std::uint16_t GvcpClient::GetNextRequestId() {
  std::lock_guard<std::mutex> hold(requestIdLock_);
  // Ids run from 1 to 0xFFFF and then start at 1 again; 0 is left out, as GVCP does not allow it
  // as a request id. Commands and heartbeats draw from the same counter on different threads,
  // hence the lock.
  requestIdCounter_ = requestIdCounter_ == 0xFFFF ? 1 : static_cast<std::uint16_t>(requestIdCounter_ + 1);
  return requestIdCounter_;
}

// The caller holds commandLock_ and has already put the payload behind the header. The id and the
// cleared completion flag are set before sending, so that even an immediate answer is matched
// correctly.
void GvcpClient::SendCommand(std::uint8_t flags, std::uint16_t code, std::size_t size, std::uint32_t to) {
  const std::uint16_t id = GetNextRequestId();
  requestIdInFlight_ = id;
  commandComplete_ = false;
  // The length field leaves out the 8-byte header: a register write of 16 bytes states 8.
  gvcp::WriteCommandHeader(commandBuffer_.data(), flags, code,
                           static_cast<std::uint16_t>(size - gvcp::CommandHeader::kSize), id);
  sockets_->SendCommand(commandBuffer_.data(), size, asio::ip::address_v4(to), gvcp::kPort);
}

bool GvcpClient::WaitForAnswer(std::unique_lock<std::mutex>& hold, double timeoutS) {
  // Written as a negation so that NaN is caught along with zero and negative times. The cap of one
  // day below keeps the conversion to clock ticks from overflowing.
  if (!(timeoutS > 0)) return commandComplete_;
  const auto wait = std::chrono::duration<double>(std::min(timeoutS, 86400.0));
  // The wait releases commandLock_, without which HandleAck could not deliver the answer. The
  // predicate guards against spurious wake-ups. After a timeout pending_ stays set, so a late
  // answer is still accepted until the next command.
  return commandDone_.wait_for(hold, std::chrono::duration_cast<Clock::duration>(wait), [this] { return commandComplete_; });
}

void GvcpClient::ClearDevices() {
  // The receive mutex first: no acknowledge is being handled against a
  // record while the records go.
  std::lock_guard<std::mutex> receiving(receiveLock_);
  std::lock_guard<std::mutex> hold(deviceListLock_);
  devices_.clear();
}

// Rebuilds the camera list from scratch. Pointers from GetDevices and the Find methods become
// invalid here. Returns true once the window has passed, even when no camera answered.
bool GvcpClient::Discover(std::uint8_t flags) {
  if (!sockets_) return false;
  // Has to run before commandLock_ is taken: a receive thread holds receiveLock_ while it waits
  // for commandLock_, so taking them the other way round could deadlock.
  ClearDevices();
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  sockets_->UpdateAdapterSockets();
  if (!sockets_->HasAdapterSockets()) return false;
  pending_ = PendingCommand::kDiscovery;
  std::fill(commandBuffer_.begin(), commandBuffer_.begin() + gvcp::kDiscoveryCmdSize, 0);
  SendCommand(flags, gvcp::kDiscoveryCmd, gvcp::kDiscoveryCmdSize, 0xFFFFFFFFu);
  // The receive threads add the cameras meanwhile; DISCOVERY_ACKs of this
  // request that come later still refresh the list until the next command.
  const auto deadline = Clock::now() + kDiscoveryWindow;
  // Discovery answers do not signal commandDone_, so the loop simply sleeps until the deadline and
  // goes back to sleep after a spurious wake-up. Other commands queue on commandSerial_ meanwhile.
  while (commandDone_.wait_until(hold, deadline) != std::cv_status::timeout) {
  }
  return true;
}

// The client keeps ownership; the pointers are good until the next ClearDevices.
std::vector<GvcpDevice*> GvcpClient::GetDevices() const {
  std::lock_guard<std::mutex> hold(deviceListLock_);
  std::vector<GvcpDevice*> list;
  list.reserve(devices_.size());
  for (const auto& d : devices_) list.push_back(d.get());
  return list;
}

GvcpDevice* GvcpClient::FindDeviceByMac(std::uint64_t mac) const {
  std::lock_guard<std::mutex> hold(deviceListLock_);
  for (const auto& d : devices_)
    if (d->GetMacAddress() == mac) return d.get();
  return nullptr;
}

// When several cameras share an address the last one in the list is returned, so an answer from
// that address is credited to that record.
GvcpDevice* GvcpClient::FindDeviceByIp(std::uint32_t ip) const {
  std::lock_guard<std::mutex> hold(deviceListLock_);
  GvcpDevice* found = nullptr;
  for (const auto& d : devices_)
    if (d->GetIpAddress() == ip) found = d.get();
  return found;
}

// Gives the camera with this MAC address a new IP configuration. The command is broadcast because
// the camera may not be reachable at its present address. The last parameter is not used.
bool GvcpClient::ForceIp(GvcpDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                         std::uint8_t flags, double) {
  if (!sockets_ || device == nullptr) return false;
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  result_ = kResultError;
  pending_ = PendingCommand::kForceIp;
  const std::uint32_t oldIp = device->GetIpAddress();
  const std::uint64_t mac = device->GetMacAddress();

  std::uint8_t* p = commandBuffer_.data();
  std::fill(p, p + gvcp::kForceIpCmdSize, 0);
  // The MAC is split into its upper 16 and lower 32 bits: 0x000F31000001 gives 0x000F and
  // 0x31000001.
  gvcp::Put16(p + gvcp::ForceIp::kMacHigh, static_cast<std::uint16_t>(mac >> 32));
  gvcp::Put32(p + gvcp::ForceIp::kMacLow, static_cast<std::uint32_t>(mac));
  gvcp::Put32(p + gvcp::ForceIp::kIp, ip);
  gvcp::Put32(p + gvcp::ForceIp::kSubnetMask, mask);
  gvcp::Put32(p + gvcp::ForceIp::kGateway, gateway);
  SendCommand(flags, gvcp::kForceIpCmd, gvcp::kForceIpCmdSize, 0xFFFFFFFFu);
  // The wait is this command's own, counted from its send: only an
  // acknowledge with its request id ends it early.
  if (!commandDone_.wait_until(hold, Clock::now() + kForceIpWait, [this] { return commandComplete_; }))
    result_ = kResultNoAnswer;

  if (result_ != kResultSuccess) return false;
  // The record takes the new address at once, so later commands go there without another
  // discovery.
  device->SetIpConfiguration(ip, mask, gateway);
  if (ip != oldIp) {
    std::lock_guard<std::mutex> map(hostInterfacesLock_);
    auto old = hostInterfaces_.find(oldIp);
    if (old != hostInterfaces_.end()) {
      // FindHostInterface looks interfaces up by camera address, so the entry moves to the new
      // key. An entry already stored under that address is replaced.
      hostInterfaces_[ip] = old->second;
      hostInterfaces_.erase(oldIp);
    }
  }
  return true;
}

// Asks for control of the camera by writing its privilege register. HandleAck sets the record's
// connected flag before it wakes this thread. With no answer result_ keeps the error set here, so
// a timeout gives false.
bool GvcpClient::Connect(GvcpDevice* device) {
  if (!sockets_ || device == nullptr) return false;
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  result_ = kResultError;
  pending_ = PendingCommand::kConnect;
  gvcp::Put32(commandBuffer_.data() + 8, gvcp::kControlChannelPrivilege);
  gvcp::Put32(commandBuffer_.data() + 12, 1);  // exclusive access
  SendCommand(gvcp::kFlagAckRequired, gvcp::kWriteRegCmd, gvcp::kWriteRegCmdSize, device->GetIpAddress());
  WaitForAnswer(hold, kControlWaitS);
  return result_ == kResultSuccess;
}

// Writes 0 to the privilege register to give up control. HandleAck clears the connected flag
// whatever status the camera returns; with no answer the flag stays as it is.
void GvcpClient::Disconnect(GvcpDevice* device) {
  if (!sockets_ || device == nullptr) return;
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  pending_ = PendingCommand::kDisconnect;
  gvcp::Put32(commandBuffer_.data() + 8, gvcp::kControlChannelPrivilege);
  gvcp::Put32(commandBuffer_.data() + 12, 0);
  SendCommand(gvcp::kFlagAckRequired, gvcp::kWriteRegCmd, gvcp::kWriteRegCmdSize, device->GetIpAddress());
  WaitForAnswer(hold, kControlWaitS);
}

// Unlike WriteRegister it does not ask for a connected device. With acceptError an error answer
// also counts as success, but silence does not, which is why result_ starts as kResultNoAnswer
// here.
bool GvcpClient::ReadRegister(GvcpDevice* device, std::uint32_t address, std::uint32_t& value, std::int32_t* status,
                              double timeoutS, std::uint8_t flags, bool acceptError) {
  if (!sockets_ || device == nullptr) return false;
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  statusSlot_ = status;
  result_ = kResultNoAnswer;
  registerCount_ = 1;
  valueSlot_ = &value;
  pending_ = PendingCommand::kReadRegister;
  gvcp::Put32(commandBuffer_.data() + 8, address);
  SendCommand(flags, gvcp::kReadRegCmd, gvcp::kReadRegCmdSize, device->GetIpAddress());
  WaitForAnswer(hold, timeoutS);
  // Both slots point at the caller's variables. They are cleared before the lock is released, so
  // an answer arriving after a timeout cannot write to memory that is no longer in use.
  statusSlot_ = nullptr;
  valueSlot_ = nullptr;
  return result_ == kResultSuccess || (acceptError && result_ == kResultError);
}

bool GvcpClient::WriteRegister(GvcpDevice* device, std::uint32_t address, std::uint32_t value, std::int32_t* status,
                               double timeoutS, std::uint8_t flags) {
  // Without the control channel the write is not even sent.
  if (!sockets_ || device == nullptr || !device->IsConnected()) return false;
  std::lock_guard<std::mutex> serial(commandSerial_);
  std::unique_lock<std::mutex> hold(commandLock_);
  statusSlot_ = status;
  result_ = kResultError;
  pending_ = PendingCommand::kWriteRegister;
  // The payload is the register address at byte 8 and the value at byte 12.
  gvcp::Put32(commandBuffer_.data() + 8, address);
  gvcp::Put32(commandBuffer_.data() + 12, value);
  SendCommand(flags, gvcp::kWriteRegCmd, gvcp::kWriteRegCmdSize, device->GetIpAddress());
  // No answer was asked for, so the command counts as done once sent: status is 0 and pending_ is
  // cleared so that nothing is matched against it.
  if ((flags & gvcp::kFlagAckRequired) == 0) {
    if (statusSlot_) *statusSlot_ = 0;
    pending_ = PendingCommand::kNone;
    result_ = kResultSuccess;
  } else {
    WaitForAnswer(hold, timeoutS);
  }
  statusSlot_ = nullptr;
  return result_ == kResultSuccess;
}

// Runs on the receive threads and empties the queue. receiveLock_ keeps them from sharing
// receiveBuffer_ and holds off ClearDevices while an answer is being handled.
void GvcpClient::OnDatagrams() {
  std::lock_guard<std::mutex> hold(receiveLock_);
  if (!sockets_) return;
  std::vector<std::uint8_t> discard;
  while (sockets_->HasPendingData()) {
    const std::uint64_t size = sockets_->GetPendingSize();
    asio::ip::address sender, local;
    std::uint16_t senderPort = 0;
    // A datagram too large for the buffer is still taken off the queue, or the loop would meet it
    // again and again. The discard buffer has at least one byte, even for an empty datagram.
    if (size == 0 || size > gvcp::kMaxDatagram) {
      discard.resize(std::max<std::uint64_t>(size, 1));
      sockets_->Receive(discard.data(), discard.size(), sender, local, senderPort);
      if (size == 0) break;
      continue;
    }
    sockets_->Receive(receiveBuffer_.data(), receiveBuffer_.size(), sender, local, senderPort);
    if (!sender.is_v4() || !local.is_v4()) continue;
    const std::uint32_t from = sender.to_v4().to_uint();
    // Noted before the answer is handled, so a newly found camera has its host interface on record
    // by the time it enters the list.
    RecordHostInterface(from, local.to_v4().to_uint());
    HandleAck(receiveBuffer_.data(), static_cast<std::size_t>(size), from, senderPort, local.to_v4().to_uint());
  }
}

// A camera seen through several adapters gets several host addresses, each stored once in order of
// arrival.
void GvcpClient::RecordHostInterface(std::uint32_t camera, std::uint32_t host) {
  std::lock_guard<std::mutex> hold(hostInterfacesLock_);
  auto& hosts = hostInterfaces_[camera];
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
}

void GvcpClient::NoteError(const char* operation, std::uint16_t status) {
  std::lock_guard<std::mutex> hold(errorLock_);
  lastError_ = std::string(operation) + GetStatusName(status);
}

std::string GvcpClient::LastErrorText() const {
  std::lock_guard<std::mutex> hold(errorLock_);
  return lastError_;
}

// Matches one datagram to the command in flight, stores its outcome and wakes the waiting thread.
// Called with receiveLock_ held. Datagrams shorter than the header are dropped before any field is
// read.
void GvcpClient::HandleAck(const std::uint8_t* data, std::size_t size, std::uint32_t sender, std::uint16_t senderPort,
                           std::uint32_t local) {
  if (size < gvcp::AckHeader::kSize) return;
  const std::uint16_t status = gvcp::Get16(data + gvcp::AckHeader::kStatus);
  const std::uint16_t code = gvcp::Get16(data + gvcp::AckHeader::kAcknowledge);
  const std::uint16_t length = gvcp::Get16(data + gvcp::AckHeader::kLength);
  const std::uint16_t ackId = gvcp::Get16(data + gvcp::AckHeader::kAckId);

  // An answer must fit in code, request id, sender address and port. After a broadcast the address
  // test is open, since any camera may reply. The pending command is a parameter so that the test
  // can be repeated under the lock.
  auto answersPending = [&](PendingCommand pending) {
    const std::uint32_t lastAddress = sockets_->lastAddress();
    const std::uint16_t lastPort = sockets_->lastPort();
    return pending != PendingCommand::kNone && code == ExpectedAck(pending) && ackId == requestIdInFlight_ &&
           (lastAddress == 0 || lastAddress == 0xFFFFFFFFu || lastAddress == sender) &&
           (lastPort == 0 || lastPort == senderPort);
  };

  if (pending_ == PendingCommand::kDiscovery) {
    // Discovery does not complete: every camera's answer is wanted, and the
    // command mutex stays with the discovering thread during its window.
    if (answersPending(PendingCommand::kDiscovery)) {
      std::array<std::uint8_t, gvcp::kDiscoveryAckSize> ack{};  // a short answer reads as zeros
      std::copy(data, data + std::min(size, ack.size()), ack.begin());
      AddOrUpdateDevice(ack.data(), local);
    }
  } else if (pending_ != PendingCommand::kNone && code == ExpectedAck(pending_)) {
    // The first look at pending_ was made without this lock, and the command may have ended or
    // given way to another since, so it is read and tested again.
    std::lock_guard<std::mutex> hold(commandLock_);
    const PendingCommand pending = pending_;
    if (answersPending(pending)) {
      std::int32_t outcome = status == gvcp::kStatusSuccess ? kResultSuccess : kResultError;
      switch (pending) {
        case PendingCommand::kForceIp:
          if (status != 0) NoteError("Forcing IP address to device failed. Status = ", status);
          break;
        case PendingCommand::kConnect:
          if (status == 0) {
            if (GvcpDevice* d = FindDeviceByIp(sender)) {
              d->SetConnected(true);
              d->SetHeartbeatBudget(heartbeatBudget_);
            }
          } else {
            NoteError("Connecting to device failed. Status = ", status);
          }
          break;
        case PendingCommand::kDisconnect:
          if (GvcpDevice* d = FindDeviceByIp(sender)) d->SetConnected(false);
          // Even an error status ends the connection on this side.
          outcome = kResultSuccess;
          break;
        case PendingCommand::kWriteRegister:
          if (statusSlot_) *statusSlot_ = status;
          if (status != 0) NoteError("Writing to register failed. Status = ", status);
          break;
        case PendingCommand::kReadRegister: {
          // 0xFFFF marks an answer of the wrong shape and is reported like an error status. For
          // one register, length 4 gives 4 / 4 = 1, and the size test keeps the read of the value
          // inside the datagram.
          std::uint16_t readOutcome = 0xFFFF;
          if (length / 4 == registerCount_ && size >= gvcp::kReadRegAckValue + 4) {
            if (valueSlot_) *valueSlot_ = gvcp::Get32(data + gvcp::kReadRegAckValue);
            readOutcome = status;
          }
          if (statusSlot_) *statusSlot_ = readOutcome;
          if (readOutcome != 0) NoteError("Reading from register failed. Status = ", readOutcome);
          outcome = readOutcome == 0 ? kResultSuccess : kResultError;
          break;
        }
        default:
          break;
      }
      // Clearing pending_ makes a repeated answer harmless. The result is stored before the
      // completion flag and the wake-up, all under commandLock_, so the waiting thread sees a
      // finished state.
      pending_ = PendingCommand::kNone;
      result_ = outcome;
      commandComplete_ = true;
      commandDone_.notify_all();
    }
  }

  // Heartbeat acknowledges keep a camera's budget up.
  if (size == gvcp::kWriteRegAckSize && status == 0)
    if (GvcpDevice* d = FindDeviceByIp(sender)) d->SetHeartbeatBudget(heartbeatBudget_);
}

// The MAC address identifies a camera. A known one is updated in place, which keeps its record and
// the pointers to it valid; repeated answers therefore add no second entry.
void GvcpClient::AddOrUpdateDevice(const std::uint8_t* ack, std::uint32_t hostAddress) {
  // Widened before the shift, because shifting a 32-bit int by 32 is undefined.
  const std::uint64_t mac = static_cast<std::uint64_t>(gvcp::Get16(ack + gvcp::DiscoveryAck::kMacHigh)) << 32 |
                            gvcp::Get32(ack + gvcp::DiscoveryAck::kMacLow);
  std::lock_guard<std::mutex> hold(deviceListLock_);
  for (const auto& d : devices_)
    if (d->GetMacAddress() == mac) {
      d->UpdateFromAck(ack, hostAddress);
      return;
    }
  devices_.push_back(std::make_unique<GvcpDevice>(ack, this, hostAddress));
}

// Returns the first host address on the camera's subnet, or 0 if there is none. The list is copied
// so that the interface masks are queried without holding the lock.
std::uint32_t GvcpClient::FindHostInterface(const GvcpDevice* device, bool useHostMask) const {
  if (device == nullptr) return 0;
  const std::uint32_t ip = device->GetIpAddress();
  std::vector<std::uint32_t> hosts;
  {
    std::lock_guard<std::mutex> hold(hostInterfacesLock_);
    auto it = hostInterfaces_.find(ip);
    if (it == hostInterfaces_.end()) return 0;
    hosts = it->second;
  }
  for (const std::uint32_t host : hosts) {
    const std::uint32_t hostMask = GetInterfaceMask(host);
    // With a zero mask both sides of the comparison below could become 0 and match any camera.
    if (hostMask == 0) continue;
    const std::uint32_t mask = useHostMask ? hostMask : device->GetSubnetMask();
    // Host 0x0A000105 with mask 0xFFFFFF00 gives 0x0A000100. Camera 0x0A000109 under the same mask
    // matches; 0x0A000209 gives 0x0A000200 and does not.
    if ((host & hostMask) == (ip & mask)) return host;
  }
  return 0;
}

void GvcpClient::HeartbeatLoop() {
  while (heartbeatRunning_) {
    HeartbeatTick();
    std::unique_lock<std::mutex> hold(heartbeatLock_);
    // Sleeps one period, but Stop can end the wait early through the predicate.
    heartbeatWake_.wait_for(hold, std::chrono::milliseconds(heartbeatPeriodMs_), [this] { return !heartbeatRunning_; });
  }
}

void GvcpClient::HeartbeatTick() {
  const auto now = Clock::now();
  // The first tick just sets the reference time: elapsed time is then 0 and no heartbeat goes out.
  if (!firstTickDone_) {
    firstTickDone_ = true;
    lastHeartbeat_ = now;
    heartbeatForce_ = false;
  }
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeartbeat_).count();
  // Beats are due after more than half a period, for example 500 ms of 1000. The loop sleeps a
  // full period, so the margin absorbs small timing differences.
  if (!heartbeatForce_ && elapsedMs <= static_cast<long long>(heartbeatPeriodMs_ / 2)) return;
  heartbeatForce_ = false;
  lastHeartbeat_ = now;

  // A buffer of its own lets heartbeats go out while a command is waiting for its answer in
  // commandBuffer_.
  std::array<std::uint8_t, gvcp::kWriteRegCmdSize> beat{};
  std::lock_guard<std::mutex> hold(deviceListLock_);
  for (const auto& d : devices_) {
    // Each beat costs one unit of the budget and a successful write acknowledge from the camera
    // refills it. A camera that stops answering therefore gets no more beats once the budget is
    // used up.
    if (!d->IsConnected() || d->GetHeartbeatBudget() <= 0) continue;
    d->SetHeartbeatBudget(d->GetHeartbeatBudget() - 1);
    // The id is not stored in requestIdInFlight_, so the answer to a beat does not complete a
    // pending register write that shares its acknowledge code.
    gvcp::WriteCommandHeader(beat.data(), gvcp::kFlagAckRequired, gvcp::kWriteRegCmd,
                             static_cast<std::uint16_t>(gvcp::kWriteRegCmdSize - gvcp::CommandHeader::kSize),
                             GetNextRequestId());
    gvcp::Put32(beat.data() + 8, gvcp::kHeartbeatTimeout);
    // The beat itself sets the camera's timeout to four periods, for example 4000 ms for 1000, so
    // a single lost beat does not cost the connection.
    gvcp::Put32(beat.data() + 12, 4 * heartbeatPeriodMs_);
    sockets_->SendTo(beat.data(), beat.size(), asio::ip::address_v4(d->GetIpAddress()), gvcp::kPort);
  }
}

}  // namespace netassign

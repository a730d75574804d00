/*
 * Runs a simulated GigE Vision camera on a UDP socket: one thread receives GVCP datagrams, lets
 * the device model carry them out and sends the acknowledges when they fall due. handle() only
 * queues an acknowledge with a due time and flush() sends it, so injected faults can delay,
 * repeat, cut or withhold answers without stalling the loop. The stream channels are synced with
 * the registers after commands and in each housekeeping pass, which is how register writes reach
 * the streamers. One mutex guards the state shared between that thread and the public methods.
 * start() returns once the socket is bound, or rethrows what the thread failed on; stop() joins
 * the thread before it closes the descriptors.
 */
#include "gigecam/Camera.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "DeviceModel.h"
#include "StreamerChannels.h"
#include "Network.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace gigecam {

using namespace tsx::gvcp;

namespace {

// Takes the error from errno, so a caller that cleans up first must put the failed call's errno
// back before it gets here.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Takes address and port in host order, the order every Endpoint here uses; the swap to network
// order happens in this one place.
sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

bool IsLoopback(uint32_t address) { return address >> 24 == 127; }

// Fills in the identity defaults that follow from the placement.
CameraConfig Resolve(CameraConfig c) {
  const uint32_t bound = Ipv4(c.placement.bindAddress);
  if (c.identity.ip == 0) c.identity.ip = bound;
  if (c.identity.subnetMask == 0) c.identity.subnetMask = IsLoopback(c.identity.ip) ? 0xFF000000 : 0xFFFF0000;
  return c;
}

struct Outgoing {
  Clock::time_point due;
  std::vector<uint8_t> bytes;
  sockaddr_in to;
};

}  // namespace

struct Camera::Impl {
  // Members are built in declaration order: config comes first because the model, the streams and
  // the faults are built from it, and the generator takes its seed from the faults.
  explicit Impl(CameraConfig c) : config(Resolve(std::move(c))), model(config), faults(config.faults), rng(faults.seed) {
    model.setRegisterStatus(faults.registerStatus);
  }

  CameraConfig config;
  mutable std::mutex mutex;  // guards everything below except the thread's own socket
  DeviceModel model;
  StreamerChannels streams{config};  // the GVSP side, driven by the registers
  Faults faults;
  std::mt19937 rng;
  std::deque<CommandRecord> history;  // the latest config.historyLimit commands
  Counters counters;
  Endpoint endpoint;
  std::vector<Outgoing> outgoing;  // acknowledges waiting for their time
  std::optional<Clock::time_point> restartEnds;
  uint32_t boundAddress = 0;

  std::thread thread;
  // Atomic because start(), stop() and running() use these flags without the mutex.
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  int socket = -1;
  // An eventfd polled next to the socket, so that stop() can end a wait at once.
  int wake = -1;

  void openSocket(uint32_t address);
  void run(std::promise<void>& ready);
  void receiveAll(Clock::time_point now);
  void handle(const uint8_t* data, std::size_t size, Endpoint from, Clock::time_point now);
  void housekeeping(Clock::time_point now);
  void flush(Clock::time_point now);
  void applyAddress();
  bool faultApplies(uint16_t command) const {
    return faults.only.empty() ||
           std::find(faults.only.begin(), faults.only.end(), Command(command)) != faults.only.end();
  }
  // At least the latest record is kept, even with a history limit of 0.
  void remember(CommandRecord record) {
    history.push_back(std::move(record));
    while (history.size() > std::max<std::size_t>(config.historyLimit, 1)) history.pop_front();
  }
  // A probability of 0 draws no number, so a fault that is off does not shift the random sequence
  // of the others.
  bool draw(double probability) {
    return probability > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < probability;
  }
};

// Called with the mutex held.
void Camera::Impl::openSocket(uint32_t address) {
  // Non-blocking, because receiveAll() reads until the socket is empty and must not hang there.
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) Fail("gigecam: socket");
  // Without SO_BROADCAST the kernel refuses the answers sent to 255.255.255.255.
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  const std::string& dev = config.placement.interface;
  if (!dev.empty() && ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev.c_str(), socklen_t(dev.size())) != 0) {
    // close() may overwrite errno, which Fail() still has to report.
    const int saved = errno;
    ::close(s);
    errno = saved;
    Fail("gigecam: bind to device " + dev);
  }
  sockaddr_in sa = SocketAddress(address, config.placement.port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const int saved = errno;
    ::close(s);
    errno = saved;
    Fail("gigecam: bind " + FormatIpv4(address) + ":" + std::to_string(config.placement.port));
  }
  // With port 0 the kernel picks one, so the real port is asked for before it goes into the
  // endpoint.
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  // The previous socket is closed only after the new one is bound: when anything above throws, the
  // camera goes on with the old one.
  if (socket >= 0) ::close(socket);
  socket = s;
  boundAddress = address;
  endpoint = {address, ntohs(sa.sin_port)};
}

// Body of the camera's thread. A network namespace belongs to a thread, so entering it here leaves
// the caller in its own, while sockets this loop opens later land in the camera's.
void Camera::Impl::run(std::promise<void>& ready) {
  try {
    if (!config.placement.netns.empty()) EnterNetworkNamespace(config.placement.netns);
    if (!config.placement.interface.empty())
      SetInterfaceAddress(config.placement.interface, config.identity.ip, config.identity.subnetMask);
    std::lock_guard<std::mutex> lock(mutex);
    openSocket(Ipv4(config.placement.bindAddress));
  } catch (...) {
    // start() is waiting on this promise and rethrows the exception in the caller's thread.
    ready.set_exception(std::current_exception());
    return;
  }
  ready.set_value();

  while (!stopRequested) {
    int timeoutMs = 1000;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto until = [&](Clock::time_point t) {
        // The cast cuts off fractions, so 1 ms is added: a deadline 2.7 ms away gives 3 and the
        // poll ends after it instead of spinning just before. The clamp against the current
        // timeout keeps the nearest deadline and turns past ones into 0.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1;
        timeoutMs = int(std::clamp<long long>(ms, 0, timeoutMs));
      };
      for (const auto& o : outgoing) until(o.due);
      if (restartEnds) until(*restartEnds);
      if (auto hb = model.heartbeatDeadline()) until(*hb);
    }
    // Reading the socket without the mutex works because only this thread replaces it while the
    // loop runs.
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      // Reading sets the eventfd back to zero; otherwise each later poll would return at once.
      uint64_t v;
      (void)!::read(wake, &v, sizeof v);
    }
    const auto now = Clock::now();
    if (fds[0].revents & POLLIN) receiveAll(now);
    housekeeping(now);
    // The time is taken anew, so acknowledges that fell due while commands were handled leave in
    // this pass.
    flush(Clock::now());
  }
  // Acknowledges still waiting are dropped with the camera.
  std::lock_guard<std::mutex> lock(mutex);
  outgoing.clear();
}

// Drains the socket with one timestamp for the whole batch. The buffer is larger than the largest
// UDP payload, so no datagram is cut.
void Camera::Impl::receiveAll(Clock::time_point now) {
  uint8_t buf[65536];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;  // EAGAIN, or an error that the next poll reports again
    handle(buf, std::size_t(n), {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, now);
  }
}

// Takes one datagram through the faults, the model and the acknowledge queue. Each way out calls
// remember(), so the history also holds commands that got no answer.
void Camera::Impl::handle(const uint8_t* data, std::size_t size, Endpoint from, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counters.received;
  CommandRecord record;
  record.at = now;
  record.from = from;
  record.bytes.assign(data, data + size);
  if (size >= sizeof(CommandHeader)) {
    const auto h = LoadMessage<CommandHeader>(data);
    record.command = h.command.get();
    record.reqId = h.reqId.get();
    record.flags = h.flags;
  }
  const bool faulty = faultApplies(record.command);
  // A silent or restarting camera still records what arrives, but the model does not see it, so
  // such a command does not refresh the heartbeat either.
  if (faults.silent || restartEnds) {
    remember(std::move(record));
    return;
  }
  if (faulty && draw(faults.commandLoss)) {
    ++counters.lost;
    remember(std::move(record));
    return;
  }
  // PACKETRESEND is answered with stream packets, never acknowledged.
  if (Command(record.command) == Command::PacketResend && data[0] == kCommandKey) {
    streams.resend(data, size);
    remember(std::move(record));
    return;
  }

  Answer answer;
  bool malformed = false;
  // A forced status bypasses the model: a write command changes no register and the controller's
  // heartbeat is not refreshed.
  if (faulty && faults.overrideStatus && size >= sizeof(CommandHeader) && data[0] == kCommandKey) {
    answer.status = faults.status;
    if (record.flags & kFlagAckRequired) answer.bytes = DeviceModel::errorAck(data, size, faults.status);
  } else {
    answer = model.handle(data, size, from, now, &malformed);
  }
  streams.sync(model);
  if (malformed) ++counters.malformed;
  if (answer.addressChanged) applyAddress();
  if (answer.restart) {
    // The acknowledge of the restarting write is still queued below and sent; only commands that
    // arrive from now on are ignored.
    restartEnds = now + config.restartTime;
    ++counters.restarts;
  }

  // Unlike a lost command, a lost acknowledge leaves the command carried out: the registers have
  // changed and the sender does not hear of it.
  if (!answer.bytes.empty() && !(faulty && draw(faults.ackLoss))) {
    std::vector<uint8_t>& ack = answer.bytes;
    if (faulty) {
      auto h = LoadMessage<AckHeader>(ack.data());
      // The sums wrap at 16 bits: id 0xFFFF with an offset of 1 goes out as 0.
      h.ackId.set(uint16_t(h.ackId.get() + faults.ackIdOffset));
      h.acknowledge.set(uint16_t(h.acknowledge.get() + faults.ackCodeOffset));
      StoreMessage(ack.data(), h);
      // Cutting comes before padding: with truncateTo 8 and padTo 12, a 12-byte acknowledge keeps
      // its header and gets four zero bytes as payload. The length field in the header is not
      // adjusted.
      if (faults.truncateTo && ack.size() > faults.truncateTo) ack.resize(faults.truncateTo);
      if (faults.padTo > ack.size()) ack.resize(faults.padTo, 0);
    }
    auto due = now + (faulty ? faults.delay : std::chrono::milliseconds(0));
    if (Command(record.command) == Command::Discovery) {
      // A camera waits a random time up to its discovery ack delay.
      const uint32_t maxDelay = model.readRegister(reg::kDiscoveryAckDelay);
      if (maxDelay) due += std::chrono::milliseconds(std::uniform_int_distribution<uint32_t>(0, maxDelay)(rng));
    }
    const sockaddr_in to = SocketAddress(answer.broadcast ? 0xFFFFFFFF : from.address, from.port);
    // A late answer is announced when the controller asked for that, or the faults say so.
    const bool announce = faulty && faults.delay.count() > 0 &&
                          (faults.pendingAck || (model.readRegister(reg::kGvcpConfiguration) & bits::kConfigPendingAck));
    if (announce) {
      // Due at once and queued ahead of the real acknowledge. The time is in milliseconds and
      // capped at 65535, the most its 16-bit field holds.
      PendingAck p{};
      p.header = MakeAckHeader(status::kSuccess, Command::PendingAck, sizeof p - sizeof(AckHeader), record.reqId);
      p.timeToCompletion.set(uint16_t(std::min<long long>(faults.delay.count(), 0xFFFF)));
      const auto* b = reinterpret_cast<const uint8_t*>(&p);
      outgoing.push_back({now, std::vector<uint8_t>(b, b + sizeof p), to});
    }
    // All copies share one due time, so duplicates = 2 sends three equal datagrams in a row.
    const int copies = 1 + (faulty ? std::max(0, faults.duplicates) : 0);
    for (int i = 0; i < copies; ++i) outgoing.push_back({due, ack, to});
    record.answered = true;
    record.status = answer.status;
  }
  remember(std::move(record));
}

// Takes the model's current address onto the interface (or the loopback
// socket) so that the camera answers from it.
void Camera::Impl::applyAddress() {
  const uint32_t ip = model.ip();
  try {
    if (!config.placement.interface.empty()) {
      // On a named interface the address itself is changed. Without one, only a move between two
      // loopback addresses opens a new socket; for other addresses just the registers change.
      SetInterfaceAddress(config.placement.interface, ip, model.subnetMask());
    } else if (IsLoopback(ip) && IsLoopback(boundAddress) && ip != boundAddress) {
      openSocket(ip);
    }
  } catch (const std::system_error&) {
    // The camera keeps its old address on the wire; the registers tell the new one.
  }
}

void Camera::Impl::housekeeping(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex);
  if (model.expireHeartbeat(now)) ++counters.heartbeatExpiries;
  if (restartEnds && now >= *restartEnds) {
    restartEnds.reset();
    // The model may come back with another address than a forced one, so the address is applied
    // again after the restart.
    model.restart();
    applyAddress();
  }
  // Also picks up registers changed by pokeRegister() from another thread, at the latest when the
  // 1000 ms poll timeout ends.
  streams.sync(model);
}

void Camera::Impl::flush(Clock::time_point now) {
  std::vector<Outgoing> due;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Waiting entries move to the front and due ones to the back, each in queue order, so the back
    // part can be taken out in one piece and sent without holding the mutex.
    auto split = std::stable_partition(outgoing.begin(), outgoing.end(), [&](const Outgoing& o) { return o.due > now; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(outgoing.end()));
    outgoing.erase(split, outgoing.end());
    counters.answered += due.size();
  }
  // Equal due times keep their queue order, so a PENDING_ACK stays ahead of its acknowledge.
  std::stable_sort(due.begin(), due.end(), [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
  for (const auto& o : due)
    ::sendto(socket, o.bytes.data(), o.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&o.to), sizeof o.to);
}

Camera::Camera(CameraConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Camera::~Camera() { stop(); }

void Camera::start() {
  if (impl_->running) return;
  impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake < 0) Fail("gigecam: eventfd");
  impl_->stopRequested = false;
  // Shared with the thread, because run() may still be inside set_value() when get() returns here
  // and this function ends.
  auto ready = std::make_shared<std::promise<void>>();
  auto started = ready->get_future();
  impl_->thread = std::thread([this, ready] { impl_->run(*ready); });
  try {
    started.get();
  } catch (...) {
    // run() has already given up, so the join is short, and start() can be called again
    // afterwards.
    impl_->thread.join();
    ::close(impl_->wake);
    impl_->wake = -1;
    throw;
  }
  impl_->running = true;
}

void Camera::stop() {
  if (!impl_->running) return;
  // Set before the wake-up is written; the other way round the thread could wake, see no request
  // and go back to sleep.
  impl_->stopRequested = true;
  const uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
  impl_->thread.join();
  // Comes after the join, when the loop can no longer sync the registers and start a stream again.
  impl_->streams.stopAll();
  ::close(impl_->socket);
  ::close(impl_->wake);
  impl_->socket = impl_->wake = -1;
  impl_->running = false;
}

bool Camera::running() const { return impl_->running; }

Streamer& Camera::streamer(uint32_t channel) { return impl_->streams.channel(channel); }

Endpoint Camera::endpoint() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->endpoint;
}

void Camera::setFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Reseeds only on a new seed, so changing other faults midway lets the random sequence run on.
  if (faults.seed != impl_->faults.seed) impl_->rng.seed(faults.seed);
  impl_->faults = faults;
  impl_->model.setRegisterStatus(faults.registerStatus);
}

Faults Camera::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faults;
}

uint32_t Camera::readRegister(uint32_t address) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.readRegister(address);
}

std::vector<uint8_t> Camera::readMemory(uint32_t address, uint32_t count) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.readMemory(address, count);
}

// Bypasses the GVCP access checks and the side effects of a written register.
void Camera::pokeRegister(uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->model.pokeRegister(address, value);
}

uint32_t Camera::currentIp() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.ip();
}

uint32_t Camera::currentSubnetMask() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.subnetMask();
}

uint32_t Camera::currentGateway() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.gateway();
}

std::optional<Endpoint> Camera::controller() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.controller();
}

const std::string& Camera::xml() const { return impl_->model.xml(); }

std::shared_ptr<camfw::Firmware> Camera::firmware() const { return impl_->model.firmware(); }

std::string Camera::firstUrl() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->model.firstUrl();
}

std::vector<CommandRecord> Camera::history() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return {impl_->history.begin(), impl_->history.end()};
}

// Counts within the kept history only; records dropped by the limit or by clearHistory() are not
// included.
std::size_t Camera::count(Command command) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return std::size_t(std::count_if(impl_->history.begin(), impl_->history.end(),
                                   [&](const CommandRecord& r) { return r.command == uint16_t(command); }));
}

void Camera::clearHistory() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->history.clear();
}

Counters Camera::counters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->counters;
}

}  // namespace gigecam

#include "gigecam/Streamer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "gigecam/ColourScene.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "tessaron/gvsp/GvspPackets.h"

namespace gigecam {

using namespace tsx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t BitsPerPixel(uint32_t pixelFormat) { return (pixelFormat >> 16) & 0xFF; }

// Word i of a frame whose seed is `seed`: a different word at every place
// and in every frame, cheap enough to fill and check frames at memory speed.
uint64_t Word(uint64_t seed, uint64_t i) {
  uint64_t x = (seed + i) * 0x9E3779B97F4A7C15ull;
  return x ^ (x >> 32);
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

int OpenSocket(uint32_t address, uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::system_error(errno, std::generic_category(), "gigecam stream: socket");
  // GigE Vision stream packets are never fragmented.
  const int pmtu = IP_PMTUDISC_DO;
  ::setsockopt(s, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
  const int buffer = 4 << 20;
  ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const int saved = errno;
    ::close(s);
    throw std::system_error(saved, std::generic_category(), "gigecam stream: bind");
  }
  return s;
}

// A frame as sent, kept to answer resend requests.
struct KeptFrame {
  uint64_t number = 0;
  uint16_t block = 0;
  std::vector<uint8_t> payload;
};

}  // namespace

struct Streamer::Impl {
  explicit Impl(StreamSettings s) : settings(std::move(s)), rng(settings.faults.seed) {}

  // Guards everything but the socket descriptor's use and the thread's own
  // buffers.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  StreamSettings settings;  // of the running stream
  StreamSettings next;      // taken at the next start
  bool haveNext = false;
  StreamTarget target;
  StreamCounters counters;
  std::mt19937_64 rng;
  std::deque<KeptFrame> history;
  int socket = -1;
  sockaddr_in to{};
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  bool running = false;

  void run();
  void sendFrame(const KeptFrame& frame, std::vector<uint8_t>& packet, Clock::time_point& due);
  uint32_t sendBatch(const KeptFrame& frame, uint32_t first, uint32_t count, int fd, const sockaddr_in& dest);
  std::vector<uint8_t> edgePackets[2];  // leader and trailer of sendBatch (the sending thread's)
  // Builds packet `id` of a frame; false when there is no such packet.
  bool build(const KeptFrame& frame, uint32_t id, uint16_t status, std::vector<uint8_t>& out) const;
  uint32_t packetCount(const KeptFrame& frame) const;  // leader to trailer
  std::size_t dataPerPacket() const { return gvsp::PayloadBytesFor(target.packetSize); }
  // The descriptor and destination are read under the mutex by the caller.
  void transmit(int fd, const sockaddr_in& dest, const std::vector<uint8_t>& packet);
  bool draw(double p) {
    return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < p;
  }
  void pace(Clock::time_point& due, std::size_t bytes);
  bool sleepUntil(Clock::time_point t);
};

std::size_t Streamer::ImageSize(const StreamSettings& s) {
  return std::size_t(s.height) * s.paddingX + (uint64_t(BitsPerPixel(s.pixelFormat)) * s.width * s.height + 7) / 8 +
         s.paddingY;
}

std::size_t Streamer::PayloadSize(const StreamSettings& s) {
  const std::size_t image = ImageSize(s);
  return s.chunkData ? image + 8 + kGeometryChunkSize + 8 : image;
}

// Frame n: its number in the first 8 bytes, then 64-bit words, word i made
// from a seed hashed from n and from i (the last word cut to fit).
void Streamer::FillImage(uint64_t frameNumber, uint8_t* data, std::size_t size) {
  uint8_t head[8];
  for (int i = 0; i < 8; ++i) head[i] = uint8_t(frameNumber >> (8 * i));
  std::memcpy(data, head, std::min<std::size_t>(size, 8));
  const uint64_t seed = Mix(frameNumber + 1);
  std::size_t at = 8;
  uint64_t i = 0;
  for (; at + 8 <= size; at += 8, ++i) {
    const uint64_t word = Word(seed, i);
    std::memcpy(data + at, &word, 8);
  }
  if (at < size) {
    const uint64_t word = Word(seed, i);
    std::memcpy(data + at, &word, size - at);
  }
}

uint64_t Streamer::FrameNumberOf(const uint8_t* data, std::size_t size) {
  uint64_t n = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 8); ++i) n |= uint64_t(data[i]) << (8 * i);
  return n;
}

bool Streamer::IsIntact(const uint8_t* data, std::size_t size) {
  if (size <= 8) return true;
  const uint64_t seed = Mix(FrameNumberOf(data, size) + 1);
  std::size_t at = 8;
  uint64_t i = 0;
  for (; at + 8 <= size; at += 8, ++i) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    if (word != Word(seed, i)) return false;
  }
  if (at < size) {
    const uint64_t word = Word(seed, i);
    return std::memcmp(&word, data + at, size - at) == 0;
  }
  return true;
}

Streamer::Streamer(StreamSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Streamer::~Streamer() { stop(); }

void Streamer::start(const StreamTarget& target) {
  stop();
  const int s = OpenSocket(target.sourceAddress, target.sourcePort);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->haveNext) {
    impl_->settings = impl_->next;
    impl_->haveNext = false;
  }
  impl_->rng.seed(impl_->settings.faults.seed);
  impl_->target = target;
  impl_->target.packetSize = std::clamp<uint32_t>(target.packetSize, 576, 16000);
  impl_->socket = s;
  impl_->to = {};
  impl_->to.sin_family = AF_INET;
  impl_->to.sin_addr.s_addr = htonl(target.destination);
  impl_->to.sin_port = htons(target.port);
  impl_->history.clear();
  impl_->counters = {};
  impl_->stopRequested = false;
  impl_->running = true;
  impl_->thread = std::thread([this] { impl_->run(); });
}

void Streamer::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopRequested = true;
    thread = std::move(impl_->thread);
  }
  impl_->changed.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->socket >= 0) ::close(impl_->socket);
  impl_->socket = -1;
  impl_->running = false;
  impl_->changed.notify_all();
}

bool Streamer::running() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running;
}

bool Streamer::waitForFrames(uint64_t frames, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->counters.frames >= frames || !impl_->running; });
  return impl_->counters.frames >= frames;
}

void Streamer::setSettings(const StreamSettings& settings) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->next = settings;
  impl_->haveNext = true;
  impl_->settings.faults = settings.faults;
}

StreamSettings Streamer::settings() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->haveNext ? impl_->next : impl_->settings;
}

void Streamer::setFaults(const StreamFaults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (faults.seed != impl_->settings.faults.seed) impl_->rng.seed(faults.seed);
  impl_->settings.faults = faults;
  if (impl_->haveNext) impl_->next.faults = faults;
}

StreamTarget Streamer::target() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->target;
}

StreamCounters Streamer::counters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->counters;
}

uint32_t Streamer::Impl::packetCount(const KeptFrame& frame) const {
  const std::size_t p = dataPerPacket();
  return p ? uint32_t((frame.payload.size() + p - 1) / p) + 2 : 0;
}

bool Streamer::Impl::build(const KeptFrame& frame, uint32_t id, uint16_t status, std::vector<uint8_t>& out) const {
  const uint32_t count = packetCount(frame);
  if (count < 2 || id >= count) return false;
  const StreamSettings& s = settings;
  if (id == 0) {
    if (s.chunkData) {
      gvsp::ChunkLeaderWithFormat m{};
      m.leader.header = gvsp::MakeHeader(status, frame.block, gvsp::kFormatLeader, 0);
      m.leader.payloadType.set(gvsp::kPayloadChunkData);
      m.leader.timestamp.set(frame.number);
      m.pixelFormat.set(s.pixelFormat);
      out.resize(sizeof m);
      gvsp::Store(out.data(), m);
    } else {
      gvsp::ImageLeader m{};
      m.header = gvsp::MakeHeader(status, frame.block, gvsp::kFormatLeader, 0);
      m.payloadType.set(gvsp::kPayloadImage);
      m.timestamp.set(frame.number);
      m.pixelFormat.set(s.pixelFormat);
      m.sizeX.set(s.width);
      m.sizeY.set(s.height);
      m.offsetX.set(s.offsetX);
      m.offsetY.set(s.offsetY);
      m.paddingX.set(s.paddingX);
      m.paddingY.set(s.paddingY);
      out.resize(sizeof m);
      gvsp::Store(out.data(), m);
    }
    return true;
  }
  if (id == count - 1) {
    gvsp::Trailer m{};
    m.header = gvsp::MakeHeader(status, frame.block, gvsp::kFormatTrailer, id);
    m.payloadType.set(s.chunkData ? gvsp::kPayloadChunkData : gvsp::kPayloadImage);
    m.sizeYOrLength.set(s.chunkData ? uint32_t(frame.payload.size()) : s.height);
    out.resize(sizeof m);
    gvsp::Store(out.data(), m);
    return true;
  }
  const std::size_t p = dataPerPacket();
  const std::size_t from = std::size_t(id - 1) * p;
  const std::size_t n = std::min(p, frame.payload.size() - from);
  out.resize(gvsp::kHeaderSize + n);
  gvsp::Store(out.data(), gvsp::MakeHeader(status, frame.block, gvsp::kFormatPayload, id));
  std::memcpy(out.data() + gvsp::kHeaderSize, frame.payload.data() + from, n);
  return true;
}

void Streamer::Impl::transmit(int fd, const sockaddr_in& dest, const std::vector<uint8_t>& packet) {
  // Errors (a closed port's ICMP answer, a full queue) cost that packet.
  if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) >= 0) {
    std::lock_guard<std::mutex> lock(mutex);
    ++counters.packets;
  }
}

bool Streamer::Impl::sleepUntil(Clock::time_point t) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait_until(lock, t, [&] { return stopRequested.load(); });
  return !stopRequested;
}

// Keeps the datagrams within the bandwidth (and the packet delay): a short
// burst goes out back to back, then the sender waits for its time.
void Streamer::Impl::pace(Clock::time_point& due, std::size_t bytes) {
  const auto now = Clock::now();
  if (due < now - std::chrono::milliseconds(2)) due = now - std::chrono::milliseconds(2);
  if (settings.bandwidth)
    due += std::chrono::nanoseconds(uint64_t((bytes + gvsp::kIpUdpHeaderSize) * 1e9 / double(settings.bandwidth)));
  due += std::chrono::nanoseconds(target.packetDelayNs);
  if (due > now + std::chrono::microseconds(200)) sleepUntil(due);
}

void Streamer::Impl::sendFrame(const KeptFrame& frame, std::vector<uint8_t>& packet, Clock::time_point& due) {
  int fd;
  sockaddr_in dest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    fd = socket;
    dest = to;
  }
  auto transmit = [&](const std::vector<uint8_t>& p) { this->transmit(fd, dest, p); };
  std::vector<uint8_t> held;
  bool holding = false;
  const uint32_t count = packetCount(frame);
  for (uint32_t id = 0; id < count && !stopRequested;) {
    bool plain;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const StreamFaults& f = settings.faults;
      plain = f.loss <= 0 && f.reorder <= 0 && f.duplicate <= 0 && !f.drop && !f.late && settings.bandwidth == 0 &&
              target.packetDelayNs == 0;
    }
    if (plain && !holding) {
      // Nothing to draw or pace: a batch goes out in one call.
      id = sendBatch(frame, id, count, fd, dest);
      continue;
    }
    build(frame, id, gvsp::kStatusSuccess, packet);
    bool drop, duplicate, reorder;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const StreamFaults& f = settings.faults;
      drop = (f.drop && f.drop(frame.block, id)) || draw(f.loss);
      duplicate = !drop && draw(f.duplicate);
      reorder = !drop && !holding && id + 1 < count && ((f.late && f.late(frame.block, id)) || draw(f.reorder));
      if (drop) ++counters.dropped;
      if (duplicate) ++counters.duplicated;
      if (reorder) ++counters.reordered;
    }
    if (!drop) {
      if (reorder) {
        held = packet;
        holding = true;
      } else {
        transmit(packet);
        if (duplicate) transmit(packet);
        if (holding) {
          transmit(held);
          holding = false;
        }
      }
    }
    pace(due, packet.size());
    ++id;
  }
  if (holding) transmit(held);
}

// Packets first.. of a frame, at most kSendBatch of them, with sendmmsg;
// payload packets point into the kept frame (header and data as two
// pieces), so nothing is copied. Returns the id after the last one.
uint32_t Streamer::Impl::sendBatch(const KeptFrame& frame, uint32_t first, uint32_t count, int fd,
                                   const sockaddr_in& dest) {
  constexpr uint32_t kSendBatch = 64;
  const std::size_t p = dataPerPacket();
  const uint32_t end = std::min(count, first + kSendBatch);
  uint8_t headers[kSendBatch][gvsp::kHeaderSize];
  iovec pieces[kSendBatch][2];
  mmsghdr messages[kSendBatch];
  uint32_t n = 0;
  for (uint32_t id = first; id < end; ++id, ++n) {
    mmsghdr& m = messages[n];
    m = {};
    m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&dest);
    m.msg_hdr.msg_namelen = sizeof dest;
    m.msg_hdr.msg_iov = pieces[n];
    if (id == 0 || id == count - 1) {
      std::vector<uint8_t>& e = edgePackets[id == 0 ? 0 : 1];
      build(frame, id, gvsp::kStatusSuccess, e);
      pieces[n][0] = {e.data(), e.size()};
      m.msg_hdr.msg_iovlen = 1;
      continue;
    }
    gvsp::Store(headers[n], gvsp::MakeHeader(gvsp::kStatusSuccess, frame.block, gvsp::kFormatPayload, id));
    const std::size_t from = std::size_t(id - 1) * p;
    pieces[n][0] = {headers[n], gvsp::kHeaderSize};
    pieces[n][1] = {const_cast<uint8_t*>(frame.payload.data()) + from, std::min(p, frame.payload.size() - from)};
    m.msg_hdr.msg_iovlen = 2;
  }
  // Errors (a closed port's ICMP answer, a full queue) cost the packet they hit.
  uint32_t sent = 0;
  for (uint32_t done = 0; done < n;) {
    const int r = ::sendmmsg(fd, messages + done, n - done, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ++done;
      continue;
    }
    done += uint32_t(r);
    sent += uint32_t(r);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    counters.packets += sent;
  }
  return end;
}

void Streamer::Impl::run() {
  ::pthread_setname_np(::pthread_self(), "gigecam-gvsp");
  std::vector<uint8_t> packet;
  packet.reserve(16384);
  StreamSettings s;
  {
    std::lock_guard<std::mutex> lock(mutex);
    s = settings;
  }
  const std::size_t payloadSize = PayloadSize(s), imageSize = ImageSize(s);
  const auto interval = s.frameRate > 0 ? std::chrono::nanoseconds(uint64_t(1e9 / s.frameRate))
                                        : std::chrono::nanoseconds(0);
  auto nextFrame = Clock::now();
  auto due = Clock::now();
  for (uint64_t number = 0; !stopRequested && (s.frameCount == 0 || number < s.frameCount); ++number) {
    // The oldest kept frame's buffer carries the new frame.
    KeptFrame frame;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (history.size() >= std::max<std::size_t>(s.historyFrames, 1)) {
        frame = std::move(history.front());
        history.pop_front();
      }
    }
    frame.number = number;
    frame.block = BlockIdOf(number, s.firstBlockId);
    frame.payload.resize(payloadSize);
    if (IsBayer8(s.pixelFormat))
      FillBayerScene(s.pixelFormat, s.width, s.height, s.paddingX, frame.payload.data(), imageSize);
    else
      FillImage(number, frame.payload.data(), imageSize);
    if (s.chunkData) {
      uint8_t* p = frame.payload.data() + imageSize;
      gvcp::StoreBe32(p, kChunkIdImage);
      gvcp::StoreBe32(p + 4, uint32_t(imageSize));
      const uint32_t pitch = uint32_t((uint64_t(BitsPerPixel(s.pixelFormat)) * s.width + 7) / 8 + s.paddingX);
      const uint32_t geometry[] = {s.width, s.height, s.offsetX, s.offsetY, s.pixelFormat, pitch};
      for (int i = 0; i < 6; ++i) gvcp::StoreBe32(p + 8 + 4 * i, geometry[i]);
      gvcp::StoreBe32(p + 8 + kGeometryChunkSize, kChunkIdGeometry);
      gvcp::StoreBe32(p + 12 + kGeometryChunkSize, uint32_t(kGeometryChunkSize));
    }
    const KeptFrame* sending;
    {
      std::lock_guard<std::mutex> lock(mutex);
      history.push_back(std::move(frame));
      sending = &history.back();  // only this thread removes kept frames
    }
    sendFrame(*sending, packet, due);
    if (stopRequested) break;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.frames;
    }
    changed.notify_all();
    if (interval.count()) {
      nextFrame += interval;
      if (nextFrame < Clock::now()) nextFrame = Clock::now();
      if (!sleepUntil(nextFrame)) break;
    }
  }
  // Kept frames still answer resend requests until the stream is stopped.
  std::unique_lock<std::mutex> lock(mutex);
  running = !stopRequested;
  changed.notify_all();
  changed.wait(lock, [&] { return stopRequested.load(); });
}

void Streamer::handleResend(const uint8_t* command, std::size_t size) {
  if (size < sizeof(gvcp::PacketResendCommand)) return;
  const auto m = gvcp::LoadMessage<gvcp::PacketResendCommand>(command);
  if (m.header.key != gvcp::kCommandKey || m.header.command.get() != uint16_t(gvcp::Command::PacketResend)) return;
  Impl& d = *impl_;
  std::vector<uint8_t> packet;
  std::vector<std::vector<uint8_t>> out;
  int fd;
  sockaddr_in dest;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.socket < 0 || m.streamChannel.get() != d.target.channel) return;
    fd = d.socket;
    dest = d.to;
    ++d.counters.resendRequests;
    if (!d.settings.faults.answerResend) return;
    const uint16_t block = m.blockId.get();
    const uint32_t first = m.firstPacketId.get() & gvsp::kMaxPacketId, last = m.lastPacketId.get() & gvsp::kMaxPacketId;
    auto kept = std::find_if(d.history.begin(), d.history.end(), [&](const KeptFrame& f) { return f.block == block; });
    for (uint64_t id = first; id <= last && id < uint64_t(first) + 10000; ++id) {
      if (kept == d.history.end() || !d.build(*kept, uint32_t(id), gvsp::kStatusResent, packet)) {
        ++d.counters.unavailable;
        continue;
      }
      if (d.draw(d.settings.faults.loss)) {
        ++d.counters.dropped;
        continue;
      }
      out.push_back(packet);
    }
    d.counters.resentPackets += out.size();
  }
  for (const auto& p : out) d.transmit(fd, dest, p);
}

bool Streamer::fireTestPacket(const StreamTarget& target) {
  const std::size_t length = target.packetSize > gvsp::kIpUdpHeaderSize ? target.packetSize - gvsp::kIpUdpHeaderSize : 0;
  if (length < gvsp::kHeaderSize) return false;
  std::vector<uint8_t> packet(length, 0);
  gvsp::Store(packet.data(), gvsp::MakeHeader(gvsp::kStatusSuccess, 0, gvsp::kFormatLeader, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target.destination);
  to.sin_port = htons(target.port);
  int s;
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    s = impl_->socket;
  }
  if (s < 0) {
    try {
      s = OpenSocket(target.sourceAddress, target.sourcePort);
      own = true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  const bool sent =
      ::sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == ssize_t(length);
  if (own) ::close(s);
  return sent;
}

}  // namespace gigecam

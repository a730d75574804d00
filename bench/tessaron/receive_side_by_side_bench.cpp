// GVSP receive, side by side: the socket image engine and a reference
// receiver take the same stream of the simulated camera (1920x1080 Mono8,
// unlimited bandwidth, loopback of a network namespace; root), one after
// the other in one run. The reference is the floor of a receiver: one
// thread, recvmmsg batches, each payload copied into its frame at its
// offset, nothing else (no resend, no statistics, no hand-out).
//
// Counters per packet size:
//   tsx_cpu_s_per_GB, ref_cpu_s_per_GB: CPU of the receiving threads per GB
//     of frame data delivered (engine: its receive and housekeeping threads);
//   cpu_ratio: the engine's CPU over the reference's (1.0: as cheap);
//   tsx_GB_per_s, ref_GB_per_s: frame data delivered per wall second;
//   tsx_lost_frames, ref_lost_frames: frames not delivered whole;
//   tsx_kernel_drops, ref_kernel_drops: datagrams the kernel dropped for a
//     full socket receive buffer during the run (UDP RcvbufErrors of the
//     run's namespace);
//   sender_core_use: the camera's sending thread's CPU over the wall time of
//     the engine's run (near 1: the sender, not the receiver, sets the pace);
//   tsx_core_capacity_GB_per_s: what one receive core would take at the
//     engine's CPU per byte.
// The label names what limited the engine's run.
//
// BM_IdleEngine: a connected engine without a stream, the CPU of its
// threads per second (the housekeeping sleeps while nothing is assembled).
//
//   build/rel/bench/tessaron/tessaron_side_by_side_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CSocketImageEngine.h"
#include "gigecam/Streamer.h"
#include "stream/StreamNetwork.h"
#include "tessaron/gvsp/GvspPackets.h"

namespace {

using namespace tsx;
using namespace std::chrono_literals;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight;
constexpr uint32_t kDevice = test::StreamNetwork::kHost + 1;  // camera 0 (127.0.0.2)
constexpr uint64_t kWarmUp = 20;
constexpr uint32_t kPoolFrames = 16;

// CPU seconds of every thread of this process with that name (the
// scheduler's nanosecond account).
double ThreadCpuSeconds(const std::string& name) {
  double seconds = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream stat(base + "/schedstat");
    double ns = 0;
    if (stat >> ns) seconds += ns * 1e-9;
  }
  ::closedir(d);
  return seconds;
}

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// UDP RcvbufErrors of the namespace of `net`: datagrams dropped for a full
// socket receive buffer since the namespace was made.
uint64_t ReceiveBufferDrops(test::StreamNetwork& net) {
  uint64_t drops = 0;
  net.ns().Run([&] {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
      if (line.rfind("Udp: ", 0) != 0) continue;
      if (names.empty()) {
        names = line;
        continue;
      }
      std::istringstream n(names), v(line);
      std::string name, value;
      while (n >> name && v >> value)
        if (name == "RcvbufErrors") drops = std::stoull(value);
      break;
    }
  });
  return drops;
}

struct Run {
  double cpu = 0, seconds = 0, senderCpu = 0;
  uint64_t frames = 0, lost = 0;
  uint64_t resends = 0, ignored = 0, kernelDrops = 0;
};

test::StreamNetwork MakeNetwork(uint64_t frames) {
  return test::StreamNetwork(1, [&](int, gigecam::CameraConfig& c) {
    c.stream.frameCount = kWarmUp + frames;
    c.stream.bandwidth = 0;
    c.stream.historyFrames = 64;
  });
}

// The engine: frames taken and given back as they complete. The consumer
// looks for frames once a millisecond: the 16 records hold 30 ms of the
// stream at 8000-byte packets (over 100 ms at 1500), and looking more often
// only takes the channel lock from the receive thread and wakes one more
// thread on the shared cores (the reference's collecting thread sleeps 5 ms).
Run RunEngine(uint32_t packetSize, uint64_t frames) {
  test::StreamNetwork net = MakeNetwork(frames);
  net.PatientResend();
  net.Connect(0, kPoolFrames);
  CSocketImageEngine& engine = net.engine();
  Run r;
  double cpuBefore = 0, senderBefore = 0, start = 0;
  uint64_t got = 0;
  std::vector<bool> seen(kWarmUp + frames);
  net.StartStreaming(0, kWidth, kHeight, packetSize);
  double last = Now();
  while (got < kWarmUp + frames && Now() - last < 2.0) {
    CFrameRecord* f = nullptr;
    if (!engine.GetImage(kDevice, &f, 0)) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    const uint64_t n = gigecam::Streamer::FrameNumberOf(f->Data(), f->size);
    if (f->size == kFrameBytes && n < seen.size()) seen[n] = true;
    engine.PopImage(kDevice, f);
    last = Now();
    if (++got == kWarmUp) {
      cpuBefore = ThreadCpuSeconds("tsx-udp-batch") + ThreadCpuSeconds("tsx-housekeep");
      senderBefore = ThreadCpuSeconds("gigecam-gvsp");
      start = last;
    }
  }
  r.seconds = last - start;
  r.cpu = ThreadCpuSeconds("tsx-udp-batch") + ThreadCpuSeconds("tsx-housekeep") - cpuBefore;
  r.senderCpu = ThreadCpuSeconds("gigecam-gvsp") - senderBefore;
  for (uint64_t n = kWarmUp; n < seen.size(); ++n) r.frames += seen[n];
  r.lost = frames - r.frames;
  r.resends = engine.GetDriverParameter(0xB102);
  r.ignored = engine.GetDriverParameter(0xB105);
  r.kernelDrops = ReceiveBufferDrops(net);
  return r;
}

// The reference: one thread, recvmmsg, payloads copied into frame
// buffers (as many as the engine's pool); a frame counts when all of its
// payload packets came.
Run RunReference(uint32_t packetSize, uint64_t frames) {
  test::StreamNetwork net = MakeNetwork(frames);
  int fd = -1;
  uint16_t port = 0;
  net.ns().Run([&] {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(test::StreamNetwork::kHost);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    const int bytes = CSocketImageEngine::kStreamReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  });
  const std::size_t perPacket = gvsp::PayloadBytesFor(packetSize);
  const uint32_t payloadPackets = uint32_t((kFrameBytes + perPacket - 1) / perPacket);
  std::atomic<uint64_t> complete{0};
  std::atomic<bool> stop{false};
  std::atomic<double> cpu{0};
  std::atomic<double> firstAt{0}, lastAt{0};
  std::thread receiver([&] {
    ::pthread_setname_np(::pthread_self(), "ref-recvmmsg");
    constexpr int kBatch = 32;
    constexpr std::size_t kSlot = 65536;
    std::vector<uint8_t> ring(kBatch * kSlot);
    // As many frame buffers as the engine's pool has records.
    std::vector<std::vector<uint8_t>> frame(kPoolFrames, std::vector<uint8_t>(kFrameBytes));
    mmsghdr m[kBatch]{};
    iovec iov[kBatch];
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = {ring.data() + i * kSlot, kSlot};
      m[i].msg_hdr.msg_iov = &iov[i];
      m[i].msg_hdr.msg_iovlen = 1;
    }
    uint16_t block = 0;
    uint32_t packets = 0;
    uint64_t frameCount = 0;
    timespec c0{};
    pollfd p{fd, POLLIN, 0};
    while (!stop) {
      if (::poll(&p, 1, 20) <= 0) continue;
      const int n = ::recvmmsg(fd, m, kBatch, MSG_DONTWAIT, nullptr);
      for (int i = 0; i < n; ++i) {
        const uint8_t* d = ring.data() + i * kSlot;
        const auto h = gvsp::Load<gvsp::PacketHeader>(d);
        const uint16_t b = h.blockId.get();
        if (b != block) {
          block = b;
          packets = 0;
        }
        if (h.format == gvsp::kFormatPayload && m[i].msg_len > gvsp::kHeaderSize) {
          const std::size_t at = std::size_t(h.packetId.get() - 1) * perPacket;
          if (at < kFrameBytes) {
            std::memcpy(frame[b % kPoolFrames].data() + at, d + gvsp::kHeaderSize,
                        std::min<std::size_t>(m[i].msg_len - gvsp::kHeaderSize, kFrameBytes - at));
            ++packets;
          }
        } else if (h.format == gvsp::kFormatTrailer && packets == payloadPackets) {
          if (++frameCount == kWarmUp) {
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            firstAt = Now();
          }
          if (frameCount > kWarmUp) {
            timespec c1{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) * 1e-9;
            lastAt = Now();
            complete = frameCount - kWarmUp;
          }
        }
      }
    }
  });
  using namespace gvcp::reg;
  const double senderBefore = ThreadCpuSeconds("gigecam-gvsp");
  net.WriteRegister(0, kControlChannelPrivilege, 2);
  net.WriteRegister(0, 0xA000, kWidth);
  net.WriteRegister(0, 0xA004, kHeight);
  net.WriteRegister(0, StreamChannelRegister(0, kStreamChannelPacketSize), packetSize);
  net.WriteRegister(0, StreamChannelRegister(0, kStreamChannelDestination), test::StreamNetwork::kHost);
  net.WriteRegister(0, StreamChannelRegister(0, kStreamChannelPort), port);
  net.WriteRegister(0, 0xA014, 1);
  uint64_t seen = 0;
  double quietSince = Now();
  while (complete < frames && Now() - quietSince < 2.0) {
    std::this_thread::sleep_for(5ms);
    if (complete != seen) {
      seen = complete;
      quietSince = Now();
    }
  }
  stop = true;
  receiver.join();
  ::close(fd);
  Run r;
  r.cpu = cpu;
  r.seconds = lastAt - firstAt;
  r.frames = complete;
  r.lost = frames - r.frames;
  r.senderCpu = ThreadCpuSeconds("gigecam-gvsp") - senderBefore;
  r.kernelDrops = ReceiveBufferDrops(net);
  return r;
}

void BM_SideBySide(benchmark::State& state) {
  if (!netns::UnavailableReason().empty()) return state.SkipWithError("network namespaces need root");
  const uint32_t packetSize = uint32_t(state.range(0));
  const uint64_t frames = uint64_t(state.range(1));
  Run tsx, ref;
  for (auto _ : state) {
    tsx = RunEngine(packetSize, frames);
    ref = RunReference(packetSize, frames);
  }
  const double gbTsx = double(tsx.frames) * kFrameBytes / 1e9, gbRef = double(ref.frames) * kFrameBytes / 1e9;
  state.counters["tsx_cpu_s_per_GB"] = gbTsx ? tsx.cpu / gbTsx : 0;
  state.counters["ref_cpu_s_per_GB"] = gbRef ? ref.cpu / gbRef : 0;
  state.counters["cpu_ratio"] = gbTsx && gbRef && ref.cpu ? (tsx.cpu / gbTsx) / (ref.cpu / gbRef) : 0;
  state.counters["tsx_GB_per_s"] = tsx.seconds > 0 ? gbTsx / tsx.seconds : 0;
  state.counters["ref_GB_per_s"] = ref.seconds > 0 ? gbRef / ref.seconds : 0;
  state.counters["tsx_lost_frames"] = double(tsx.lost);
  state.counters["ref_lost_frames"] = double(ref.lost);
  state.counters["tsx_kernel_drops"] = double(tsx.kernelDrops);
  state.counters["ref_kernel_drops"] = double(ref.kernelDrops);
  state.counters["tsx_resend_requests"] = double(tsx.resends);
  state.counters["tsx_ignored_packets"] = double(tsx.ignored);
  const double senderUse = tsx.seconds > 0 ? tsx.senderCpu / tsx.seconds : 0;
  state.counters["sender_core_use"] = senderUse;
  // What one receive core could take at the engine's cost per byte.
  state.counters["tsx_core_capacity_GB_per_s"] = tsx.cpu > 0 ? gbTsx / tsx.cpu : 0;
  const double receiverUse = tsx.seconds > 0 ? tsx.cpu / tsx.seconds : 0;
  char label[160];
  std::snprintf(label, sizeof label, "%s (camera sender %.0f %% of a core, engine receive %.0f %%)",
                senderUse > 0.85 && receiverUse < 0.85 ? "limit: the sender and its kernel path"
                : receiverUse > 0.85                   ? "limit: the receive core"
                                                       : "limit: neither (CPU shared with other load?)",
                100 * senderUse, 100 * receiverUse);
  state.SetLabel(label);
}
// A connected engine with no stream: the CPU its threads use per second.
void BM_IdleEngine(benchmark::State& state) {
  if (!netns::UnavailableReason().empty()) return state.SkipWithError("network namespaces need root");
  test::StreamNetwork net = MakeNetwork(0);
  net.Connect(0, kPoolFrames);
  std::this_thread::sleep_for(100ms);
  const double before = ThreadCpuSeconds("tsx-udp-batch") + ThreadCpuSeconds("tsx-housekeep"), start = Now();
  for (auto _ : state) std::this_thread::sleep_for(2s);
  const double cpu = ThreadCpuSeconds("tsx-udp-batch") + ThreadCpuSeconds("tsx-housekeep") - before;
  state.counters["engine_cpu_us_per_s"] = 1e6 * cpu / (Now() - start);
}
BENCHMARK(BM_IdleEngine)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK(BM_SideBySide)->Args({1500, 500})->Args({8000, 1000})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

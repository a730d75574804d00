// The filter driver as a user runs it, against a plain packet-socket
// receiver on the same stream.
//
// BM_HostedAgainstPacketRing/<packet size>/<frames>/<wait>/<client buffers>: the simulated camera's
// streamer in a test namespace sends 1920x1080 Mono8 frames over a veth
// link (MTU raised for large packets) at 400 MB/s. First to Tessaron's
// kernel image engine in this process, served by the driver in ndis-host
// (a process of its own, started as the driver's service, its AF_PACKET
// wire on the link); then, in the same run, to the reference: one thread
// reading a TPACKET_V3 ring on the same link that copies each payload of
// the stream's port into one of 16 frame buffers and counts the frames
// whose every byte came. CPU seconds per GB of frame data delivered:
// hosted_cpu_s_per_GB (every thread of the host, and the thread taking the
// frames here, which waits in the driver for each frame with wait 1 and
// looks for one every millisecond with wait 0; with client_buffers 1 the
// frames are written into buffers of this process given to the driver
// once, else into the driver's own, mapped here for each frame) against
// ring_cpu_s_per_GB (the reference's thread); their ratio
// hosted_cpu_ratio (goal: at most 1.0); with each thread's page faults and
// waits per frame. Kernel work of the veth transmit
// and of filling the rings runs on the camera's sending thread and is in
// neither figure.
//
//   build/rel/bench/pktsieve/pktsieve_host_bench      (root)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CKernelImageEngine.h"
#include "gigecam/Streamer.h"
#include "net/CUdpSocketManager.h"
#include "netns/netns.h"
#include "veth_link.h"
#include "os/driver_store.h"
#include "os/net_config.h"
#include "os/services.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight;
constexpr uint32_t kCamera = 0xA9FE3D02, kHost = 0xA9FE3D01;  // 169.254.61.2, .1
constexpr uint32_t kBuffers = 16;
constexpr uint64_t kWarmUp = kBuffers + 4;  // every buffer filled once first

// What a thread has used: CPU seconds, minor page faults, and context
// switches (voluntary: it waited; involuntary: it was preempted).
struct Usage {
  double cpu = 0, faults = 0, waits = 0, preempted = 0;
  Usage& operator+=(const Usage& o) {
    cpu += o.cpu, faults += o.faults, waits += o.waits, preempted += o.preempted;
    return *this;
  }
  Usage operator-(const Usage& o) const { return {cpu - o.cpu, faults - o.faults, waits - o.waits, preempted - o.preempted}; }
};

// Faults and switches of one task from its stat and status files.
void ReadTaskCounts(const std::string& task, Usage& u) {
  std::string stat;
  std::getline(std::ifstream(task + "/stat"), stat);
  const size_t close = stat.rfind(')');  // the name may hold spaces
  if (close != std::string::npos) {
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 10 && in >> field; ++k)
      if (k == 10) u.faults = std::stod(field);
  }
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.waits = std::stod(line.substr(24));
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) u.preempted = std::stod(line.substr(27));
  }
}

// The use of a process's threads, by thread name.
std::map<std::string, Usage> ProcessUsage(int pid) {
  std::map<std::string, Usage> use;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return use;
  while (dirent* e = readdir(d)) {
    double ns = 0;
    std::string name;
    const std::string task = dir + "/" + e->d_name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (e->d_name[0] == '.' || !(std::ifstream(task + "/schedstat") >> ns)) continue;
    Usage u;
    ReadTaskCounts(task, u);
    u.cpu = ns * 1e-9;
    use[name] += u;
  }
  closedir(d);
  return use;
}
double ThisThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
Usage ThisThreadUsage() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return {ThisThreadCpu(), double(r.ru_minflt), double(r.ru_nvcsw), double(r.ru_nivcsw)};
}

struct Result {
  double cpu = 0;
  uint64_t frames = 0;
  std::map<std::string, Usage> parts;  // the host's threads by name, and the taking thread
};

gigecam::StreamSettings Stream(uint64_t frames) {
  gigecam::StreamSettings s;
  s.width = kWidth;
  s.height = kHeight;
  s.frameRate = 0;
  s.bandwidth = 400'000'000;
  s.frameCount = kWarmUp + frames;
  return s;
}

// The reference: a TPACKET_V3 ring on the link, read block by block by one
// thread that assembles the GVSP frames of one UDP port.
class RingReceiver {
 public:
  // Opened in the calling thread's namespace; false when it cannot be.
  bool Open(const std::string& link, uint16_t port) {
    port_ = port;
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
    int version = TPACKET_V3;
    tpacket_req3 req{};
    req.tp_block_size = kBlockBytes;
    req.tp_block_nr = kBlocks;
    req.tp_frame_size = 2048;
    req.tp_frame_nr = kBlockBytes / 2048 * kBlocks;
    req.tp_retire_blk_tov = 1;
    if (fd_ < 0 || setsockopt(fd_, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
        setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0)
      return false;
    void* ring = mmap(nullptr, size_t{kBlockBytes} * kBlocks, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (ring == MAP_FAILED) return false;
    ring_ = static_cast<uint8_t*>(ring);
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(if_nametoindex(link.c_str()));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
    buffers_.assign(kBuffers, std::vector<uint8_t>(kFrameBytes));
    return true;
  }
  ~RingReceiver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (ring_) munmap(ring_, size_t{kBlockBytes} * kBlocks);
    if (fd_ >= 0) close(fd_);
  }
  void Start() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "ref-ring");
      Run();
    });
  }
  uint64_t frames() const { return frames_.load(); }
  // CPU of the reading thread when the warm-up ended and now.
  Usage used() const {
    std::lock_guard<std::mutex> g(useMu_);
    return last_ - warm_;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr uint32_t kBlockBytes = 1u << 20, kBlocks = 64;

  void Packet(const uint8_t* p, uint32_t n) {
    // IPv4 without options to our port, then GVSP: status, block id,
    // format, 24-bit packet id.
    if (n < 14 + 20 + 8 + 8 || p[12] != 0x08 || p[13] != 0x00 || p[14] != 0x45 || p[23] != 17) return;
    const uint8_t* udp = p + 34;
    if ((udp[2] << 8 | udp[3]) != port_) return;
    const uint8_t* g = udp + 8;
    const uint32_t len = n - 42;
    const uint16_t block = uint16_t(g[2] << 8 | g[3]);
    const uint8_t format = g[4] & 0x0F;
    const uint32_t id = uint32_t(g[5]) << 16 | uint32_t(g[6]) << 8 | g[7];
    if (format == 1) {  // leader
      block_ = block;
      got_ = 0;
      per_ = 0;
      slot_ = (slot_ + 1) % kBuffers;
    } else if (format == 3 && block == block_) {  // payload
      const uint32_t bytes = len - 8;
      if (id == 1) per_ = bytes;
      if (!per_) return;
      const size_t at = size_t(id - 1) * per_;
      if (at + bytes > kFrameBytes) return;
      std::memcpy(buffers_[slot_].data() + at, g + 8, bytes);
      got_ += bytes;
    } else if (format == 2 && block == block_ && got_ == kFrameBytes) {  // trailer of a whole frame
      const Usage now = ThisThreadUsage();
      std::lock_guard<std::mutex> g(useMu_);
      if (++frames_ == kWarmUp) warm_ = now;
      last_ = now;
    }
  }
  void Run() {
    uint32_t next = 0;
    while (!stop_) {
      auto* b = reinterpret_cast<tpacket_block_desc*>(ring_ + size_t{next} * kBlockBytes);
      if (!(__atomic_load_n(&b->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 100);
        continue;
      }
      uint8_t* at = reinterpret_cast<uint8_t*>(b) + b->hdr.bh1.offset_to_first_pkt;
      for (uint32_t i = 0; i < b->hdr.bh1.num_pkts; ++i) {
        auto* h = reinterpret_cast<tpacket3_hdr*>(at);
        Packet(at + h->tp_mac, h->tp_snaplen);
        at += h->tp_next_offset;
      }
      __atomic_store_n(&b->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
      next = (next + 1) % kBlocks;
    }
  }

  int fd_ = -1;
  uint8_t* ring_ = nullptr;
  uint16_t port_ = 0;
  std::vector<std::vector<uint8_t>> buffers_;
  uint32_t slot_ = 0, per_ = 0;
  uint16_t block_ = 0;
  size_t got_ = 0;
  std::atomic<uint64_t> frames_{0};
  mutable std::mutex useMu_;
  Usage warm_, last_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The Tessaron client on the host: frames taken from the kernel engine after
// a wait in the driver for each (wait), or by looking once a millisecond;
// CPU of the host process and of this thread over the measured frames.
Result MeasureHosted(const netns::Namespace& far, tsx::CKernelImageEngine& engine, uint16_t port, int hostPid,
                     uint32_t packetSize, uint64_t frames, bool wait) {
  gigecam::Streamer streamer(Stream(frames));
  far.Run([&] { streamer.start({kCamera, 20202, kHost, port, packetSize}); });
  Result r;
  uint64_t got = 0;
  std::map<std::string, Usage> before;
  Usage mineBefore;
  auto last = std::chrono::steady_clock::now();
  while (got < kWarmUp + frames && std::chrono::steady_clock::now() - last < 2s) {
    tsx::CFrameRecord* f = nullptr;
    if (wait) {
      const auto w = engine.WaitForImage(kCamera, 0, 100);
      if (w == tsx::CKernelImageEngine::FrameWait::kTimedOut) continue;
      if (w != tsx::CKernelImageEngine::FrameWait::kReady) {
        got = 0;  // no figure without the driver's wait
        break;
      }
    }
    if (!engine.GetImage(kCamera, &f, 0)) {
      if (!wait) std::this_thread::sleep_for(1ms);
      continue;
    }
    const bool whole = f->size == kFrameBytes;
    engine.PopImage(kCamera, f);
    if (!whole) continue;
    last = std::chrono::steady_clock::now();
    if (++got == kWarmUp) {
      before = ProcessUsage(hostPid);
      mineBefore = ThisThreadUsage();
    }
  }
  for (const auto& [name, use] : ProcessUsage(hostPid)) r.parts[name] = use - before[name];
  r.parts["client"] = ThisThreadUsage() - mineBefore;
  for (const auto& part : r.parts) r.cpu += part.second.cpu;
  r.frames = got > kWarmUp ? got - kWarmUp : 0;
  streamer.stop();
  return r;
}

// The channel's frames go to buffers of this process, shared with the
// host once (the engine's user buffers): no frame is mapped or unmapped.
bool GiveClientBuffers(tsx::CKernelImageEngine& engine) {
  engine.ResetImageQueue(kCamera);
  if (!engine.InitImageQueue(kCamera, kBuffers, false)) return false;
  for (uint32_t i = 0; i < kBuffers; ++i) {
    void* b = engine.AllocateUserBuffer(uint32_t(kFrameBytes));
    if (!b || !engine.AddToUserImageQueue(kCamera, b, uint32_t(kFrameBytes), 0)) return false;
  }
  return true;
}

Result MeasureRing(const netns::Namespace& near, const netns::Namespace& far, const std::string& link, uint16_t port,
                   uint32_t packetSize, uint64_t frames) {
  RingReceiver ring;
  bool opened = false;
  near.Run([&] { opened = ring.Open(link, port); });
  if (!opened) return {};
  ring.Start();
  gigecam::Streamer streamer(Stream(frames));
  far.Run([&] { streamer.start({kCamera, 20202, kHost, port, packetSize}); });
  uint64_t seen = 0;
  auto last = std::chrono::steady_clock::now();
  while (ring.frames() < kWarmUp + frames && std::chrono::steady_clock::now() - last < 2s) {
    if (ring.frames() != seen) {
      seen = ring.frames();
      last = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(5ms);
  }
  ring.Stop();
  streamer.stop();
  Result r;
  r.frames = ring.frames() > kWarmUp ? ring.frames() - kWarmUp : 0;
  r.parts["ref-ring"] = ring.used();
  r.cpu = r.parts["ref-ring"].cpu;
  return r;
}

void BM_HostedAgainstPacketRing(benchmark::State& state) {
  if (!netns::UnavailableReason().empty()) return state.SkipWithError("network namespaces need root");
  const uint32_t packetSize = uint32_t(state.range(0));
  const uint64_t frames = uint64_t(state.range(1));
  const bool wait = state.range(2) != 0;
  const bool clientBuffers = state.range(3) != 0;
  netns::Namespace near("near"), far("far");
  netns::Veth link(near, "169.254.61.1/24", far, "169.254.61.2/24");
  if (!FitLinkMtu(near, far, link, packetSize)) return state.SkipWithError("cannot set the link MTU");
  char dir[] = "/tmp/pktsieve-host-bench-XXXXXX";
  if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
  const std::string root = std::string(dir) + "/root";
  setenv("DS_WINDOWS_ROOT", root.c_str(), 1);
  setenv("NDIS_DEVICE_DIR", (std::string(dir) + "/dev").c_str(), 1);
  std::string copy;
  os::driver_store(root).copy_inf(INSTALLER_INF, std::filesystem::path(INSTALLER_INF).parent_path(), copy);
  {
    os::net_config cfg(root);
    std::string holder;
    cfg.acquire_write_lock(1000, "bench", holder);
    cfg.initialize();
    cfg.install(os::netservice_class_guid, "MS_pktsieveOlvara");
    cfg.apply();
  }
  const os::services svc(root);
  svc.create("pktsieveOlvara", {NDIS_HOST_BINARY});
  uint32_t started = 1;
  near.Run([&] { started = svc.start("pktsieveOlvara", 10000); });
  Result hosted, ring;
  if (started == 0) {
    for (auto _ : state) {
      {
        std::shared_ptr<tsx::CUdpSocketManager> manager;
        std::unique_ptr<tsx::CKernelImageEngine> engine;
        bool ready = false;
        near.Run([&] {
          manager = std::make_shared<tsx::CUdpSocketManager>();
          engine = std::make_unique<tsx::CKernelImageEngine>(manager);
          ready = engine->Initialize();
        });
        if (!ready || !engine->CreateChannel(kCamera, kHost, kBuffers, 1)) {
          state.SkipWithError("the kernel engine found no driver on the host");
          break;
        }
        if (clientBuffers && !GiveClientBuffers(*engine)) {
          state.SkipWithError("the driver took no buffer of this process");
          break;
        }
        const uint16_t port = manager->GetPorts(tsx::kPortKindStream).at(0);
        hosted = MeasureHosted(far, *engine, port, svc.running_pid("pktsieveOlvara"), packetSize, frames, wait);
        engine->Shutdown();
      }
      ring = MeasureRing(near, far, link.nameA(), 50123, packetSize, frames);
    }
  } else {
    state.SkipWithError("the driver's host did not start");
  }
  svc.stop("pktsieveOlvara", 10000);
  unsetenv("NDIS_DEVICE_DIR");
  unsetenv("DS_WINDOWS_ROOT");
  std::filesystem::remove_all(dir);
  const double gbHosted = double(hosted.frames) * kFrameBytes / 1e9, gbRing = double(ring.frames) * kFrameBytes / 1e9;
  const double hostedPerGB = gbHosted ? hosted.cpu / gbHosted : 0, ringPerGB = gbRing ? ring.cpu / gbRing : 0;
  state.counters["hosted_cpu_s_per_GB"] = hostedPerGB;
  state.counters["ring_cpu_s_per_GB"] = ringPerGB;
  state.counters["hosted_cpu_ratio"] = ringPerGB ? hostedPerGB / ringPerGB : 0;
  // Where the hosted path's CPU goes: the wire, timer and control-device
  // threads of the host, and the client's taking thread.
  // Per measured frame, the page faults and the waits (voluntary context
  // switches) of each thread: a frame costs the reference no fault and a
  // few waits for the next ring block.
  for (const auto& [name, use] : hosted.parts) {
    if (!gbHosted || use.cpu <= 0) continue;
    state.counters["hosted_" + name + "_s_per_GB"] = use.cpu / gbHosted;
    state.counters["hosted_" + name + "_faults_per_frame"] = use.faults / double(hosted.frames);
    state.counters["hosted_" + name + "_waits_per_frame"] = use.waits / double(hosted.frames);
  }
  if (ring.frames) {
    state.counters["ring_faults_per_frame"] = ring.parts["ref-ring"].faults / double(ring.frames);
    state.counters["ring_waits_per_frame"] = ring.parts["ref-ring"].waits / double(ring.frames);
  }
  state.counters["hosted_frames"] = double(hosted.frames);
  state.counters["ring_frames"] = double(ring.frames);
}
BENCHMARK(BM_HostedAgainstPacketRing)
    ->ArgNames({"packet", "frames", "wait", "client_buffers"})
    ->Args({1500, 300, 1, 0})
    ->Args({9000, 300, 1, 0})
    ->Args({1500, 300, 1, 1})
    ->Args({9000, 300, 1, 1})
    ->Args({1500, 300, 0, 0})
    ->Args({9000, 300, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

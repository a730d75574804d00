// The packet filter driver's cost.
//
// BM_ClassifyAndCopy/<packet size>: 1920x1080 Mono8 frames in GVSP packets
// of that size on the wire, lists built once and indicated again (a new
// block id each frame) 32 at a time to the driver, which classifies each
// packet and copies its payload into the frame buffer; every frame is then
// taken and given back through the control device. Packets and bytes per
// second. BM_FeederOnly/<size> is the same stream to a port nobody
// registered: the driver looks each packet up and passes it up.
// BM_ClassifyAndCopyResend/<size> is BM_ClassifyAndCopy with packet resend
// on (driver and channel): every in-order packet moves the slot's resend
// timer on; resends counts the requests sent (none for a whole stream).
//
// BM_CpuPerGB/<packet size>: the simulated camera's streamer in a test
// namespace sends 1920x1080 Mono8 frames over a veth link (MTU 9000 for
// the large packets) at 400 MB/s, first to the driver on the AF_PACKET
// wire with Tessaron's kernel image engine taking the frames, then to the
// socket engine, in the same run. CPU seconds per GB of frame data
// delivered: driver path (wire, timer and control device threads, and the
// thread taking the frames) and socket engine (its receive and
// housekeeping threads, and the thread taking the frames, which looks for
// a frame every millisecond); their ratio driver_cpu_ratio (goal: at most
// 0.5). Kernel work of the veth transmit
// and of filling the packet ring runs on the camera's sending thread and
// is in neither figure; the socket engine's receive system calls are in
// its own.
//
//   build/rel/bench/pktsieve/pktsieve_bench      (root)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/CKernelImageEngine.h"
#include "engine/CSocketImageEngine.h"
#include "gigecam/Streamer.h"
#include "ndis/control_socket.h"
#include "ndis/packet_wire.h"
#include "netns/netns.h"
#include "veth_link.h"
#include "pktsieve/driver.h"
#include "pktsieve/interface.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight;
constexpr uint32_t kCamera = 0xA9FE3C02, kHost = 0xA9FE3C01;  // 169.254.60.2, .1
constexpr uint16_t kPort = 50000;

void Put2(uint8_t* p, size_t at, uint16_t v) {
  p[at] = uint8_t(v >> 8);
  p[at + 1] = uint8_t(v);
}
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

// One Ethernet frame carrying a GVSP packet from the camera.
std::vector<uint8_t> Frame(uint16_t dstPort, uint16_t block, uint8_t format, uint32_t id, const uint8_t* body,
                           size_t n) {
  std::vector<uint8_t> f(50 + n, 0);
  Put(f, 12, 0x0800, 2);
  f[14] = 0x45;
  Put(f, 16, 36 + n, 2);
  f[22] = 64;
  f[23] = 17;
  Put(f, 26, kCamera, 4);
  Put(f, 30, kHost, 4);
  Put(f, 34, 20202, 2);
  Put(f, 36, dstPort, 2);
  Put(f, 38, 16 + n, 2);
  Put(f, 44, block, 2);
  f[46] = format;
  Put(f, 47, id, 3);
  if (n) std::memcpy(&f[50], body, n);
  return f;
}

// The packets of one frame: leader, payloads, trailer.
std::vector<ndis::Feeder::Packet> FramePackets(uint16_t dstPort, uint16_t block, uint32_t packetSize) {
  const size_t per = packetSize - 36;
  std::vector<uint8_t> pixels(kFrameBytes, 0x5A);
  std::vector<ndis::Feeder::Packet> out;
  std::vector<uint8_t> leader(36, 0);
  Put(leader, 2, 1, 2);
  Put(leader, 12, 0x01080001, 4);
  Put(leader, 16, kWidth, 4);
  Put(leader, 20, kHeight, 4);
  out.push_back({Frame(dstPort, block, 1, 0, leader.data(), leader.size())});
  uint32_t id = 1;
  for (size_t at = 0; at < kFrameBytes; at += per, ++id)
    out.push_back({Frame(dstPort, block, 3, id, pixels.data() + at, std::min(per, kFrameBytes - at))});
  std::vector<uint8_t> trailer(8, 0);
  Put(trailer, 2, 1, 2);
  Put(trailer, 4, kHeight, 4);
  out.push_back({Frame(dstPort, block, 2, id, trailer.data(), trailer.size())});
  return out;
}

void Feed(benchmark::State& state, bool registered, bool resend = false) {
  const uint32_t packetSize = uint32_t(state.range(0));
  NTSTATUS st;
  auto driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
  ndis::Feeder::Options o;
  o.record = false;
  ndis::Feeder feeder(o);
  feeder.Attach();
  feeder.Restart();
  ndis::Process proc(100);
  auto dev = ndis::DeviceHandle::Open(proc, pktsieve::kDevicePath, &st);
  ULONG r;
  if (registered) {
    pktsieve::PortIn port{kPort};
    dev->Control(pktsieve::kSetPort, &port, sizeof port, nullptr, 0, &r);
  }
  pktsieve::CreateChannelIn create{kCamera, 0, 4};
  dev->Control(pktsieve::kCreateChannel, &create, sizeof create, nullptr, 0, &r);
  if (resend) {
    pktsieve::DriverParameterIn on{pktsieve::kEnablePacketResend, 1};
    dev->Control(pktsieve::kSetDriverParameter, &on, sizeof on, nullptr, 0, &r);
    pktsieve::ChannelSetIn channelOn{kCamera, pktsieve::kChannelPacketResend, 1, 0};
    dev->Control(pktsieve::kSetChannelParameter, &channelOn, sizeof channelOn, nullptr, 0, &r);
  }
  const std::vector<ndis::Feeder::Packet> packets = FramePackets(kPort, 1, packetSize);
  auto batch = feeder.Prepare(packets);
  uint64_t bytes = 0, delivered = 0;
  for (const auto& p : packets) bytes += p[0].size();
  uint16_t block = 0;
  for (auto _ : state) {
    // A new block id for every frame: a repeated one would be refused.
    block = uint16_t(block % 0xFFFF + 1);
    for (size_t i = 0; i < batch->size(); ++i) Put2(batch->bytes(i), 44, block);
    feeder.Indicate(*batch);
    pktsieve::KeyIn key{kCamera};
    pktsieve::FrameDescriptor d;
    if (dev->Control(pktsieve::kGetFrame, &key, sizeof key, &d, sizeof d, &r) == STATUS_SUCCESS) {
      pktsieve::KeyIndexIn give{kCamera, d.bufferIndex};
      dev->Control(pktsieve::kReleaseFrame, &give, sizeof give, nullptr, 0, &r);
      ++delivered;
    }
  }
  const double frames = double(state.iterations());
  state.counters["packets_per_s"] = benchmark::Counter(frames * double(packets.size()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] = benchmark::Counter(frames * double(bytes), benchmark::Counter::kIsRate);
  state.counters["frames_delivered"] = double(delivered);
  if (resend) {
    pktsieve::DriverParameterIn get{pktsieve::kPacketResendsAmount, 0};
    uint64_t resends = 0;
    dev->Control(pktsieve::kGetDriverParameter, &get, sizeof get, &resends, sizeof resends, &r);
    state.counters["resends"] = double(resends);
  }
  dev.reset();
  batch.reset();
  feeder.Pause();
  feeder.Detach();
  driver->Unload();
}
void BM_ClassifyAndCopy(benchmark::State& state) { Feed(state, true); }
void BM_FeederOnly(benchmark::State& state) { Feed(state, false); }
void BM_ClassifyAndCopyResend(benchmark::State& state) { Feed(state, true, true); }
BENCHMARK(BM_ClassifyAndCopy)->Arg(1500)->Arg(9000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeederOnly)->Arg(1500)->Arg(9000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyAndCopyResend)->Arg(1500)->Arg(9000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- CPU per GB
// CPU seconds of this process's threads with one of the names.
double ThreadsCpu(const std::set<std::string>& names) {
  double seconds = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    double ns = 0;
    if (names.count(name) && std::ifstream(task + "/schedstat") >> ns) seconds += ns * 1e-9;
  }
  closedir(d);
  return seconds;
}
double ThisThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kEngineBuffers = 16;  // frames a channel holds, on both paths

struct Result {
  double cpu = 0;
  uint64_t frames = 0;
};

// Takes the next frame of the engine and gives it back; true for a whole one.
bool TakeOne(tsx::IImageEngine& engine) {
  tsx::CFrameRecord* f = nullptr;
  if (!engine.GetImage(kCamera, &f, 0)) return false;
  const bool whole = f->size == kFrameBytes;
  engine.PopImage(kCamera, f);
  return whole;
}

// Streams warm-up and measured frames to `port` and takes them with
// `take` (true when a whole frame was taken); CPU of `threads` and of the
// taking thread over the measured frames.
Result Measure(const netns::Namespace& far, uint16_t port, uint32_t packetSize, uint64_t frames,
               const std::set<std::string>& threads, const std::function<bool()>& take) {
  // Every buffer has been filled once before measuring: its first use
  // allocates and faults its pages in.
  constexpr uint64_t kWarmUp = kEngineBuffers + 4;
  gigecam::StreamSettings s;
  s.width = kWidth;
  s.height = kHeight;
  s.frameRate = 0;
  s.bandwidth = 400'000'000;
  s.frameCount = kWarmUp + frames;
  gigecam::Streamer streamer(s);
  far.Run([&] { streamer.start({kCamera, 20202, kHost, port, packetSize}); });
  Result r;
  uint64_t got = 0;
  double before = 0, mineBefore = 0;
  auto last = std::chrono::steady_clock::now();
  while (got < kWarmUp + frames && std::chrono::steady_clock::now() - last < 2s) {
    if (!take()) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    last = std::chrono::steady_clock::now();
    if (++got == kWarmUp) {
      before = ThreadsCpu(threads);
      mineBefore = ThisThreadCpu();
    }
  }
  r.cpu = ThreadsCpu(threads) - before + ThisThreadCpu() - mineBefore;
  r.frames = got > kWarmUp ? got - kWarmUp : 0;
  streamer.stop();
  return r;
}

void BM_CpuPerGB(benchmark::State& state) {
  if (!netns::UnavailableReason().empty()) return state.SkipWithError("network namespaces need root");
  const uint32_t packetSize = uint32_t(state.range(0));
  const uint64_t frames = uint64_t(state.range(1));
  netns::Namespace near("near"), far("far");
  netns::Veth link(near, "169.254.60.1/24", far, "169.254.60.2/24");
  if (!FitLinkMtu(near, far, link, packetSize)) return state.SkipWithError("cannot set the link MTU");
  Result driverPath, socketPath;
  for (auto _ : state) {
    {
      char dir[] = "/tmp/pktsieve-bench-XXXXXX";
      if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
      setenv("NDIS_DEVICE_DIR", dir, 1);
      NTSTATUS st;
      auto driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
      std::unique_ptr<ndis::PacketWire> wire;
      std::unique_ptr<tsx::CKernelImageEngine> engine;
      std::shared_ptr<tsx::CUdpSocketManager> manager;
      auto server = ndis::ControlSocketServer::Start(ndis::DeviceSocketPath(pktsieve::kDevicePath),
                                                     pktsieve::kDevicePath);
      near.Run([&] {
        ndis::PacketWire::Options o;
        o.interface = link.nameA();
        NDIS_STATUS s;
        wire = ndis::PacketWire::Open(o, &s);
        manager = std::make_shared<tsx::CUdpSocketManager>();
        engine = std::make_unique<tsx::CKernelImageEngine>(manager);
        engine->Initialize();
      });
      if (!wire || !engine->CreateChannel(kCamera, kHost, kEngineBuffers, 1)) return state.SkipWithError("driver set-up failed");
      driverPath = Measure(far, manager->GetPorts(tsx::kPortKindStream).at(0), packetSize, frames,
                           {"ndis-wire", "ndis-timer", "ndis-control"}, [&] { return TakeOne(*engine); });
      engine->Shutdown();
      engine.reset();
      server.reset();
      wire.reset();
      driver->Unload();
      unsetenv("NDIS_DEVICE_DIR");
      rmdir(dir);
    }
    {
      std::unique_ptr<tsx::CSocketImageEngine> engine;
      near.Run([&] {
        engine = std::make_unique<tsx::CSocketImageEngine>(std::make_shared<tsx::CUdpSocketManager>());
        engine->Initialize();
        engine->SetHostAddress(kHost);
      });
      engine->CreateChannel(kCamera, kHost, kEngineBuffers, 1);
      socketPath = Measure(far, engine->GetStreamPorts().at(0), packetSize, frames, {"tsx-udp-batch", "tsx-housekeep"},
                           [&] { return TakeOne(*engine); });
      engine->Shutdown();
    }
  }
  const double gbDriver = double(driverPath.frames) * kFrameBytes / 1e9;
  const double gbSocket = double(socketPath.frames) * kFrameBytes / 1e9;
  const double driverPerGB = gbDriver ? driverPath.cpu / gbDriver : 0, socketPerGB = gbSocket ? socketPath.cpu / gbSocket : 0;
  state.counters["driver_cpu_s_per_GB"] = driverPerGB;
  state.counters["socket_cpu_s_per_GB"] = socketPerGB;
  state.counters["driver_cpu_ratio"] = socketPerGB ? driverPerGB / socketPerGB : 0;
  state.counters["driver_frames"] = double(driverPath.frames);
  state.counters["socket_frames"] = double(socketPath.frames);
}
BENCHMARK(BM_CpuPerGB)->Args({1500, 300})->Args({9000, 300})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

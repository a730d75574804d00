// GVSP receive of the socket image engine, 1920x1080 Mono8 frames:
//   BM_PacketHandler: the packet path alone (datagrams fed straight in, lost
//     packets answered at once): CPU per frame, allocations per packet.
//   BM_LoopbackReceive: the simulated camera streaming over the loopback of a
//     network namespace (root) at 1 GbE line rate or unlimited: frames and
//     bytes per second delivered, the engine's CPU per frame (the process's
//     CPU less the camera's sending thread and the consumer), allocations per
//     packet received.
// Arguments: packet size (1500, 8000), injected loss in per mille (0, 10),
// and for the loopback one the camera's bandwidth in MB/s (0: unlimited).
//
//   build/<dir>/bench/tessaron/tessaron_stream_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include "engine/CSocketImageEngine.h"
#include "gigecam/Streamer.h"
#include "stream/StreamNetwork.h"
#include "tessaron/gvsp/GvspPackets.h"

// Every allocation of the process is counted (the replacements pair malloc
// with free, which the compiler cannot see through).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counts calls from all threads since process start, setup included, so the benchmarks read it
// before and after the measured stretch and use the difference.
std::atomic<uint64_t> g_allocations{0};
}
void* operator new(std::size_t n) {
  // Relaxed order is enough: the counter is only a tally, and no other data is published through
  // it.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation is counted
// once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tsx;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kDevice = 0x7F000002;

// The datagrams of one frame of `block`, first sends and resent copies.
struct FramePackets {
  // Builds the datagrams in packet id order: leader 0, payload from 1, trailer last. A packet's
  // index in the vectors therefore equals its id, which the resend loop of BM_PacketHandler relies
  // on.
  FramePackets(uint16_t block, uint32_t packetSize) {
    const std::size_t perPacket = gvsp::PayloadBytesFor(packetSize);
    image.resize(std::size_t(kWidth) * kHeight);
    gigecam::Streamer::FillImage(block, image.data(), image.size());
    gvsp::ImageLeader l{};
    l.header = gvsp::MakeHeader(0, block, gvsp::kFormatLeader, 0);
    l.payloadType.set(gvsp::kPayloadImage);
    l.pixelFormat.set(0x01080001);
    l.sizeX.set(kWidth);
    l.sizeY.set(kHeight);
    Add(&l, sizeof l);
    uint32_t id = 1;
    // The last payload packet carries the remainder. If perPacket were 1000, the 2073600 image
    // bytes would give 2073 full packets and one of 600 bytes, with ids 1 to 2074, and the trailer
    // would take 2075.
    for (std::size_t at = 0; at < image.size(); at += perPacket, ++id) {
      const std::size_t n = std::min(perPacket, image.size() - at);
      std::vector<uint8_t> d(gvsp::kHeaderSize + n);
      gvsp::Store(d.data(), gvsp::MakeHeader(0, block, gvsp::kFormatPayload, id));
      std::memcpy(d.data() + gvsp::kHeaderSize, image.data() + at, n);
      packets.push_back(d);
    }
    gvsp::Trailer t{};
    t.header = gvsp::MakeHeader(0, block, gvsp::kFormatTrailer, id);
    t.payloadType.set(gvsp::kPayloadImage);
    t.sizeYOrLength.set(kHeight);
    Add(&t, sizeof t);
    // The loop variable is a copy, so the status written into its first two bytes leaves the
    // first-send datagram unchanged.
    for (auto p : packets) {
      gvcp::StoreBe16(p.data(), gvsp::kStatusResent);
      resent.push_back(std::move(p));
    }
  }
  void Add(const void* m, std::size_t n) {
    auto b = static_cast<const uint8_t*>(m);
    packets.emplace_back(b, b + n);
  }
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> packets, resent;
};

// A span of missing packets in one block; both ends are included.
struct Request {
  uint16_t block;
  uint32_t first, last;
};

// Runs sender and receiver in one thread: datagrams go in through ProcessDatagram, the engine's
// resend requests land in a list, and that list is answered from the prebuilt copies before
// finished images are collected.
void BM_PacketHandler(benchmark::State& state) {
  const uint32_t packetSize = uint32_t(state.range(0));
  const double loss = double(state.range(1)) / 1000;
  constexpr int kBlocks = 8;
  std::vector<FramePackets> frames;
  // Block ids start at 1, so block b sits at index b - 1.
  for (int b = 1; b <= kBlocks; ++b) frames.emplace_back(uint16_t(b), packetSize);

  std::vector<Request> requests;
  // Reserved up front so that noting a request never allocates and so never shows up in
  // allocs_per_packet. The sender below stops storing once this capacity is reached.
  requests.reserve(1 << 16);
  CSocketImageEngine engine(nullptr);
  engine.SetHousekeepingTimer(false);
  // The lambda holds the list by reference; the list is declared before the engine and so is
  // destroyed after it.
  engine.SetResendSender([&](uint32_t, uint32_t, const uint8_t* bytes, std::size_t) {
    const auto m = gvcp::LoadMessage<gvcp::PacketResendCommand>(bytes);
    if (requests.size() < requests.capacity())
      requests.push_back({m.blockId.get(), m.firstPacketId.get(), m.lastPacketId.get()});
    return true;
  });
  engine.CreateChannel(kDevice, 0, 4, 1);
  engine.SetChannelParameter(kDevice, 0xC017, 1);
  // The fixed seed gives the same sequence of loss draws each time the function runs.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> draw(0, 1);

  uint64_t fed = 0, frameCount = 0, bytes = 0;
  int next = 0;
  auto feed = [&](const std::vector<uint8_t>& d) {
    engine.ProcessDatagram(kDevice, 0, d.data(), d.size());
    ++fed;
  };
  auto collect = [&] {
    CFrameRecord* r = nullptr;
    while (engine.GetImage(kDevice, &r, 0)) {
      bytes += r->size;
      ++frameCount;
      engine.PopImage(kDevice, r);
    }
  };
  // One round before measuring: buffers and lists take their sizes.
  for (const auto& d : frames[0].packets) feed(d);
  // Drains the warm-up frame, so that it does not count among the measured ones.
  collect();
  next = 1;
  const uint64_t allocationsBefore = g_allocations.load();
  fed = 0;
  frameCount = bytes = 0;
  for (auto _ : state) {
    const FramePackets& f = frames[std::size_t(next)];
    next = (next + 1) % kBlocks;
    for (const auto& d : f.packets)
      if (!(loss > 0 && draw(rng) < loss)) feed(d);
    // The camera answers every request at once.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Copied, and the loop goes by index, because feeding a resent packet may make the engine
      // append further requests to this same list; those are then answered in the same pass.
      const Request q = requests[i];
      const FramePackets& of = frames[std::size_t(q.block - 1) % kBlocks];
      // The size check also ends the loop when a request's last id lies beyond the trailer.
      for (uint32_t id = q.first; id <= q.last && id < of.resent.size(); ++id) feed(of.resent[id]);
    }
    requests.clear();
    collect();
  }
  // Read before the counters are filled in, since adding entries to state.counters can itself
  // allocate.
  const uint64_t allocations = g_allocations.load() - allocationsBefore;
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["frames"] = double(frameCount);
  state.counters["lost_images"] = double(engine.GetDriverParameter(0xB104));
  // Divides by datagrams actually fed: dropped ones are left out, resent ones are included.
  state.counters["allocs_per_packet"] = fed ? double(allocations) / double(fed) : 0;
}
BENCHMARK(BM_PacketHandler)->Args({1500, 0})->Args({1500, 10})->Args({8000, 0})->Args({8000, 10});

// Sums user and system time over the live threads whose name matches exactly. Linux keeps at most
// 15 characters of a thread name, so a longer argument would match nothing.
double ThreadCpuSeconds(const std::string& name) {
  double seconds = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return 0;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    // The thread name, field 2, stands in parentheses and may itself contain spaces, so the text
    // was cut after the last closing one. The first word read is thus field 3; user time is field
    // 14 and system time field 15, both in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoul(f);
      if (i == 15) stime = std::stoul(f);
    }
    // At 100 ticks per second, 250 ticks make 2.5 seconds; shorter differences than one tick do
    // not show.
    seconds += double(utime + stime) / double(ticks);
  }
  ::closedir(d);
  return seconds;
}

double Clock(clockid_t id) {
  timespec t{};
  ::clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_LoopbackReceive(benchmark::State& state) {
  if (!netns::UnavailableReason().empty()) return state.SkipWithError("network namespaces need root");
  const uint32_t packetSize = uint32_t(state.range(0));
  const double loss = double(state.range(1)) / 1000;
  // 125 becomes 125,000,000 bytes per second, which is 1 Gbit/s; 0 stays 0.
  const uint64_t bandwidth = uint64_t(state.range(2)) * 1'000'000;
  test::StreamNetwork net(1, [&](int, gigecam::CameraConfig& c) {
    c.stream.frameCount = 0;
    c.stream.bandwidth = bandwidth;
    c.stream.faults.loss = loss;
    c.stream.historyFrames = 32;
  });
  net.Connect(0, 16);
  net.StartStreaming(0, kWidth, kHeight, packetSize);
  CSocketImageEngine& engine = net.engine();
  // Polls for one frame and returns its size, or 0 after 200000 tries with 50 microsecond sleeps,
  // at least 10 seconds. The size is copied before PopImage, and the record is not touched
  // afterwards.
  auto take = [&] {
    CFrameRecord* r = nullptr;
    for (int spins = 0; spins < 200000; ++spins) {
      if (engine.GetImage(kDevice, &r, 0)) {
        const uint32_t size = r->size;
        engine.PopImage(kDevice, r);
        return size;
      }
      ::usleep(50);
    }
    return 0u;
  };
  for (int i = 0; i < 10; ++i) take();  // warm up

  // The engine's counters already include the warm-up, so their starting values are kept and
  // subtracted later.
  const uint64_t allocationsBefore = g_allocations.load(), packetsBefore = engine.GetDriverParameter(0xB181);
  const uint64_t lostBefore = engine.GetDriverParameter(0xB104);
  const double processBefore = Clock(CLOCK_PROCESS_CPUTIME_ID), selfBefore = Clock(CLOCK_THREAD_CPUTIME_ID);
  const double cameraBefore = ThreadCpuSeconds("gigecam-gvsp");
  uint64_t bytes = 0, frames = 0;
  for (auto _ : state) {
    const uint32_t size = take();
    if (size == 0) return state.SkipWithError("no frame came");
    bytes += size;
    ++frames;
  }
  // This thread is the consumer, so its own CPU time is subtracted along with the camera's. With
  // 900 ms for the process, 100 ms here and 500 ms in the camera, 300 ms remain, or 1.5 ms per
  // frame over 200 frames.
  const double engineCpu = (Clock(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                           (Clock(CLOCK_THREAD_CPUTIME_ID) - selfBefore) -
                           (ThreadCpuSeconds("gigecam-gvsp") - cameraBefore);
  const uint64_t packets = engine.GetDriverParameter(0xB181) - packetsBefore;
  state.SetBytesProcessed(int64_t(bytes));
  state.SetItemsProcessed(int64_t(frames));
  state.counters["engine_cpu_ms_per_frame"] = frames ? 1000 * engineCpu / double(frames) : 0;
  state.counters["allocs_per_packet"] = packets ? double(g_allocations.load() - allocationsBefore) / double(packets) : 0;
  state.counters["lost_images"] = double(engine.GetDriverParameter(0xB104) - lostBefore);
  state.counters["resend_requests"] = double(engine.GetDriverParameter(0xB102));
}
// Wall time is used because this thread mostly sleeps while waiting for frames; rates based on its
// CPU time would come out far too high.
BENCHMARK(BM_LoopbackReceive)
    ->Args({1500, 0, 125})
    ->Args({1500, 10, 125})
    ->Args({8000, 0, 125})
    ->Args({8000, 10, 125})
    ->Args({1500, 0, 0})
    ->Args({8000, 0, 0})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

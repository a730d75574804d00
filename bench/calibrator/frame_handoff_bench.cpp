// The camera wrapper's frame hand-off on the simulated camera: time from the
// frame's capture to the delivered set, and heap allocations per set on the
// way (SDK frame handling included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include <korvane2/kv2_test_hooks.h>

#include "kv_arvo_device.h"

namespace {
// Constant-initialised, so allocations made by static constructors before main already find a
// valid counter. The benchmarks use only differences between two readings, never the absolute
// value.
std::atomic<long long> gAllocations{0};
}

// Counts every allocation of the process, the SDK's included.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would read as out of memory here, so a zero size asks for one
  // byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void BM_FrameHandoff(benchmark::State& state) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(R"({"devices":[{"serial":"B1","timestamp_domain":"system_time"}]})", &e);
  if (e) {
    state.SkipWithError("simulation");
    return;
  }
  devicewrapper::KvArvoDevice device;
  if (!device.OpenDevice("B1") || !device.SetMediaMode(424, 240, 90, false, false)) {
    state.SkipWithError("camera");
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  long long sets = 0, allocationsAtFirst = -1, allocationsAtLast = 0;
  double latencyMs = 0;
  // The simulated device is set to the system_time domain, so its timestamp can be subtracted from
  // system_clock, both in milliseconds since the epoch. The lambda runs outside the benchmark's
  // thread and shares the counters with it under m.
  device.StartCapture([&](const uint8_t*, const uint8_t*, const uint8_t*, uint64_t timestamp) {
    const double now = std::chrono::duration<double, std::milli>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Read before taking the lock, so time spent waiting for the mutex cannot add other threads'
    // allocations to this set's reading.
    const long long allocations = gAllocations.load();
    std::lock_guard<std::mutex> g(m);
    if (allocationsAtFirst < 0) allocationsAtFirst = allocations;
    allocationsAtLast = allocations;
    latencyMs += now - static_cast<double>(timestamp);
    ++sets;
    cv.notify_all();
  });
  long long measuredFrom = 0;
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return sets >= 10; });  // pools and buffers warmed up
    measuredFrom = sets;
    latencyMs = 0;
    // The baseline is the reading of the last warm-up set, taken under the same lock as
    // measuredFrom, so sets and allocations cover the same span. With measuredFrom 10 and 210 sets
    // at the end, the difference is divided by 200.
    allocationsAtFirst = allocationsAtLast;
  }
  for (auto _ : state) {
    std::unique_lock<std::mutex> g(m);
    // Waits for a set that arrives after this point. Sets delivered between two iterations are not
    // waited for, yet they still enter the counters, which is why the averages divide by measured
    // and not by the iteration count.
    const long long next = sets + 1;
    cv.wait(g, [&] { return sets >= next; });
  }
  // Must come before the reads below, which take no lock, and before m and cv go out of scope,
  // since the callback refers to them.
  device.StopCapture();
  const double measured = static_cast<double>(sets - measuredFrom);
  state.counters["latency_ms"] = measured > 0 ? latencyMs / measured : 0;
  state.counters["heap_allocations_per_set"] =
      measured > 0 ? static_cast<double>(allocationsAtLast - allocationsAtFirst) / measured : 0;
}
// The loop mostly sleeps on the condition variable, so CPU time would say little; real time shows
// the interval between sets.
BENCHMARK(BM_FrameHandoff)->Iterations(200)->UseRealTime();

}  // namespace

namespace {

// The SDK's own share: the same two infrared streams into a callback that
// only counts, so the wrapper's share is the difference per frame pair.
void BM_SdkFramesAlone(benchmark::State& state) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(R"({"devices":[{"serial":"B1","timestamp_domain":"system_time"}]})", &e);
  kv2::context ctx;
  auto dev = ctx.query_devices()[0];
  auto sensor = dev.query_sensors()[0];
  std::vector<kv2::stream_profile> profiles;
  for (const auto& p : sensor.get_stream_profiles()) {
    // Keeps the Y8 streams with index 1 or higher at 90 fps.
    if (p.format() != KV2_FORMAT_Y8 || p.fps() != 90 || p.stream_index() < 1) continue;
    auto v = p.as<kv2::video_stream_profile>();
    if (v.width() == 424 && v.height() == 240) profiles.push_back(p);
  }
  std::mutex m;
  std::condition_variable cv;
  long long frames = 0, allocationsAtFirst = 0, allocationsAtLast = 0;
  sensor.open(profiles);
  sensor.start([&](kv2::frame) {
    const long long allocations = gAllocations.load();
    std::lock_guard<std::mutex> g(m);
    if (++frames == 20) allocationsAtFirst = allocations;
    allocationsAtLast = allocations;
    cv.notify_all();
  });
  long long from = 0;
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return frames >= 20; });
    from = frames;
  }
  for (auto _ : state) {
    std::unique_lock<std::mutex> g(m);
    // Two frames, one from each infrared stream, stand for one set of the wrapper; hence the
    // division by 2 below: 400 frames make 200 pairs.
    const long long next = frames + 2;
    cv.wait(g, [&] { return frames >= next; });
  }
  sensor.stop();
  sensor.close();
  const double pairs = static_cast<double>(frames - from) / 2;
  state.counters["heap_allocations_per_pair"] =
      pairs > 0 ? static_cast<double>(allocationsAtLast - allocationsAtFirst) / pairs : 0;
}
BENCHMARK(BM_SdkFramesAlone)->Iterations(200)->UseRealTime();

}  // namespace

// One frame's trip from the simulated sensor to the caller's poll: the time
// from the sensor handing the frame over to the caller holding the
// frameset, and the frame allocations on the way (none once the pools are
// warm: the data the sensor wrote is the data the caller reads).
#include <benchmark/benchmark.h>
#include <korvane2/kv2_test_hooks.h>

#include <chrono>

#include <kvwrap/kvwrap.h>

namespace {

void frame_trip(benchmark::State& state) {
    kv2_test_reset_simulation("{}", nullptr);
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                      KV2_FORMAT_Z16, 90);
    pipe.start(cfg);
    for (int i = 0; i < 10; ++i) pipe.wait_for_frames(5000);  // warm the pools
    const long long allocations = kv2_test_frame_allocations();
    long frames = 0;
    for (auto _ : state) {
        kv2::frameset fs = pipe.wait_for_frames(5000);
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        const auto handed_over = fs[0].get_frame_metadata(KV2_FRAME_METADATA_BACKEND_TIMESTAMP);
        state.SetIterationTime((now - handed_over) * 1e-6);
        benchmark::DoNotOptimize(fs[0].get_data());
        ++frames;
    }
    pipe.stop();
    // Composite frames (the framesets) are the only allocations per frame.
    state.counters["depth_frame_allocations_per_frame"] =
        static_cast<double>(kv2_test_frame_allocations() - allocations - frames) / frames;
}
BENCHMARK(frame_trip)->Args({848, 480})->Args({424, 240})->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

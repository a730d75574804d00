// The intervals between the stereo framesets of a camera whose scene moves
// (a hand-held sweep over textured boxes, a new place every 700 ms, fifteen
// places, as the targetless calibration sees it) while busy loops load every
// core, over the sweep's first round (each place's views cast for the first
// time) and its second. Each run streams a scene of its own (the boxes moved
// by a millimetre from the last run's), so that every view is cast again.
#include <benchmark/benchmark.h>
#include <korvane2/kv2_test_hooks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <kvwrap/kvwrap.h>

namespace {

std::string sweep(int run) {
    std::string path;
    const int xs[] = {-180, -90, 0, 90, 180};
    const int ys[] = {-70, 0, 70};
    for (int i = 0; i < 15; ++i) {
        if (i) path += ", ";
        path += "{\"hold_ms\": 700, \"shift_mm\": [" + std::to_string(xs[i % 5]) + ", " +
                std::to_string(ys[(i + i / 5) % 3]) + "]}";
    }
    const std::string z = std::to_string(950 + run);
    return R"({"seed": 5, "noise": "per_scene", "scene": {"distance_mm": 2400, "dot_density": 0.0, "ambient": 0.9,)"
           R"( "boxes": [{"centre_mm": [-520, -300, )" + z + R"(], "size_mm": [480, 300, 20], "texture_mm": 22},)"
           R"( {"centre_mm": [520, 300, )" + z + R"(], "size_mm": [480, 300, 20], "texture_mm": 22},)"
           R"( {"centre_mm": [0, 0, 1250], "size_mm": [520, 340, 20], "texture_mm": 28},)"
           R"( {"centre_mm": [0, 0, 2300], "size_mm": [8000, 5000, 50], "texture_mm": 60}],)"
           R"( "motion": {"path": [)" + path + R"(]}}, "devices": [{"right_rotation_error_deg": [0, 0, 0.35]}]})";
}

void frame_intervals_under_load(benchmark::State& state) {
    static int run = 0;
    const int busy = static_cast<int>(state.range(0));
    const double round = 15 * 0.7, seconds = 2 * round;
    std::vector<double> gaps[2];  // by round
    long framesets = 0;
    for (auto _ : state) {
        kv2_test_reset_simulation(sweep(run++).c_str(), nullptr);
        std::atomic<bool> stop{false};
        std::vector<std::thread> loops;
        for (int i = 0; i < busy; ++i)
            loops.emplace_back([&] {
                volatile unsigned long x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
        {
            kv2::context ctx;
            kv2::pipeline pipe(ctx);
            kv2::config cfg;
            cfg.enable_stream(KV2_STREAM_INFRARED, 1, 1280, 720, KV2_FORMAT_Y8, 30);
            cfg.enable_stream(KV2_STREAM_INFRARED, 2, 1280, 720, KV2_FORMAT_Y8, 30);
            cfg.enable_stream(KV2_STREAM_DEPTH, 0, 1280, 720, KV2_FORMAT_Z16, 30);
            pipe.start(cfg);
            // From the first frameset on: the camera's clock (and the sweep) began at its start.
            pipe.wait_for_frames(10000);
            const auto start = std::chrono::steady_clock::now();
            auto last = start;
            while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
                kv2::frameset fs;
                if (!pipe.try_wait_for_frames(&fs, 200)) continue;
                const auto now = std::chrono::steady_clock::now();
                const double at = std::chrono::duration<double>(now - start).count();
                gaps[at < round ? 0 : 1].push_back(std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                ++framesets;
            }
            pipe.stop();
        }
        stop = true;
        for (auto& t : loops) t.join();
    }
    state.counters["framesets_per_s"] = framesets / (seconds * state.iterations());
    for (int r = 0; r < 2; ++r) {
        auto& g = gaps[r];
        std::sort(g.begin(), g.end());
        const auto at = [&](double q) { return g.empty() ? 0.0 : g[static_cast<size_t>(q * (g.size() - 1))]; };
        const std::string n = r == 0 ? "first_" : "second_";
        state.counters[n + "median_ms"] = at(0.5);
        state.counters[n + "p99_ms"] = at(0.99);
        state.counters[n + "max_ms"] = g.empty() ? 0.0 : g.back();
    }
}
BENCHMARK(frame_intervals_under_load)->Arg(0)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

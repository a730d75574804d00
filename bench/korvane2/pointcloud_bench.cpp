// The point cloud of one 1280 x 720 depth frame, plain and textured from the
// colour camera.
#include <benchmark/benchmark.h>
#include <korvane2/kv2_test_hooks.h>

#include <kvwrap/kvwrap.h>

namespace {

// Times the point cloud and the colorizer on depth from a captured frameset. The capture streams
// depth and colour together, because the textured case needs both from one frameset, and stops the
// pipeline before returning. Each benchmark takes its own capture and keeps one processing object
// for its whole loop.
kv2::frameset grab_1280x720() {
    kv2_test_reset_simulation("{}", nullptr);
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 1280, 720, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 1280, 720, KV2_FORMAT_RGB8, 30);
    cfg.set_syncer_mode(1);
    pipe.start(cfg);
    kv2::frameset fs = pipe.wait_for_frames(10000);
    pipe.stop();
    return fs;
}

void pointcloud_1280x720(benchmark::State& state) {
    kv2::frameset fs = grab_1280x720();
    kv2::pointcloud pc;
    // Argument 1 sets the colour frame once, ahead of the timing; argument 0 leaves the cloud
    // plain.
    if (state.range(0)) pc.map_to(fs.get_color_frame());
    kv2::depth_frame depth = fs.get_depth_frame();
    for (auto _ : state) {
        kv2::points p = pc.calculate(depth);
        benchmark::DoNotOptimize(p.get_vertices());
    }
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(pointcloud_1280x720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void colorizer_1280x720(benchmark::State& state) {
    kv2::frameset fs = grab_1280x720();
    kv2::colorizer c;
    kv2::depth_frame depth = fs.get_depth_frame();
    for (auto _ : state) benchmark::DoNotOptimize(c.process(depth).get_data());
    // Items are pixels, 921600 per iteration.
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(colorizer_1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

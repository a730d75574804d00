// The depth filters on one 848 x 480 depth frame: each filter alone and the
// chain a viewer runs by default (decimation, HDR merge, depth to disparity,
// spatial, temporal, disparity to depth).
#include <benchmark/benchmark.h>
#include <korvane2/kv2_test_hooks.h>

#include <kvwrap/kvwrap.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times depth filters by running them over and over on one simulated frame. This function captures
// the frame and stops the pipeline, so streaming is over before any loop starts. Both benchmarks
// take their frame here and build their filters through make, also ahead of the loop, which leaves
// only the process calls inside the timing.
kv2::depth_frame grab_848x480() {
    kv2_test_reset_simulation("{}", nullptr);
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 848, 480, KV2_FORMAT_Z16, 30);
    pipe.start(cfg);
    kv2::frameset fs = pipe.wait_for_frames(10000);
    pipe.stop();
    return fs.get_depth_frame();
}

// The creator writes e while the block is being made, so e goes to handle before the block is
// wrapped as a filter.
kv2::filter make(kv2_processing_block* (*create)(kv2_error**)) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block> b(create(&e), kv2_delete_processing_block);
    kv2::error::handle(e);
    return kv2::filter(b);
}

// These bind the direction flag so that both directions fit the signature make expects.
kv2_processing_block* to_disparity(kv2_error** e) { return kv2_create_disparity_transform_block(1, e); }
kv2_processing_block* to_depth(kv2_error** e) { return kv2_create_disparity_transform_block(0, e); }

struct named {
    const char* name;
    kv2_processing_block* (*create)(kv2_error**);
};
const named kFilters[] = {
    {"decimation", kv2_create_decimation_filter_block}, {"threshold", kv2_create_threshold_filter_block},
    {"spatial", kv2_create_spatial_filter_block},       {"temporal", kv2_create_temporal_filter_block},
    {"hole_filling", kv2_create_hole_filling_filter_block}, {"rotation", kv2_create_rotation_filter_block},
};

void one_filter_848x480(benchmark::State& state) {
    const auto& which = kFilters[state.range(0)];
    // The benchmark's name carries only the index, so the label tells the rows apart.
    state.SetLabel(which.name);
    kv2::depth_frame depth = grab_848x480();
    kv2::filter f = make(which.create);
    for (auto _ : state) benchmark::DoNotOptimize(f.process(depth).get());
    state.SetItemsProcessed(state.iterations() * 848 * 480);
}
// The range is the valid indices of kFilters, so a seventh entry needs an upper bound of 6.
BENCHMARK(one_filter_848x480)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void default_chain_848x480(benchmark::State& state) {
    kv2::depth_frame depth = grab_848x480();
    std::vector<kv2::filter> chain;
    for (auto* c : {kv2_create_decimation_filter_block, kv2_create_hdr_merge_processing_block, &to_disparity,
                    kv2_create_spatial_filter_block, kv2_create_temporal_filter_block, &to_depth})
        chain.push_back(make(c));
    for (auto _ : state) {
        kv2::frame f = depth;
        // Each block's output is the next one's input, and f starts from the captured depth again
        // on every iteration.
        for (auto& b : chain) f = b.process(f);
        benchmark::DoNotOptimize(f.get());
    }
    // Counts input pixels, 407040 per pass, whatever size the later blocks work on.
    state.SetItemsProcessed(state.iterations() * 848 * 480);
}
BENCHMARK(default_chain_848x480)->Unit(benchmark::kMillisecond);

}  // namespace

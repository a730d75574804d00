// The sensor model's per-frame and per-selection costs: the frame callback
// handing one frame to its stream's post-processing queue (references only,
// no frame data copied), and the profile matching over 500 profiles.
// Run with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) ./sensor_model_bench
#include "viewer/core/subdevice_model.h"
#include "viewer/app/viewer_model.h"

#include <korvane2/kv2_test_hooks.h>

#include "camera.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using kv2::test::camera_stream;

camera_stream find_depth(const kv2::context& ctx, int width, int height) {
    return kv2::test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, width, height);
}

kv2::frame grab(const camera_stream& s) { return kv2::test::frame_grabber(s).next(); }

void BM_frame_callback(benchmark::State& state) {
    kv2::context ctx;
    kv2::viewer_model viewer(ctx, false);
    viewer.synchronization_enabled = false;
    const camera_stream s = find_depth(ctx, 1280, 720);
    const kv2::frame f = grab(s);
    auto model = std::make_shared<kv2::subdevice_model>(s.dev, s.sensor, viewer);
    const int uid = s.profile.unique_id();

    const long long allocations = kv2_test_frame_allocations();
    for (auto _ : state) model->frame_callback(f);
    state.counters["frame_allocations"] = static_cast<double>(kv2_test_frame_allocations() - allocations);

    // The queued frame is the frame itself, not a copy of its data.
    kv2::frame queued;
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.post_processing.queues.at(uid).poll_for_frame(&queued);
        viewer.post_processing.queues.clear();
    }
    if (!queued || queued.get_data() != f.get_data()) state.SkipWithError("the queued frame is a copy");
}
BENCHMARK(BM_frame_callback);

// A profile of a made-up stream over a clone of a camera profile.
class made_profile : public kv2::stream_profile {
public:
    made_profile(const kv2::stream_profile& base, int uid, kv2_stream type, kv2_format format, int w, int h, int fps,
                 bool is_default) {
        kv2_error* e = nullptr;
        _clone.reset(kv2_clone_video_stream_profile(base.get(), type, 0, format, w, h, nullptr, &e),
                     kv2_delete_stream_profile);
        kv2::error::handle(e);
        _profile = _clone.get();
        _uid = uid;
        _type = type;
        _format = format;
        _framerate = fps;
        _default = is_default;
    }
};

// Two streams of 250 profiles each (25 resolutions at 10 rates); with
// `gaps`, the second, infrared, never runs at 100 Hz and its upper 12
// resolutions at 30 Hz and below only.
std::vector<kv2::stream_profile> two_stream_profiles(const kv2::stream_profile& base, bool gaps) {
    std::vector<kv2::stream_profile> list;
    const int rates[] = {5, 6, 10, 15, 25, 30, 45, 60, 90, 100};
    for (int uid : {1, 2})
        for (int r = 0; r < 25; ++r)
            for (int fps : rates) {
                if (gaps && uid == 2 && (fps == 100 || (r > 12 && fps > 30))) continue;
                const int w = 320 + 40 * r, h = 240 + 30 * r;
                list.push_back(made_profile(base, uid, uid == 1 ? KV2_STREAM_DEPTH : KV2_STREAM_INFRARED,
                                            uid == 1 ? KV2_FORMAT_Z16 : KV2_FORMAT_Y8, w, h, fps,
                                            r == 10 && fps == 30));
            }
    return list;
}

// The model of the simulated camera's depth sensor over two_stream_profiles.
struct two_stream_model {
    explicit two_stream_model(bool gaps) {
        model->reset_profiles(two_stream_profiles(s.profile, gaps));
    }
    kv2::context ctx;
    kv2::viewer_model viewer{ctx, false};
    const camera_stream s = find_depth(ctx, 640, 480);
    const std::shared_ptr<kv2::subdevice_model> model = std::make_shared<kv2::subdevice_model>(s.dev, s.sensor, viewer);
};

// Both streams enabled.
void BM_collect_selected_profiles(benchmark::State& state) {
    two_stream_model m(false);
    const auto& model = m.model;
    size_t found = 0;
    for (auto _ : state) {
        auto chosen = model->collect_selected_profiles(false);
        found = chosen.size();
        benchmark::DoNotOptimize(chosen.data());
    }
    state.counters["profiles"] = static_cast<double>(model->profiles.size());
    state.counters["matched"] = static_cast<double>(found);
}
BENCHMARK(BM_collect_selected_profiles);

// What the selection table asks of the model every window frame: the
// resolutions and the rates its lists offer, both streams of
// two_stream_profiles with gaps enabled. changing:0, the selection as the
// frame before; changing:1, the second stream switched on or off before
// every frame.
void BM_offered_choices_per_frame(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    two_stream_model m(true);
    const auto& model = m.model;
    model->enabled_streams[1] = model->enabled_streams[2] = true;
    size_t resolutions = 0, rates = 0;
    for (auto _ : state) {
        if (changing) model->enabled_streams[2] = !model->enabled_streams[2];
        const std::vector<int> r = model->offered_resolutions(), f = model->offered_rates();
        resolutions = r.size();
        rates = f.size();
        benchmark::DoNotOptimize(r.data());
        benchmark::DoNotOptimize(f.data());
    }
    state.counters["resolutions"] = static_cast<double>(resolutions);
    state.counters["rates"] = static_cast<double>(rates);
}
BENCHMARK(BM_offered_choices_per_frame)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

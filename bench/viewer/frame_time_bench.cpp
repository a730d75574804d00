// The UI thread's frame time while three 1280x720 streams of the simulated
// camera (depth, colour and infrared) are routed through the viewer and
// uploaded into their stream views' textures every frame: the per-frame step
// of the window plus the viewer's ready-frames routine with its 2D view.
// Run under a display with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" ./viewer_bench
#include "bench_window.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"

#include "camera.h"


#include <benchmark/benchmark.h>

#include <cstdlib>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using kv2::test::camera_stream;

// The 1280x720 stream of the kind, at 30 fps.
camera_stream find(const kv2::context& ctx, kv2_stream type, kv2_format format) {
    return kv2::test::find_stream(ctx, type, format, 1280, 720);
}

// One frame of the stream, taken from the running sensor.
kv2::frame grab(const camera_stream& s) { return kv2::test::frame_grabber(s).next(); }

void BM_ui_frame_three_streams(benchmark::State& state) {
    kv2::context ctx;
    const auto opened = open_bench_window(ctx, state);
    if (!opened) return;
    kv2::ux_window& window = *opened;
    kv2::viewer_model viewer(ctx, false);
    viewer.is_3d_view = false;
    viewer.synchronization_enabled = false;

    std::vector<kv2::frame> frames;
    std::vector<std::shared_ptr<kv2::subdevice_model>> models;
    for (const camera_stream& s : {find(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16), find(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8),
                            find(ctx, KV2_STREAM_INFRARED, KV2_FORMAT_Y8)}) {
        frames.push_back(grab(s));
        // A view that shows the stream as if its sensor streamed.
        auto model = std::make_shared<kv2::subdevice_model>(s.dev, s.sensor, viewer);
        model->streaming = true;
        viewer.add_stream_view(model, s.profile);
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.streams_origin[s.profile.unique_id()] = s.profile.unique_id();
        models.push_back(model);
    }

    // Range 0 sets how many of the streams get a new frame each UI frame.
    const size_t uploaded = std::min(frames.size(), static_cast<size_t>(state.range(0)));
    std::string error;
    for (auto _ : state) {
        for (size_t i = 0; i < uploaded; ++i) viewer.post_processing.processed.enqueue(frames[i]);
        const kv2::rect area{viewer.panel_width, 0, window.width() - viewer.panel_width,
                             static_cast<float>(window.height())};
        viewer.process_ready_frames(area, window, true, error);
        if (!window) break;
    }
    for (auto& model : models) model->streaming = false;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(uploaded));
}
// 3: the goal's case; 0: the same three tiles drawn without new frames.
BENCHMARK(BM_ui_frame_three_streams)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stream view's upload step for a 1280x720 frame, until GL finished it:
// 0 depth (colourised first), 1 RGB colour, 2 infrared.
void BM_upload_step(benchmark::State& state) {
    kv2::context ctx;
    const auto window = open_bench_window(ctx, state);  // its GL context
    if (!window) return;
    const kv2_stream types[] = {KV2_STREAM_DEPTH, KV2_STREAM_COLOR, KV2_STREAM_INFRARED};
    const kv2_format formats[] = {KV2_FORMAT_Z16, KV2_FORMAT_RGB8, KV2_FORMAT_Y8};
    const kv2::frame f = grab(find(ctx, types[state.range(0)], formats[state.range(0)]));
    kv2::texture_buffer buffer;
    for (auto _ : state) {
        buffer.upload(f);
        glFinish();
    }
}
BENCHMARK(BM_upload_step)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The 3D view of the simulated camera's 848x480 depth with its point cloud,
// textured by the 848x480 infrared picture, as flatscope streams them: the
// window's per-frame step and the scene (skybox, region grid, floor grid,
// axes, frustum, cloud, camera model) drawn until GL finished.
//   range 0: the shading mode (0 points, 1 mesh, 2 lit mesh, flatscope's default)
//   range 1: UI frames per camera frame (1: a new cloud and picture every
//            UI frame; 2: a 30 fps camera under a 60 fps window; 0: none new)
// Counters: ui_cpu_ms is the UI thread's CPU time per frame (the viewer and
// the GL driver's work done on that thread); wall time per frame is the
// benchmark's own. The split of ui_cpu_ms between the viewer and the driver
// comes from a profile by shared object: view_3d_profile.sh.
// Run under a display with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" ./view_3d_bench
// VIEW3D_SCREENSHOT=<prefix> writes each case's last frame as <prefix>_<mode>_<period>.ppm.
#include "bench_window.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"

#include "camera.h"
#include "screen_probe.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the X server shows of the window, as a binary PPM.
void write_screenshot(const std::string& path, kv2::ux_window& window) {
    const int width = window.width(), height = window.height();
    const auto pixels = kv2::test::screen_pixels(window.get_window(), 0, 0, width, height);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (const auto& p : pixels)
        for (int c : p) std::fputc(c, f);
    std::fclose(f);
}

// A few consecutive frames of the camera, each depth frame with its cloud.
struct camera_frames {
    std::vector<kv2::frame> pictures;
    std::vector<kv2::points> clouds;
};

camera_frames grab(const kv2::context& ctx, size_t count) {
    // Depth and infrared come from one sensor: one stream after the other.
    const auto depth = kv2::test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 848, 480);
    const auto infrared = kv2::test::find_stream(ctx, KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 848, 480);
    std::vector<kv2::frame> depth_frames;
    camera_frames out;
    {
        kv2::test::frame_grabber grabber(depth, static_cast<unsigned>(count) + 1);
        for (size_t i = 0; i < count; ++i) depth_frames.push_back(grabber.next());
    }
    {
        kv2::test::frame_grabber grabber(infrared, static_cast<unsigned>(count) + 1);
        for (size_t i = 0; i < count; ++i) out.pictures.push_back(grabber.next());
    }
    kv2::pointcloud pc;
    for (size_t i = 0; i < count; ++i) {
        pc.map_to(out.pictures[i]);
        out.clouds.push_back(pc.calculate(depth_frames[i]));
    }
    return out;
}

void BM_view_3d_frame(benchmark::State& state) {
    kv2::context ctx;
    const auto opened = open_bench_window(ctx, state);
    if (!opened) return;
    kv2::ux_window& window = *opened;
    kv2::viewer_model viewer(ctx, false);
    viewer.is_3d_view = true;
    viewer.show_skybox = true;
    viewer.draw_roi_quad = true;
    viewer.roi_quad = {kv2::float3{-0.3f, -0.2f, 1.f}, kv2::float3{0.3f, -0.2f, 1.f}, kv2::float3{0.3f, 0.2f, 1.f},
                       kv2::float3{-0.3f, 0.2f, 1.f}};
    viewer.shading_mode = static_cast<int>(state.range(0));
    const int period = static_cast<int>(state.range(1));

    const camera_frames frames = grab(ctx, 4);
    auto texture = std::make_shared<kv2::texture_buffer>();
    texture->upload(frames.pictures[0]);
    viewer.render_3d_view({}, window, texture, frames.clouds[0], frames.clouds[0].size());

    const float width = static_cast<float>(window.framebuf_width()), height = static_cast<float>(window.framebuf_height());
    const kv2::rect viewport{viewer.panel_width, 0, width - viewer.panel_width, height};
    // The cursor over the wall, so that the cloud is picked from as in use.
    window.get_mouse().cursor = {viewport.x + viewport.w * 0.6f, viewport.h * 0.55f};
    window.get_mouse().prev_cursor = window.get_mouse().cursor;
    // The camera's view matrix from its start position, as the viewer's first frame sets it.
    viewer.update_3d_camera(window, viewport, true);

    size_t next = 1;
    int64_t ui_frame = 0;
    double cpu = 0;
    for (auto _ : state) {
        if (!window) break;
        const double start = thread_cpu_seconds();
        if (period > 0 && ui_frame++ % period == 0) {
            const size_t i = next++ % frames.clouds.size();
            texture->upload(frames.pictures[i]);
            viewer.render_3d_view(viewport, window, texture, frames.clouds[i], frames.clouds[i].size());
        } else {
            viewer.render_3d_view(viewport, window, nullptr, kv2::points(), 0);
        }
        glFinish();
        cpu += thread_cpu_seconds() - start;
    }
    state.counters["ui_cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    // The window's next step presents the last frame.
    if (const char* prefix = std::getenv("VIEW3D_SCREENSHOT"); prefix && window)
        write_screenshot(std::string(prefix) + "_" + std::to_string(state.range(0)) + "_" + std::to_string(period) +
                             ".ppm",
                         window);
}
BENCHMARK(BM_view_3d_frame)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 0}})
    ->ArgNames({"shading", "ui_per_camera_frame"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the 2D view of the same two streams, each UI frame routing
// a new depth and infrared frame through the viewer into their tiles.
void BM_view_2d_frame(benchmark::State& state) {
    kv2::context ctx;
    const auto opened = open_bench_window(ctx, state);
    if (!opened) return;
    kv2::ux_window& window = *opened;
    kv2::viewer_model viewer(ctx, false);
    viewer.is_3d_view = false;
    viewer.synchronization_enabled = false;

    const camera_frames frames = grab(ctx, 4);
    std::vector<std::shared_ptr<kv2::subdevice_model>> models;
    const auto depth = kv2::test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 848, 480);
    const auto infrared = kv2::test::find_stream(ctx, KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 848, 480);
    std::vector<kv2::frame> depth_frames;
    {
        kv2::test::frame_grabber grabber(depth, 5);
        for (int i = 0; i < 4; ++i) depth_frames.push_back(grabber.next());
    }
    for (const auto& s : {depth, infrared}) {
        // A view that shows the stream as if its sensor streamed.
        auto model = std::make_shared<kv2::subdevice_model>(s.dev, s.sensor, viewer);
        model->streaming = true;
        viewer.add_stream_view(model, s.profile);
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.streams_origin[s.profile.unique_id()] = s.profile.unique_id();
        models.push_back(model);
    }

    std::string error;
    size_t next = 0;
    double cpu = 0;
    for (auto _ : state) {
        if (!window) break;
        const double start = thread_cpu_seconds();
        const size_t i = next++ % depth_frames.size();
        viewer.post_processing.processed.enqueue(depth_frames[i]);
        viewer.post_processing.processed.enqueue(frames.pictures[i]);
        const kv2::rect area{viewer.panel_width, 0, window.width() - viewer.panel_width,
                             static_cast<float>(window.height())};
        viewer.process_ready_frames(area, window, true, error);
        glFinish();
        cpu += thread_cpu_seconds() - start;
    }
    for (auto& model : models) model->streaming = false;
    state.counters["ui_cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_view_2d_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

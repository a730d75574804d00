// The 3D view's frame time with a 1280x720 point cloud of the simulated
// camera's wall, textured by its colour picture: the window's per-frame step
// and the scene (skybox, grids, axes, frustum, cloud, camera model) drawn
// until GL finished. Range 0 is the shading mode (0 points, 1 mesh, 2 lit).
// Run under a display with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" ./view_3d_bench
#include "bench_window.h"
#include "viewer/core/viewer_model.h"
#include "viewer/shell/ux_window.h"

#include "camera.h"


#include <benchmark/benchmark.h>

namespace {

void BM_view_3d_frame(benchmark::State& state) {
    kv2::context ctx;
    const auto opened = open_bench_window(ctx, state);
    if (!opened) return;
    kv2::ux_window& window = *opened;
    kv2::viewer_model viewer(ctx, false);
    viewer.is_3d_view = true;
    viewer.shading_mode = static_cast<int>(state.range(0));

    const auto depth = kv2::test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 1280, 720);
    const auto colour = kv2::test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 1280, 720);
    const kv2::frame depth_frame = kv2::test::frame_grabber(depth).next();
    const kv2::frame colour_frame = kv2::test::frame_grabber(colour).next();
    kv2::pointcloud pc;
    pc.map_to(colour_frame);
    const kv2::points cloud = pc.calculate(depth_frame);
    auto texture = std::make_shared<kv2::texture_buffer>();
    texture->upload(colour_frame);

    const kv2::rect viewport{viewer.panel_width, 0, window.framebuf_width() - viewer.panel_width,
                             static_cast<float>(window.framebuf_height())};
    for (auto _ : state) {
        if (!window) break;
        viewer.render_3d_view(viewport, window, texture, cloud, cloud.size());
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cloud.size()));
}
BENCHMARK(BM_view_3d_frame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace


// A depth tile on screen: the colourised picture, its title bar and the
// metrics region outline where the region's pixels map to.
#include "viewer/core/stream_header.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"

#include "camera.h"
#include "gl_context.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// A window with a 2D viewer and the model of a streaming 640x480 depth
// sensor; the GL driver is warmed up by a window of its own first.
struct warm_gl {
    warm_gl() { test::gl_window warm_up; }
};
struct depth_view : warm_gl {
    context ctx;
    ux_window window{"Flatscope", ctx.get().get()};
    viewer_model viewer{ctx, false};
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    std::shared_ptr<subdevice_model> model = std::make_shared<subdevice_model>(depth.dev, depth.sensor, viewer);

    depth_view() {
        window.on_load = [] { return true; };
        viewer.synchronization_enabled = false;
        viewer.is_3d_view = false;
        model->streaming = true;
    }
    ~depth_view() { model->streaming = false; }

    // One window frame of the viewer beside its panel.
    std::string draw() {
        const rect area{viewer.panel_width, 0, window.width() - viewer.panel_width, static_cast<float>(window.height())};
        std::string error;
        viewer.process_ready_frames(area, window, true, error);
        return error;
    }
    // The 640x480 picture as the 2D view placed it in its cell, inside the
    // tile's 3-pixel border.
    rect tile(int uid) const {
        const rect cell = viewer.layout.at(uid);
        float width = cell.h * 640 / 480, height = cell.h;
        if (cell.w < width) {
            height = cell.h * cell.w / width;
            width = cell.w;
        }
        return {std::floor(std::floor(cell.w - width) * 0.5f + cell.x) + 3,
                std::floor(std::floor(cell.h - height) * 0.5f + cell.y) + 3, width - 6, height - 6};
    }
};

TEST(stream_tile_window, shows_the_depth_picture_with_its_title_bar_and_metrics_region) {
    depth_view v;
    ux_window& window = v.window;
    viewer_model& viewer = v.viewer;
    const test::camera_stream& depth = v.depth;
    auto& model = v.model;
    ASSERT_TRUE(static_cast<bool>(window));
    model->show_metrics_roi = true;
    model->metrics_roi = {160, 120, 480, 360};
    model->metrics_roi_fraction = 0.2f;
    viewer.add_stream_view(model, depth.profile);
    const int uid = depth.profile.unique_id();

    {
        const test::frame_grabber frames(depth);
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(static_cast<bool>(window));
            const frame f = frames.next();
            {
                std::lock_guard<std::mutex> lock(viewer.streams_mutex);
                viewer.post_processing.queues.at(uid).enqueue(f);
            }
            ASSERT_EQ(v.draw(), "");
        }
        ASSERT_TRUE(static_cast<bool>(window));  // presents the last frame
    }
    viewer.post_processing.stop();

    stream_model& view = viewer.streams.at(uid);
    EXPECT_FLOAT_EQ(view.roi_fraction, 0.2f);
    EXPECT_EQ(view.last_profile.format(), KV2_FORMAT_Z16);
    EXPECT_GT(view.last_frame_number, 0u);

    const rect tile = v.tile(uid);

    const std::array<int, 3> roi_colour{229, 195, 101};
    const rect r = roi_on_screen(model->metrics_roi, view.hardware_size, view.zoom_rect, tile);
    const auto on_edge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (near(test::screen_pixel(window.get_window(), x + dx, y + dy), roi_colour)) return true;
        return false;
    };
    const int left = static_cast<int>(r.x), top = static_cast<int>(r.y);
    const int right = static_cast<int>(r.x + r.w), bottom = static_cast<int>(r.y + r.h);
    EXPECT_TRUE(on_edge(left + 7, top)) << "top edge";
    EXPECT_TRUE(on_edge(left, top + 13)) << "left edge";
    EXPECT_TRUE(on_edge(right, bottom - 11)) << "right edge";
    EXPECT_TRUE(on_edge(left + 9, bottom)) << "bottom edge";
    // Inside the region, away from its lines, the picture shows.
    EXPECT_FALSE(near(test::screen_pixel(window.get_window(), left + 5, top + 5), roi_colour));

    // The title bar above the tile.
    EXPECT_TRUE(near(test::screen_pixel(window.get_window(), static_cast<int>(tile.x) + 2, static_cast<int>(tile.y) - 3),
                     {36, 44, 51}));

    // The region's label reads on a dark backing whatever the depth colours
    // under it: its band holds the label's colour and the backing, nothing else.
    const int label_width = text_width("Metrics Region of Interest");
    ASSERT_GT(r.w, static_cast<float>(label_width));
    const int label_left = static_cast<int>(r.x + r.w / 2) - label_width / 2;
    long sand = 0, backing = 0, other = 0;
    for (int y = top + 5; y <= top + 14; ++y)
        for (int x = label_left; x < label_left + label_width; ++x) {
            const auto p = test::screen_pixel(window.get_window(), x, y);
            if (near(p, roi_colour, 40)) ++sand;
            else if (near(p, {36, 44, 51}, 40)) ++backing;
            else ++other;
        }
    EXPECT_GT(sand, 50) << "the label";
    EXPECT_GT(backing, 4 * sand) << "the backing";
    EXPECT_LT(other, (sand + backing) / 10) << "depth colours inside the label's band";
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

// A paused depth view with two detected objects: the pause mark in the icon
// row and each object outlined in its palette colour.
TEST(stream_tile_window, paused_view_marks_the_pause_and_outlines_its_objects) {
    depth_view v;
    ux_window& window = v.window;
    viewer_model& viewer = v.viewer;
    const test::camera_stream& depth = v.depth;
    auto& model = v.model;
    ASSERT_TRUE(static_cast<bool>(window));
    model->paused = true;
    model->detection_record = std::make_shared<atomic_objects_in_frame>();
    detected_object first, second;
    first.id = 1;
    second.id = 2;
    second.depth_rect[0] = second.depth_rect[1] = 0.25f;
    second.depth_rect[2] = second.depth_rect[3] = 0.5f;
    model->detection_record->objects = {first, second};
    viewer.add_stream_view(model, depth.profile);
    const int uid = depth.profile.unique_id();

    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(static_cast<bool>(window));
        v.draw();
    }
    ASSERT_TRUE(static_cast<bool>(window));
    viewer.post_processing.stop();

    const rect tile = v.tile(uid);

    // The pause mark: white in the icon row.
    const auto row = test::screen_pixels(window.get_window(), static_cast<int>(tile.x) + 9,
                                         static_cast<int>(tile.y) - 26, 30, 24);
    EXPECT_GT(std::count_if(row.begin(), row.end(), [](const std::array<int, 3>& p) { return near(p, {255, 255, 255}, 20); }),
              10);

    // The second object in red, at 0 m at full brightness, along its left edge.
    const int left = static_cast<int>(std::lround(tile.x + tile.w * 0.25f));
    const int middle = static_cast<int>(tile.y + tile.h * 0.5f);
    bool red = false;
    for (int dx = -1; dx <= 1 && !red; ++dx)
        red = near(test::screen_pixel(window.get_window(), left + dx, middle), {255, 0, 0}, 20);
    EXPECT_TRUE(red);
}

}  // namespace
}  // namespace kv2

// The viewer inside its window: ready frames, popups, the Space key and what
// the 2D view puts on screen.
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/error_popup.h"

#include "camera.h"
#include "streaming.h"
#include "app_window.h"
#include "screen_probe.h"

#include <backends/imgui_impl_glfw.h>
#include <core/config_file.h>
#include <imgui_internal.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

class viewer_window : public ::testing::Test {
protected:
    void SetUp() override {
        window = test::open_app_window(ctx);
        ASSERT_TRUE(window);
        viewer = std::make_unique<viewer_model>(ctx, false);
        viewer->synchronization_enabled = false;
        viewer->is_3d_view = false;
    }
    void TearDown() override {
        kv2_test_clear_injected_errors();
        for (auto& model : claimed_) model->streaming = false;
        viewer.reset();
        window.reset();
    }

    // One per-frame step of the window.
    bool step() { return static_cast<bool>(*window); }

    // One window frame with the viewer drawn right of the device panel.
    frame run_frame(const std::function<void()>& before_viewer = {}) {
        EXPECT_TRUE(step());
        if (before_viewer) before_viewer();
        const rect area{viewer->panel_width, 0, window->width() - viewer->panel_width,
                        static_cast<float>(window->height())};
        std::string error;
        return viewer->process_ready_frames(area, *window, true, error);
    }
    void run_for(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) run_frame();
    }

    std::shared_ptr<subdevice_model> visible_sensor(const test::camera_stream& s) {
        auto model = std::make_shared<subdevice_model>(s.dev, s.sensor, *viewer);
        model->streaming = true;
        claimed_.push_back(model);
        return model;
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;

private:
    std::vector<std::shared_ptr<subdevice_model>> claimed_;
};

// Frames of two streams wait interleaved, depth first: d1 c1 d2 c2 ...
struct drain_case {
    int waiting;        // frames in the processed queue
    int depth_shown;    // 1-based: the depth frame its view shows
    int colour_shown;   // 1-based: the colour frame its view shows
    bool returned_depth;
    int returned;       // 1-based, of the returned frame's stream
};

class ready_frames : public viewer_window, public ::testing::WithParamInterface<drain_case> {};

TEST_P(ready_frames, route_the_newest_frame_per_stream_and_return_the_last_polled) {
    const drain_case c = GetParam();
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    const test::camera_stream colour = test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
    viewer->add_stream_view(visible_sensor(depth), depth.profile);
    viewer->add_stream_view(visible_sensor(colour), colour.profile);
    const frame_queue dashboard = viewer->notifications->output.open_dashboard(30);

    std::vector<frame> depth_frames, colour_frames, waiting;
    {
        const test::frame_grabber d(depth), col(colour);
        for (int i = 0; i < (c.waiting + 1) / 2; ++i) {
            depth_frames.push_back(d.next());
            waiting.push_back(depth_frames.back());
            if (static_cast<int>(waiting.size()) == c.waiting) break;
            colour_frames.push_back(col.next());
            waiting.push_back(colour_frames.back());
        }
    }
    {
        std::lock_guard<std::mutex> lock(viewer->streams_mutex);
        for (const auto& s : {depth, colour}) viewer->streams_origin[s.profile.unique_id()] = s.profile.unique_id();
    }
    for (const frame& f : waiting) viewer->post_processing.processed.enqueue(f);

    const frame returned = run_frame();
    ASSERT_TRUE(returned);
    const auto& returned_stream = c.returned_depth ? depth_frames : colour_frames;
    EXPECT_EQ(returned.get_profile().unique_id(), returned_stream.front().get_profile().unique_id());
    EXPECT_EQ(returned.get_frame_number(), returned_stream[c.returned - 1].get_frame_number());
    EXPECT_EQ(viewer->streams.at(depth.profile.unique_id()).last_frame_number,
              depth_frames[c.depth_shown - 1].get_frame_number());
    if (c.colour_shown > 0) {
        EXPECT_EQ(viewer->streams.at(colour.profile.unique_id()).last_frame_number,
                  colour_frames[c.colour_shown - 1].get_frame_number());
    }
    frame left;
    EXPECT_FALSE(viewer->post_processing.processed.poll_for_frame(&left));
    // One frame per stream and call reaches the dashboards.
    int dashboard_frames = 0;
    frame shown;
    while (dashboard.poll_for_frame(&shown)) ++dashboard_frames;
    EXPECT_EQ(dashboard_frames, c.colour_shown > 0 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(queue, ready_frames,
                         ::testing::Values(drain_case{20, 10, 9, false, 10},  // the 20th is not routed
                                           drain_case{19, 10, 9, true, 10},
                                           drain_case{10, 5, 5, false, 5},
                                           drain_case{1, 1, 0, true, 1}),
                         [](const auto& info) { return std::to_string(info.param.waiting) + "_waiting"; });

TEST_F(viewer_window, an_empty_queue_returns_nothing_and_still_draws) {
    EXPECT_FALSE(run_frame());
    EXPECT_TRUE(viewer->popups.empty());
}

TEST_F(viewer_window, unknown_streams_are_dropped_but_points_reach_the_3d_view) {
    viewer->is_3d_view = true;
    const frame_queue dashboard = viewer->notifications->output.open_dashboard(30);
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    const test::camera_stream colour = test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
    viewer->add_stream_view(visible_sensor(depth), depth.profile);
    points first, second;
    frame d;
    {
        const test::frame_grabber depth_frames(depth);
        d = depth_frames.next();
        first = viewer->post_processing.pc->calculate(d);
        second = viewer->post_processing.pc->calculate(depth_frames.next());
    }
    frame c;
    {
        const test::frame_grabber colour_frames(colour);
        c = colour_frames.next();
    }

    viewer->post_processing.processed.enqueue(c);  // no view shows colour
    viewer->post_processing.processed.enqueue(first);
    run_frame();
    frame got;
    ASSERT_TRUE(dashboard.poll_for_frame(&got));
    EXPECT_TRUE(got.is<points>());
    EXPECT_FALSE(dashboard.poll_for_frame(&got));
    EXPECT_EQ(viewer->last_points.get_frame_number(), first.get_frame_number());
    EXPECT_EQ(viewer->last_points_count, first.size());

    // Paused: the views and dashboards still get frames, the 3D points stay.
    viewer->paused = true;
    {
        std::lock_guard<std::mutex> lock(viewer->streams_mutex);
        viewer->streams_origin[depth.profile.unique_id()] = depth.profile.unique_id();
    }
    viewer->post_processing.processed.enqueue(second);
    viewer->post_processing.processed.enqueue(d);
    run_frame();
    EXPECT_EQ(viewer->last_points.get_frame_number(), first.get_frame_number());
    EXPECT_EQ(viewer->streams.at(depth.profile.unique_id()).last_frame_number, d.get_frame_number());
    EXPECT_TRUE(viewer->post_processing.depth_stream_active);
}

TEST_F(viewer_window, an_sdk_error_in_a_frame_becomes_one_popup) {
    const auto fail_next_poll = [](const char* message) {
        kv2_test_error_injection injection{};
        injection.function = "kv2_poll_for_frame";
        injection.type = KV2_EXCEPTION_TYPE_BACKEND;
        injection.message = message;
        injection.count = 1;
        kv2_test_inject_error(&injection);
    };
    fail_next_poll("queue broke at 0x1f00, retry");
    run_frame();
    ASSERT_EQ(viewer->popups.size(), 1u);
    EXPECT_EQ(viewer->popups.front().header, error_popup_header());
    EXPECT_NE(viewer->popups.front().message.find("kv2_poll_for_frame("), std::string::npos);
    EXPECT_NE(viewer->popups.front().message.find("queue broke at 0x1f00, retry"), std::string::npos);

    // The same text while its popup waits: still one.
    fail_next_poll("queue broke at 0x1f00, retry");
    run_frame();
    EXPECT_EQ(viewer->popups.size(), 1u);
    fail_next_poll("queue broke at 0x2a00, retry");
    run_frame();
    EXPECT_EQ(viewer->popups.size(), 2u);
}

// The error popup's text field shows each line of a long message whole at
// the fonts a user can choose: no letter reaches its visible edge, the
// scrollbar's side included.
TEST_F(viewer_window, the_error_popups_lines_stand_whole_in_its_field) {
    const std::string message =
        "Failed to open the device at /dev/bus/usb/003/017: the interface is claimed by another process "
        "(permission denied, errno 13); close the other program or unplug the camera and plug it in again. "
        "A second sentence follows so that the text fills more lines than the field shows at once.";
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        config_file::instance().set_int("window.font_size", size);
        window->request_reload();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(step());
        ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(size));
        viewer->popups.clear();
        add_error_popup(viewer->popups, *viewer->notifications, message);
        ASSERT_EQ(viewer->popups.size(), 1u);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(step());
            draw_front_popup(*window, viewer->popups);
        }
        test::keep_screenshot(window->get_window(), "error_popup_" + std::to_string(size));
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImGuiWindow* field = nullptr;
        for (const ImGuiWindow* w : g.Windows)
            if ((w->Flags & ImGuiWindowFlags_ChildWindow) && std::string(w->Name).find("##error") != std::string::npos &&
                w->Active)
                field = w;
        ASSERT_TRUE(field) << "no error text field drawn";
        // The field's last px left of its visible edge: its near-black
        // ground only, no stroke of a letter that runs on under the edge.
        const int edge = static_cast<int>(field->InnerClipRect.Max.x);
        const int top = static_cast<int>(field->InnerClipRect.Min.y);
        const int rows = static_cast<int>(field->InnerClipRect.GetHeight());
        const auto strip = test::screen_pixels(window->get_window(), edge - 2, top, 2, rows);
        int lit = 0;
        for (const auto& p : strip) lit += p[0] + p[1] + p[2] > 200;
        EXPECT_EQ(lit, 0) << "letters at the field's visible edge, " << edge - field->Pos.x << " px from its left";
        // The text is there to be cut: its lines fill the field's width.
        const auto body = test::screen_pixels(window->get_window(), static_cast<int>(field->Pos.x), top,
                                              edge - static_cast<int>(field->Pos.x), rows);
        int text = 0;
        for (const auto& p : body) text += p[0] + p[1] + p[2] > 200;
        EXPECT_GT(text, 500) << "no text in the field";
        viewer->popups.clear();
        ASSERT_TRUE(step());
    }
    config_file::instance().remove("window.font_size");
}

// Space pauses every view's sensor and resumes it again; ignored while a
// text field has the keyboard.
TEST_F(viewer_window, space_pauses_and_resumes_all_streams) {
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    const auto model = visible_sensor(depth);
    viewer->add_stream_view(model, depth.profile);
    const auto press_space = [&] {
        ASSERT_TRUE(step());
        ImGui_ImplGlfw_KeyCallback(window->get_window(), GLFW_KEY_SPACE, 0, GLFW_PRESS, 0);
        // The key reaches ImGui with the next frame.
        run_frame();
        ImGui_ImplGlfw_KeyCallback(window->get_window(), GLFW_KEY_SPACE, 0, GLFW_RELEASE, 0);
        run_frame();
    };
    press_space();
    EXPECT_TRUE(viewer->paused);
    EXPECT_TRUE(model->is_paused());
    press_space();
    EXPECT_FALSE(viewer->paused);
    EXPECT_FALSE(model->is_paused());

    // A text field with the keyboard keeps Space for itself.
    char text[16] = "";
    const auto text_field = [&] {
        ImGui::Begin("field");
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", text, sizeof text);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) run_frame(text_field);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
    ImGui_ImplGlfw_KeyCallback(window->get_window(), GLFW_KEY_SPACE, 0, GLFW_PRESS, 0);
    run_frame(text_field);
    EXPECT_FALSE(viewer->paused);
    EXPECT_FALSE(model->is_paused());
}

// The 3D view shows a white pause icon below its toolbar row while paused.
TEST_F(viewer_window, the_3d_view_draws_the_pause_marker_while_paused) {
    viewer->is_3d_view = true;
    const auto white_pixels = [&] {
        const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
        const auto area = test::screen_pixels(window->get_window(), static_cast<int>((viewer->panel_width + 15) * scale),
                                              static_cast<int>((viewer->panel_y + 75) * scale),
                                              static_cast<int>(30 * scale), static_cast<int>(30 * scale));
        return std::count_if(area.begin(), area.end(),
                             [](const std::array<int, 3>& p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; });
    };
    for (const bool paused : {true, false}) {
        viewer->paused = paused;
        run_for(300ms);
        ASSERT_TRUE(step());  // presents the last drawn frame
        if (paused)
            EXPECT_GT(white_pixels(), 30);
        else
            EXPECT_EQ(white_pixels(), 0);
    }
}

// What the display shows of a stream tile is the colourised depth, before
// and after F8 re-created the window and its GL context.
TEST_F(viewer_window, a_stream_tile_shows_the_colourised_depth) {
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    const auto model = std::make_shared<subdevice_model>(depth.dev, depth.sensor, *viewer);
    // A linear colour map: neighbouring depths get neighbouring colours.
    model->colorizer_block->set_option(KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED, 0);
    model->colorizer_block->set_option(KV2_OPTION_MIN_DISTANCE, 0.5f);
    model->colorizer_block->set_option(KV2_OPTION_MAX_DISTANCE, 1.5f);
    test::streaming_sensor started(model, *viewer, {depth.profile});
    const int uid = depth.profile.unique_id();

    const auto probe = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(viewer->layout.count(uid), 1u);
        const rect tile = viewer->layout.at(uid);
        ASSERT_TRUE(step());  // presents the last drawn frame
        const video_frame shown = viewer->streams.at(uid).texture->last_frame(1);
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown.get_profile().format(), KV2_FORMAT_RGB8);
        const auto* rgb = static_cast<const unsigned char*>(shown.get_data());
        const int stride = shown.get_stride_in_bytes();
        // The picture centre, and a point halfway to its top-left corner.
        for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, std::pair{0.25f, 0.25f}}) {
            const int sx = static_cast<int>(tile.x + 3 + fx * (tile.w - 6));
            const int sy = static_cast<int>(tile.y + 3 + fy * (tile.h - 6));
            const auto screen = test::screen_pixel(window->get_window(), sx, sy);
            const unsigned char* expected = rgb + static_cast<int>(fy * 480) * stride + static_cast<int>(fx * 640) * 3;
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(screen[ch], expected[ch], 24) << "channel " << ch;
        }
        // The black border between tile and window edge is not picture.
        const auto outside = test::screen_pixel(window->get_window(), static_cast<int>(viewer->panel_width) - 5, 5);
        EXPECT_EQ(outside, (std::array<int, 3>{0, 0, 0}));
    };

    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until && !viewer->streams.at(uid).texture->last_frame(1)) run_frame();
    run_for(300ms);  // past the tile's 100 ms transition
    probe("streaming");

    // Paused, nothing new arrives: the picture must come back in the new
    // context from what the buffer holds.
    model->pause();
    run_for(100ms);
    window->toggle_fullscreen();
    run_for(300ms);
    probe("after F8");
    started.stop();
}

}  // namespace
}  // namespace kv2

// The 2D and 3D views inside their window on the simulated camera's depth
// and colour streams: what the screen shows of the tiles and of the scene,
// before and after F8 made a new GL context, picking a point of the wall,
// and the PLY export of the cloud read back by a reader we did not write.
#include "viewer/app/ply_export_dialog.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/export_manager.h"

#include "camera.h"
#include "app_window.h"
#include "screen_probe.h"
#include "settings_sandbox.h"
#include "streaming.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui_internal.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <core/frame_export.h>
#include <korvane2/kv2_test_hooks.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv2 {
namespace {

using namespace std::chrono_literals;
using pixel = std::array<int, 3>;

// The simulated wall: 1 m ahead, turned 2 degrees about the vertical axis
// (the sign of the turn is not ours to know, so both are tried), with little
// depth noise: a picked point is the nearest to the viewer of those around
// the cursor, which the noise would bias towards the camera.
const char* const quiet_wall = R"({"seed": 5, "scene": {"distance_mm": 1000, "tilt_x_deg": 0, "tilt_y_deg": 2,
    "disparity_noise_px": 0.02, "hole_fraction": 0.01}, "devices": [{"serial": "811200010"}]})";

double wall_distance(double x, double y, double z) {
    (void)y;
    const double a = 2 * M_PI / 180;
    double best = 1e9;
    for (double s : {-1.0, 1.0}) best = std::min(best, std::fabs(s * std::sin(a) * x + std::cos(a) * (z - 1)));
    return best;
}

class views_window : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(quiet_wall, &e);
        ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
        window = test::open_app_window(ctx);
        ASSERT_TRUE(window);
        viewer = std::make_unique<viewer_model>(ctx, false);
        viewer->synchronization_enabled = false;
        viewer->is_3d_view = true;
        viewer->show_skybox = true;
        viewer->draw_roi_quad = true;
        viewer->roi_quad = {float3{-0.2f, -0.15f, 1.f}, float3{0.2f, -0.15f, 1.f}, float3{0.2f, 0.15f, 1.f},
                            float3{-0.2f, 0.15f, 1.f}};

        const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
        const test::camera_stream colour = test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
        depth_model = std::make_shared<subdevice_model>(depth.dev, depth.sensor, *viewer);
        colour_model = std::make_shared<subdevice_model>(colour.dev, colour.sensor, *viewer);
        depth_stream = std::make_unique<test::streaming_sensor>(depth_model, *viewer,
                                                                std::vector<stream_profile>{depth.profile});
        colour_stream = std::make_unique<test::streaming_sensor>(colour_model, *viewer,
                                                                 std::vector<stream_profile>{colour.profile});
        colour_uid = colour.profile.unique_id();
        depth_uid = depth.profile.unique_id();
        ASSERT_TRUE(run_until([&] {
            return viewer->last_points && viewer->last_texture && viewer->selected_texture_source_uid == colour_uid;
        }));
        run_for(500ms);  // the cloud now maps to the colour stream
    }
    void TearDown() override {
        if (colour_stream) colour_stream->stop();
        if (depth_stream) depth_stream->stop();
        viewer.reset();
        window.reset();
        config_file::instance() = saved_;
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        EXPECT_EQ(e, nullptr);
    }

    bool step() { return static_cast<bool>(*window); }
    rect area() const {
        return {viewer->panel_width, 0, window->width() - viewer->panel_width, static_cast<float>(window->height())};
    }
    void run_frame() {
        ASSERT_TRUE(step());
        // The window's own mouse state, as its GLFW callbacks keep it.
        if (cursor) window->get_mouse().cursor = *cursor;
        if (cursor) window->get_mouse().mouse_down[0] = left_held;
        // Typed text reaches the widgets drawn in this frame.
        if (!typed.empty()) ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
        typed.clear();
        std::string error;
        viewer->process_ready_frames(area(), *window, true, error);
        if (over_view) over_view();
    }
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            run_frame();
            if (done()) return true;
        }
        return false;
    }
    void run_for(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) run_frame();
    }
    // Presses and releases the left button at (x, y), window coordinates.
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        cursor = float2{x, y};
        glfwSetCursorPos(w, x, y);
        ImGui_ImplGlfw_CursorEnterCallback(w, GLFW_TRUE);
        for (int i = 0; i < 3; ++i) run_frame();  // hover first
        run_for(100ms);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        run_frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        run_frame();
        run_frame();
    }
    // The middle of the widget `label` of the open popup window `popup`, found
    // as a user finds it: the pointer goes down the column at x, from from_y,
    // until the widget is hovered and on until it is not.
    std::optional<float2> find_row(const char* popup, const char* label, float x, float from_y, float to_y) {
        const ImGuiWindow* w = ImGui::FindWindowByName(popup);
        if (!w) return std::nullopt;
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        std::optional<float> first, last;
        for (float y = from_y; y < to_y && !(first && last && *last < y - 5); y += 4) {
            cursor = float2{x, y};
            glfwSetCursorPos(window->get_window(), x, y);
            run_frame();
            if (g.HoveredId != id) continue;
            if (!first) first = y;
            last = y;
        }
        if (!first) return std::nullopt;
        return float2{x, (*first + *last) / 2};
    }
    // The scene's area on screen, window pixels: the view below its header.
    rect scene() const {
        const rect a = area();
        return {a.x, a.y + 60, a.w, a.h - 60};
    }
    std::vector<pixel> shown(const rect& r) {
        EXPECT_TRUE(step());  // presents the last drawn frame
        return test::screen_pixels(window->get_window(), static_cast<int>(r.x), static_cast<int>(r.y),
                                   static_cast<int>(r.w), static_cast<int>(r.h));
    }
    static size_t count(const std::vector<pixel>& ps, const std::function<bool(const pixel&)>& test) {
        return static_cast<size_t>(std::count_if(ps.begin(), ps.end(), test));
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<subdevice_model> depth_model, colour_model;
    std::unique_ptr<test::streaming_sensor> depth_stream, colour_stream;
    int colour_uid = -1, depth_uid = -1;
    std::optional<float2> cursor;
    bool left_held = false;
    std::function<void()> over_view;  // drawn after the viewer each frame
    std::string typed;

private:
    const config_file saved_{config_file::instance()};
};

bool is_sky(const pixel& p) { return p[2] > p[0] + 25 && p[2] > 80; }
bool is_ground(const pixel& p) { return p[0] > p[2] + 12 && p[0] < 130; }
bool is_grid_line(const pixel& p) {  // neutral grey 0.4 over the brownish ground
    return std::abs(p[0] - p[2]) < 8 && std::abs(p[0] - p[1]) < 8 && p[0] > 88 && p[0] < 116;
}
bool is_region(const pixel& p) {
    return std::abs(p[0] - 229) < 30 && std::abs(p[1] - 195) < 30 && std::abs(p[2] - 101) < 40;
}

TEST_F(views_window, shows_sky_floor_grid_textured_cloud_and_region_also_after_re_creations) {
    const auto probe = [&](const char* when) {
        SCOPED_TRACE(when);
        const rect s = scene();
        // Above the wall, left of the toasts: the sky of the skybox.
        const auto top = shown({s.x + 10, s.y + 2, s.w / 3, 20});
        EXPECT_GT(count(top, is_sky), top.size() * 9 / 10);
        // Below the wall: the floor grid's lines over the skybox's ground.
        const auto bottom = shown({s.x, s.y + s.h * 0.93f, s.w, s.h * 0.06f});
        EXPECT_GT(count(bottom, is_ground), bottom.size() / 2);
        EXPECT_GT(count(bottom, is_grid_line), 60u);
        // The middle of the wall: the cloud in the colour camera's tiles of
        // two shades, neither plain white nor black.
        const float cx = s.x + s.w / 2, cy = s.y + s.h / 2;
        const auto wall = shown({cx - s.w / 4, cy + s.h / 8, s.w / 8, s.h / 10});
        EXPECT_LT(count(wall, [](const pixel& p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }), wall.size() / 20);
        EXPECT_LT(count(wall, [](const pixel& p) { return p[0] + p[1] + p[2] < 30; }), wall.size() / 10);
        EXPECT_GT(count(wall, [](const pixel& p) { return p[0] > p[2] + 20; }), wall.size() / 10);  // beige
        EXPECT_GT(count(wall, [](const pixel& p) { return p[2] > p[0] + 20; }), wall.size() / 10);  // blue
        // The region of interest as a grid of sand-yellow lines.
        EXPECT_GT(count(shown(s), is_region), 300u);
    };
    probe("streaming");
    EXPECT_EQ(viewer->skybox.textures_made(), 6);

    window->toggle_fullscreen();
    run_for(800ms);
    probe("after F8");
    EXPECT_EQ(viewer->skybox.textures_made(), 12);  // new names in the new context

    window->request_reload();
    run_for(800ms);
    probe("after a reload");
    EXPECT_EQ(viewer->skybox.textures_made(), 18);
}

TEST_F(views_window, the_2d_depth_tile_shows_the_region_grid_and_the_colour_ruler) {
    depth_model->show_metrics_roi = true;
    depth_model->metrics_roi_fraction = 0.4f;
    depth_model->metrics_roi = {192, 144, 448, 336};  // the middle 40 % of 640 x 480
    viewer->is_3d_view = false;
    run_for(800ms);  // past the tiles' transition
    ASSERT_EQ(viewer->layout.count(depth_uid), 1u);
    const rect tile = viewer->layout.at(depth_uid);
    const auto pixels = shown(tile);
    EXPECT_GT(count(pixels, is_region), 300u);
    ASSERT_EQ(viewer->layout.count(colour_uid), 1u);
    EXPECT_EQ(count(shown(viewer->layout.at(colour_uid)), is_region), 0u);

    // The bar at the 4:3 picture's right edge, inside the tile's 3-pixel
    // margin: colours of the map, and the dark strip of the numbers.
    const float width = std::min(tile.w, tile.h * 4 / 3), height = std::min(tile.h, tile.w * 3 / 4);
    const float right = tile.x + (tile.w - width) / 2 + 3 + width - 6;
    const float top = tile.y + (tile.h - height) / 2 + 3;
    const auto bar = shown({right - 50, top + 60, 10, height - 90});
    const auto strip = shown({right - 20, top + height * 0.6f, 3, 20});
    EXPECT_GT(count(bar, [](const pixel& p) { return std::max({p[0], p[1], p[2]}) > 100; }), bar.size() * 9 / 10);
    EXPECT_GT(count(strip, [](const pixel& p) { return std::max({p[0], p[1], p[2]}) < 100; }), strip.size() / 2);
}

TEST_F(views_window, picking_under_the_cursor_returns_a_point_of_the_wall) {
    const rect s = scene();
    struct place {
        float dx, dy;  // from the scene centre, window pixels
    };
    for (const place& p : {place{60, 40}, place{-90, -50}, place{150, -70}}) {
        SCOPED_TRACE(std::to_string(p.dx) + ", " + std::to_string(p.dy));
        cursor = float2{s.x + s.w / 2 + p.dx, s.y + s.h / 2 + p.dy};
        run_for(300ms);
        auto& r = viewer->pointcloud_renderer;
        ASSERT_GT(r.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_ID)), 0);
        const float x = r.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_X));
        const float y = r.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_Y));
        const float z = r.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_Z));
        EXPECT_LT(wall_distance(x, y, z), 0.01);
        // It lies under the cursor: through the view matrix and a 45 degree
        // perspective of the scene's aspect back onto the screen.
        const auto& m = viewer->view_matrix;
        const double cam[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                               m[2] * x + m[6] * y + m[10] * z + m[14]};
        const double f = 1 / std::tan(22.5 * M_PI / 180), aspect = s.w / s.h;
        const double sx = s.x + (f / aspect * cam[0] / -cam[2] + 1) / 2 * s.w;
        const double sy = s.y + (1 - f * cam[1] / -cam[2]) / 2 * s.h;
        EXPECT_NEAR(sx, cursor->x, 6);
        EXPECT_NEAR(sy, cursor->y, 6);
    }
}

// The readout of the point under the pointer: its dark box beside the
// pointer on the wall, and gone the frame after the pointer left the wall
// for the sky, where no point lies under it.
TEST_F(views_window, the_hover_readout_shows_the_point_under_the_pointer_or_nothing) {
    const rect s = scene();
    const auto point_at = [&](float x, float y) {
        cursor = float2{x, y};
        glfwSetCursorPos(window->get_window(), x, y);
        ImGui_ImplGlfw_CursorEnterCallback(window->get_window(), GLFW_TRUE);
    };
    // Where ImGui puts a tooltip: right of and below the pointer.
    const auto beside = [&] { return rect{cursor->x + 18, cursor->y + 10, 160, 14}; };
    const auto dark = [](const pixel& p) { return std::max({p[0], p[1], p[2]}) < 45; };

    point_at(s.x + s.w / 2 - 60, s.y + s.h / 2 + 40);
    run_for(1500ms);  // the readout waits for the pointer to rest
    const auto on_wall = shown(beside());
    test::keep_screenshot(window->get_window(), "hover_on_wall");
    EXPECT_GT(count(on_wall, dark), on_wall.size() / 2) << "no readout beside the pointer on the wall";

    point_at(s.x + s.w / 2 - 60, s.y + 8);  // the sky above the wall
    for (int i = 0; i < 3; ++i) run_frame();
    const auto off_wall = shown(beside());
    test::keep_screenshot(window->get_window(), "hover_off_wall");
    EXPECT_EQ(count(off_wall, dark), 0u) << "a readout of the wall beside the pointer on the sky";
    EXPECT_GT(count(off_wall, is_sky), off_wall.size() * 9 / 10);
}

// No readout of the wall while another window lies under the pointer (a
// toast, a hint box) or a modal dialog is open: it would cover their text.
TEST_F(views_window, the_hover_readout_stays_away_while_another_window_is_under_the_pointer) {
    const rect s = scene();
    const float2 on_wall{s.x + s.w / 2 - 60, s.y + s.h / 2 + 40};
    const auto readout = [] {
        const ImGuiWindow* t = ImGui::FindWindowByName("##Tooltip_00");
        return t && t->Active;
    };
    const rect a = area();
    const float w = header_button_width(*window);
    struct over_case {
        const char* what;
        std::function<void()> set_up;
        bool shown;
    };
    const over_case cases[] = {
        {"nothing over the wall", [] {}, true},
        {"a window under the pointer",
         [&] {
             over_view = [&] {
                 ImGui::SetNextWindowPos(ImVec2(on_wall.x - 100, on_wall.y - 40));
                 ImGui::SetNextWindowSize(ImVec2(240, 100));
                 ImGui::Begin("over the view", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
                 ImGui::TextUnformatted("a toast's text");
                 ImGui::End();
             };
         },
         false},
        {"the export dialog open",
         [&] {
             over_view = nullptr;
             click(a.x + 7 * w + 80 + w / 2, a.y + 25);  // the header's Export button
             ASSERT_TRUE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
         },
         false},
    };
    for (const over_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.set_up());
        cursor = on_wall;
        glfwSetCursorPos(window->get_window(), on_wall.x, on_wall.y);
        ImGui_ImplGlfw_CursorEnterCallback(window->get_window(), GLFW_TRUE);
        // ImGui finds the window under the pointer from the frame before.
        for (int i = 0; i < 2; ++i) run_frame();
        bool seen = false;
        const auto until = std::chrono::steady_clock::now() + 1500ms;  // the readout waits for the pointer to rest
        while (std::chrono::steady_clock::now() < until && !(seen && c.shown)) {
            run_frame();
            seen |= readout();
        }
        EXPECT_EQ(seen, c.shown);
    }
}

// Two clicks on the wall with the measurement tool on: two points of the
// cloud joined by a ruler whose length is logged.
TEST_F(views_window, measuring_joins_two_clicked_points_of_the_wall) {
    viewer->measurement.enable();
    const rect s = scene();
    const auto press_at = [&](float x, float y) {
        cursor = float2{x, y};
        run_for(200ms);
        left_held = true;
        run_frame();
        left_held = false;
        run_for(200ms);
    };
    press_at(s.x + s.w / 2 - 120, s.y + s.h / 2 + 60);
    press_at(s.x + s.w / 2 + 80, s.y + s.h / 2 + 60);
    const auto& state = viewer->measurement.current();
    ASSERT_EQ(state.points.size(), 2u);
    ASSERT_EQ(state.edges.size(), 1u);
    for (const auto& p : state.points) EXPECT_LT(wall_distance(p.pos.x, p.pos.y, p.pos.z), 0.01);
    const float dx = state.points[1].pos.x - state.points[0].pos.x;
    EXPECT_GT(dx, 0.1f);  // left to right on the wall
    int logged = 0;
    for (const log_entry& e : viewer->notifications->output.entries())
        logged += e.text.rfind("Measured distance of ", 0) == 0;
    EXPECT_EQ(logged, 1);
}

// A left drag inside the view orbits the camera about its target.
TEST_F(views_window, a_left_drag_orbits_the_camera_about_its_target) {
    const rect s = scene();
    const float3 target = viewer->camera_target;
    const auto distance = [&] {
        const float3 p = viewer->camera_position, t = viewer->camera_target;
        return std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y) + (p.z - t.z) * (p.z - t.z));
    };
    const float before = distance();
    const float x0 = viewer->camera_position.x;
    cursor = float2{s.x + s.w / 2, s.y + 30};  // above the wall: nothing picked moves the target
    run_for(200ms);
    left_held = true;
    for (int i = 1; i <= 10; ++i) {
        cursor = float2{s.x + s.w / 2 + 8 * i, s.y + 30};
        run_frame();
    }
    left_held = false;
    run_frame();
    EXPECT_GT(std::fabs(viewer->camera_position.x - x0), 0.05f);
    EXPECT_NEAR(distance(), before, 0.01f);
    EXPECT_NEAR(viewer->camera_target.x, target.x, 1e-3f);

    // The header's Reset puts the camera back where it started.
    const rect a = area();
    const float w = header_button_width(*window);
    click(a.x + w + 10 + w / 2, a.y + 25);
    EXPECT_EQ(viewer->camera_position, (float3{0, 0, -1}));
    EXPECT_EQ(viewer->camera_target, (float3{0, 0, 0}));
}

// The header's Pause stops every view's sensor and freezes the cloud;
// Resume, in its place, starts them again.
TEST_F(views_window, pause_and_resume_from_the_header) {
    const rect a = area();
    const float w = header_button_width(*window);
    click(a.x + 10 + w / 2, a.y + 25);
    EXPECT_TRUE(viewer->paused);
    EXPECT_TRUE(depth_model->is_paused());
    EXPECT_TRUE(colour_model->is_paused());
    const uint64_t frozen = viewer->last_points.get_frame_number();
    run_for(300ms);
    EXPECT_EQ(viewer->last_points.get_frame_number(), frozen);
    click(a.x + 10 + w / 2, a.y + 25);
    EXPECT_FALSE(viewer->paused);
    EXPECT_FALSE(depth_model->is_paused());
    EXPECT_TRUE(run_until([&] { return viewer->last_points.get_frame_number() != frozen; }, 5s));
}

// The header's button labels at the Settings slider's sizes stand whole in
// the 60 px header: the descender of "Shading" shows below the baseline of
// "Source" (a label cut at its row's edge loses it), inside the header.
TEST_F(views_window, the_header_labels_are_drawn_whole_inside_the_header) {
    config_file& settings = config_file::instance();
    const rect a = area();
    for (const int font_size : {16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(font_size));
        settings.set_int("window.font_size", font_size);
        window->request_reload();
        run_for(800ms);
        ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(font_size));
        test::keep_screenshot(window->get_window(), "header_labels_" + std::to_string(font_size));
        const float w = header_button_width(*window);
        // The lowest row of the label's light text under the icon (and below
        // the drop-down arrow), in the button's column; header rows from 0.
        const auto lowest_text = [&](float x) {
            const int top = 36, rows = 30;
            const int width = static_cast<int>(w) - 4;
            const std::vector<pixel> ps = shown({a.x + x + 2, a.y + top, static_cast<float>(width),
                                                 static_cast<float>(rows)});
            int lowest = -1;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < width; ++c) {
                    const pixel& p = ps[static_cast<size_t>(r * width + c)];
                    if (p[0] + p[1] + p[2] > 360) lowest = top + r;
                }
            return lowest;
        };
        const int source = lowest_text(3 * w + 15), shading = lowest_text(5 * w + 55);
        ASSERT_GT(source, 0) << "no Source label";
        EXPECT_GE(shading, source + 2) << "the descender of \"Shading\" is cut";
        EXPECT_LT(shading, 60) << "the label runs past the header";
    }
}

// What the process hands the GL driver of the size of the cloud or its
// picture, counted through epoxy's entry points while it lives: buffer and
// texture data, and draws whose indexes come from client memory (copied to
// the driver on every draw). The window's own small uploads (the UI's vertex
// buffers every frame) stay under `least_bytes`.
class gl_traffic {
public:
    explicit gl_traffic(size_t least_bytes) {
        least_ = least_bytes;
        uploads_ = client_index_draws_ = large_draws_ = 0;
        hook(epoxy_glBufferData, buffer_data, real_buffer_data_);
        hook(epoxy_glBufferSubData, buffer_sub_data, real_buffer_sub_data_);
        hook(epoxy_glTexImage2D, tex_image, real_tex_image_);
        hook(epoxy_glTexSubImage2D, tex_sub_image, real_tex_sub_image_);
        hook(epoxy_glDrawElements, draw_elements, real_draw_elements_);
    }
    ~gl_traffic() {
        epoxy_glBufferData = real_buffer_data_;
        epoxy_glBufferSubData = real_buffer_sub_data_;
        epoxy_glTexImage2D = real_tex_image_;
        epoxy_glTexSubImage2D = real_tex_sub_image_;
        epoxy_glDrawElements = real_draw_elements_;
    }
    gl_traffic(const gl_traffic&) = delete;
    gl_traffic& operator=(const gl_traffic&) = delete;

    static size_t uploads() { return uploads_; }
    static size_t client_index_draws() { return client_index_draws_; }
    static size_t large_draws() { return large_draws_; }
    static void reset() { uploads_ = client_index_draws_ = large_draws_ = 0; }

private:
    template <typename F>
    static void hook(F& entry, F ours, F& real) {
        real = entry;
        entry = ours;
    }
    // Epoxy resolves an entry on its first call by writing the pointer: the
    // hook goes back in after each call.
    template <typename F>
    static void rehook(F& entry, F ours, F& real) {
        if (entry != ours) hook(entry, ours, real);
    }
    static void count_upload(size_t bytes) { uploads_ += bytes >= least_; }
    static size_t texels(GLsizei w, GLsizei h) { return static_cast<size_t>(std::max(w, 0)) * std::max(h, 0); }

    static void buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        count_upload(static_cast<size_t>(size));
        real_buffer_data_(target, size, data, usage);
        rehook(epoxy_glBufferData, buffer_data, real_buffer_data_);
    }
    static void buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        count_upload(static_cast<size_t>(size));
        real_buffer_sub_data_(target, offset, size, data);
        rehook(epoxy_glBufferSubData, buffer_sub_data, real_buffer_sub_data_);
    }
    static void tex_image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                     GLenum format, GLenum type, const void* data) {
        if (data) count_upload(texels(w, h));
        real_tex_image_(target, level, internal, w, h, border, format, type, data);
        rehook(epoxy_glTexImage2D, tex_image, real_tex_image_);
    }
    static void tex_sub_image(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                         GLenum format, GLenum type, const void* data) {
        count_upload(texels(w, h));
        real_tex_sub_image_(target, level, x, y, w, h, format, type, data);
        rehook(epoxy_glTexSubImage2D, tex_sub_image, real_tex_sub_image_);
    }
    static void draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
        if (static_cast<size_t>(count) >= least_ / 4) {
            ++large_draws_;
            GLint bound = 0;
            glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
            if (bound == 0) ++client_index_draws_;
        }
        real_draw_elements_(mode, count, type, indices);
        rehook(epoxy_glDrawElements, draw_elements, real_draw_elements_);
    }

    static inline size_t least_ = 0, uploads_ = 0, client_index_draws_ = 0, large_draws_ = 0;
    static inline PFNGLBUFFERDATAPROC real_buffer_data_ = nullptr;
    static inline PFNGLBUFFERSUBDATAPROC real_buffer_sub_data_ = nullptr;
    static inline PFNGLTEXIMAGE2DPROC real_tex_image_ = nullptr;
    static inline PFNGLTEXSUBIMAGE2DPROC real_tex_sub_image_ = nullptr;
    static inline PFNGLDRAWELEMENTSPROC real_draw_elements_ = nullptr;
};

// UI frames without a new camera frame hand the driver neither the cloud nor
// its picture, in every shading mode, with the cursor on the wall (picking):
// the cloud is drawn from what the driver holds. A new cloud is uploaded.
TEST_F(views_window, the_cloud_and_its_picture_are_uploaded_only_when_a_new_frame_came) {
    const size_t points = 640 * 480;
    const rect s = scene();
    cursor = float2{s.x + s.w / 2 + 40, s.y + s.h / 2 + 30};
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("shading mode " + std::to_string(mode));
        viewer->shading_mode = mode;
        run_for(300ms);  // the mode's first draw with the cloud
        depth_model->pause();
        colour_model->pause();
        viewer->paused = true;
        run_for(300ms);  // the frames on their way are shown
        const uint64_t frozen = viewer->last_points.get_frame_number();
        {
            const gl_traffic traffic(points / 4);
            for (int i = 0; i < 20; ++i) run_frame();
            EXPECT_EQ(traffic.uploads(), 0u);
            EXPECT_EQ(traffic.client_index_draws(), 0u);
            EXPECT_GE(traffic.large_draws(), 20u);  // the cloud is still drawn each frame
            EXPECT_EQ(viewer->last_points.get_frame_number(), frozen);

            depth_model->resume();
            colour_model->resume();
            viewer->paused = false;
            traffic.reset();
            EXPECT_TRUE(run_until([&] { return viewer->last_points.get_frame_number() != frozen; }, 5s));
            run_frame();
            // Vertices, texture coordinates, indexes and the colour picture at least.
            EXPECT_GE(traffic.uploads(), 3u);
            EXPECT_EQ(traffic.client_index_draws(), 0u);
        }
    }
}

TEST_F(views_window, exported_cloud_reads_back_with_the_walls_points_and_plane) {
    config_file working = config_file::instance();
    working.set("ply.mesh", false);
    working.set_int("ply.encoding", 1);
    const test_support::scratch_folder folder("wall-export");
    const std::string path = folder.file("wall_export");

    // The cloud stands still so that the count is that of the written one.
    depth_model->pause();
    colour_model->pause();
    run_for(300ms);
    const points cloud = viewer->last_points;
    size_t valid = 0;
    for (size_t i = 0; i < cloud.size(); ++i) valid += cloud.get_vertices()[i].z != 0;

    std::string error;
    ASSERT_TRUE(start_ply_export(*viewer, working, path, error)) << error;
    // The export runs as a job with its progress toast.
    std::shared_ptr<export_notification_model> toast;
    for (const auto& n : viewer->notifications->pending_notifications())
        if (auto e = std::dynamic_pointer_cast<export_notification_model>(n)) toast = e;
    ASSERT_TRUE(toast) << "no export toast";
    EXPECT_EQ(toast->body_text(), "Saving 3D view to wall_export.ply");
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!toast->manager->done && !toast->manager->failed && std::chrono::steady_clock::now() < give_up)
        run_for(20ms);
    ASSERT_TRUE(toast->manager->done) << toast->manager->last_error();
    run_for(100ms);
    EXPECT_EQ(toast->header_text(), "Export Completed");
    EXPECT_FALSE(config_file::instance().get("ply.mesh").as_bool());  // the working copy was committed

    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path + ".ply", 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    ASSERT_GE(read->mNumMeshes, 1u);
    const aiMesh* mesh = read->mMeshes[0];
    EXPECT_EQ(mesh->mNumVertices, valid);
    EXPECT_GT(valid, cloud.size() * 9 / 10);  // a few holes only
    EXPECT_TRUE(mesh->HasVertexColors(0));
    size_t off_wall = 0;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& v = mesh->mVertices[i];
        off_wall += wall_distance(v.x, -v.y, -v.z) > 0.02;  // the file turns y and z round
    }
    EXPECT_LT(off_wall, mesh->mNumVertices / 100);
}

// The export dialog edits a copy of the settings: with meshing off the
// normals cannot be ticked, and Cancel leaves the program's settings as
// they were, so the next opening shows them again.
TEST_F(views_window, export_dialog_edits_a_copy_that_cancel_drops) {
    config_file& settings = config_file::instance();
    settings.set("ply.mesh", true);
    settings.set("ply.normals", false);
    settings.set_int("window.font_size", 16);
    const rect a = area();
    const float w = header_button_width(*window);
    const auto open = [&] {
        click(a.x + 7 * w + 80 + w / 2, a.y + 25);  // the header's Export button
        ASSERT_TRUE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
        run_for(200ms);  // the dialog takes the height of its rows
    };
    open();
    config_file& working = ply_settings_snapshot();
    ASSERT_TRUE(working.get("ply.mesh").as_bool());

    // The dialog's rows, found in its column of checkboxes.
    ImGui::PushFont(window->get_font());
    const float frame_h = ImGui::GetFrameHeight();
    ImGui::PopFont();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float left = a.x + a.w / 3, top = a.y + a.h / 3;
    const float box_x = left + 15 + frame_h / 2;
    // Below the title bar and the row of export kinds.
    const auto meshing = find_row("Export", "Meshing", box_x, top + frame_h + 45, top + 20 * 16);
    ASSERT_TRUE(meshing) << "no Meshing row";
    click(meshing->x, meshing->y);
    EXPECT_FALSE(working.get("ply.mesh").as_bool());
    const auto normals = find_row("Export", "Normals", box_x, meshing->y + frame_h, top + 20 * 16);
    ASSERT_TRUE(normals) << "no Normals row";
    click(normals->x, normals->y);
    EXPECT_FALSE(working.get("ply.normals").as_bool());  // not ticked, not written while meshing is off
    EXPECT_TRUE(settings.get("ply.mesh").as_bool());

    // Cancel, right of Export, 30 pixels above the dialog's bottom.
    const ImGuiWindow* dialog = ImGui::FindWindowByName("Export");
    ASSERT_NE(dialog, nullptr);
    click(left + 16 * 16 + 8 * 16 + style.ItemSpacing.x + 20, dialog->Pos.y + dialog->Size.y - 30 + frame_h / 2);
    EXPECT_FALSE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
    EXPECT_TRUE(settings.get("ply.mesh").as_bool());
    open();
    EXPECT_TRUE(ply_settings_snapshot().get("ply.mesh").as_bool());
}

// The export dialog's grey notes wrap inside its content: none runs into
// the right padding or under the scrollbar, and Export and Cancel stand
// below the last row, whichever font size the dialog is sized for.
TEST_F(views_window, export_dialog_notes_stay_inside_its_content) {
    config_file& settings = config_file::instance();
    settings.set("ply.mesh", true);
    const rect a = area();
    for (const int font_size : {16, 12}) {
        SCOPED_TRACE("font size " + std::to_string(font_size));
        settings.set_int("window.font_size", font_size);
        window->request_reload();  // the fonts of that size
        run_for(800ms);
        const float w = header_button_width(*window);
        click(a.x + 7 * w + 80 + w / 2, a.y + 25);  // the header's Export button
        ASSERT_TRUE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
        run_for(200ms);
        const ImGuiWindow* dialog = ImGui::FindWindowByName("Export");
        ASSERT_NE(dialog, nullptr);
        const rect box{dialog->Pos.x, dialog->Pos.y, dialog->Size.x, dialog->Size.y};
        const float content_right = dialog->WorkRect.Max.x;
        const std::vector<pixel> ps = shown(box);
        // The notes' neutral grey, apart from the dialog's blue-grey ground,
        // its pale blue text and the scrollbar's teal.
        const auto grey = [](const pixel& p) {
            return p[0] >= 70 && p[0] <= 170 && std::abs(p[0] - p[1]) <= 6 && std::abs(p[1] - p[2]) <= 6;
        };
        // Inside the dialog's one-pixel border.
        size_t inside = 0, beyond = 0;
        for (int y = 1; y < static_cast<int>(box.h) - 1; ++y)
            for (int x = 1; x < static_cast<int>(box.w) - 1; ++x)
                if (grey(ps[static_cast<size_t>(y) * static_cast<size_t>(box.w) + x]))
                    ++(box.x + static_cast<float>(x) < content_right ? inside : beyond);
        EXPECT_GT(inside, 300u) << "no notes in the dialog";
        EXPECT_EQ(beyond, 0u) << "notes run past the content's right edge at " << content_right;
        // The buttons' slate grey in the right half begins below the last
        // row of text (pale blue labels, grey notes) of the left half.
        const auto text = [&](const pixel& p) {
            return grey(p) || (std::abs(p[0] - 195) < 30 && std::abs(p[1] - 213) < 30 && std::abs(p[2] - 229) < 30);
        };
        const auto slate = [](const pixel& p) {
            return std::abs(p[0] - 62) < 6 && std::abs(p[1] - 77) < 6 && std::abs(p[2] - 89) < 6;
        };
        // The buttons: the lowest band of slate rows (the title bar is one
        // too); the text above them.
        const int half = static_cast<int>(box.w / 2);
        const auto at = [&](int x, int y) { return ps[static_cast<size_t>(y) * static_cast<size_t>(box.w) + x]; };
        const auto slate_row = [&](int y) {
            int n = 0;
            for (int x = half; x < static_cast<int>(box.w) - 1; ++x) n += slate(at(x, y));
            return n > box.w / 4;
        };
        int buttons_top = static_cast<int>(box.h) - 2;
        while (buttons_top > 0 && !slate_row(buttons_top)) --buttons_top;
        while (buttons_top > 0 && slate_row(buttons_top - 1)) --buttons_top;
        int last_text = -1;
        for (int y = 40; y < static_cast<int>(box.h) - 1; ++y)
            for (int x = 1; x < half; ++x)
                if (text(at(x, y))) last_text = y;
        ASSERT_GT(buttons_top, 0) << "no Export and Cancel buttons";
        EXPECT_LT(last_text, buttons_top) << "the buttons cover the last row";
        test::keep_screenshot(window->get_window(), "export_dialog_" + std::to_string(font_size));
        // Cancel, right of Export along the bottom.
        ImGui::PushFont(window->get_font());
        const float frame_h = ImGui::GetFrameHeight();
        ImGui::PopFont();
        const float s = static_cast<float>(font_size);
        click(box.x + 16 * s + 8 * s + ImGui::GetStyle().ItemSpacing.x + 20, box.y + box.h - 30 + frame_h / 2);
        ASSERT_FALSE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
    }
}

// Without a dialog program the dialog asks for the file name itself.
// No dialog program can ask while it lives: no display and none of the
// programs in PATH. The window keeps the connection it already has.
class without_dialog_programs {
public:
    without_dialog_programs() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("PATH", empty_.path().c_str(), 1);
    }
    ~without_dialog_programs() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    without_dialog_programs(const without_dialog_programs&) = delete;
    without_dialog_programs& operator=(const without_dialog_programs&) = delete;

private:
    const test_support::scratch_folder empty_{"no-dialog-programs"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(views_window, export_without_a_dialog_program_asks_for_the_name_in_the_dialog) {
    config_file::instance().set("ply.mesh", false);
    config_file::instance().set_int("window.font_size", 16);
    const without_dialog_programs no_dialogs;
    const rect a = area();
    const float w = header_button_width(*window);
    click(a.x + 7 * w + 80 + w / 2, a.y + 25);
    ASSERT_TRUE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));
    // The dialog takes the height of its rows over a few frames.
    const auto settled = [&] {
        float height = -1;
        int same = 0;
        return run_until([&] {
            const ImGuiWindow* dialog = ImGui::FindWindowByName("Export");
            if (!dialog) return false;
            same = dialog->Size.y == height ? same + 1 : 0;
            height = dialog->Size.y;
            return same >= 5;
        });
    };
    ASSERT_TRUE(settled());
    const float left = a.x + a.w / 3, frame_h = ImGui::GetFrameHeight();
    const float export_x = left + 16 * 16 + 4 * 16;
    // 30 pixels above the dialog's bottom, which follows its rows.
    const auto buttons_y = [&] {
        const ImGuiWindow* dialog = ImGui::FindWindowByName("Export");
        return dialog ? dialog->Pos.y + dialog->Size.y - 30 + frame_h / 2 : 0.f;
    };
    // The name field, once shown, has the keyboard.
    const auto name_field_active = [&] {
        const ImGuiWindow* dialog = ImGui::FindWindowByName("Export");
        return dialog && ImGui::GetActiveID() == ImHashStr("##ply_path", 0, dialog->ID);
    };

    click(export_x, buttons_y());
    ASSERT_TRUE(run_until(name_field_active));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId));

    const test_support::scratch_folder folder("prompted-export");
    const std::string path = folder.file("prompted_export");
    typed = path;
    ASSERT_TRUE(run_until([&] { return typed.empty(); }));
    run_frame();
    click(export_x, buttons_y());
    ASSERT_TRUE(run_until([] { return !ImGui::IsPopupOpen("Export", ImGuiPopupFlags_AnyPopupId); }));
    export_jobs::instance().wait_all();
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path + ".ply", 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    EXPECT_GT(read->mMeshes[0]->mNumVertices, 640u * 480u / 2);
}

TEST_F(views_window, export_refuses_without_a_cloud) {
    viewer->last_points = points();
    std::string error;
    const test_support::scratch_folder folder("no-export");
    EXPECT_FALSE(start_ply_export(*viewer, config_file::instance(), folder.file("none"), error));
    EXPECT_EQ(error, "No depth data available");
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.ply")));
}

}  // namespace
}  // namespace kv2

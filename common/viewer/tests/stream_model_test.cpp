#include "viewer/core/stream_header.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/stream_model.h"

#include <core/config_file.h>

#include "camera.h"
#include "gl_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kv2 {
namespace {

using std::chrono::milliseconds;

TEST(rate_meter_test, measures_between_every_fifth_sample_and_keeps_the_rate_when_the_counter_stalls) {
    rate_meter meter;
    // 30 frames per second: one sample every 33.3 ms.
    for (int i = 1; i <= 9; ++i) {
        meter.add_sample(1000 + i * 100.0 / 3, static_cast<uint64_t>(i));
        EXPECT_EQ(meter.rate(), 0) << "sample " << i;
    }
    meter.add_sample(1000 + 10 * 100.0 / 3, 10);
    EXPECT_NEAR(meter.rate(), 30.0, 1e-9);

    // Five more calls whose counter did not grow: the span stays.
    for (int i = 0; i < 5; ++i) meter.add_sample(2000 + i, 10);
    EXPECT_NEAR(meter.rate(), 30.0, 1e-9);
}

TEST(eased_value_test, follows_a_smooth_step_and_retargets_from_where_it_is) {
    const int64_t t0 = 1'000'000'000;
    eased_value v(0, 0);
    v.retarget_at(100, t0);  // from 0 towards 100 over 200 ms
    const struct {
        int64_t at;
        float expected;
    } cases[] = {{t0 - 10, 0}, {t0, 0}, {t0 + 500'000, 15.625f}, {t0 + 1'000'000, 50}, {t0 + 2'000'000, 100},
                 {t0 + 9'000'000, 100}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(v.get_at(c.at), c.expected) << c.at - t0;

    v.retarget_at(0, t0 + 1'000'000);  // halfway: restarts from 50
    EXPECT_FLOAT_EQ(v.get_at(t0 + 1'000'000), 50);
    EXPECT_FLOAT_EQ(v.get_at(t0 + 3'000'000), 0);
    EXPECT_FLOAT_EQ(v.end_value(), 0);
}

TEST(rectf_test, normalises_and_maps_back_with_empty_frames_giving_zero) {
    const rectf frame{100, 50, 200, 100};
    const rectf r{150, 75, 50, 25};
    EXPECT_EQ(r.normalize_to(frame), (rectf{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(r.normalize_to(frame).denormalize_from(frame), r);
    EXPECT_EQ(r.normalize_to({10, 10, 0, 100}), (rectf{0, 0.65f, 0, 0.25f}));
    EXPECT_EQ(r.normalize_to({10, 10, 100, -1}), (rectf{1.4f, 0, 0.5f, 0}));
}

class stream_view_test : public ::testing::Test {
protected:
    std::shared_ptr<subdevice_model> sensor_of(const test::camera_stream& s) {
        auto model = std::make_shared<subdevice_model>(s.dev, s.sensor, viewer);
        models_.push_back(model);
        return model;
    }
    void TearDown() override {
        for (auto& m : models_) m->streaming = false;
    }

    test::gl_window window;
    context ctx;
    viewer_model viewer{ctx, false};
    manual_clock clock;
    test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);

private:
    std::vector<std::shared_ptr<subdevice_model>> models_;
};

TEST_F(stream_view_test, a_view_turns_dead_only_after_the_limit_and_half_a_window_of_late_checks) {
    stream_model view(clock);
    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    EXPECT_EQ(view.hardware_size, (float2{640, 480}));
    EXPECT_TRUE(view.is_stream_visible() == false);  // neither streaming nor paused
    model->streaming = true;
    EXPECT_TRUE(view.is_stream_visible());

    // Checks every 50 ms with no frame at all (the last arrival is the epoch).
    int dead_after_ms = -1;
    for (int t = 0; t <= 5000; t += 50) {
        if (!view.is_stream_alive()) {
            dead_after_ms = t;
            break;
        }
        clock.advance(milliseconds(50));
    }
    // The ratio is 0 for the first 1.5 s, then every sample is late.
    EXPECT_GE(dead_after_ms, 1500);
    EXPECT_LE(dead_after_ms, 1550);

    // A fresh start with frames arriving: late samples begin only after
    // 15167 ms, and the view dies once more than half of 1.5 s was late.
    view.begin_stream(model, depth.profile, viewer);
    view.last_arrival = clock.now();
    int dead_at = -1;
    for (int t = 0; t <= 20000; t += 50) {
        if (!view.is_stream_alive()) {
            dead_at = t;
            break;
        }
        clock.advance(milliseconds(50));
    }
    EXPECT_GT(dead_at, 15867);
    EXPECT_LE(dead_at, 15967);

    // A paused sensor keeps its view alive, however long the pause.
    model->paused = true;
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(view.is_stream_alive());
    EXPECT_TRUE(view.is_stream_visible());
}

TEST_F(stream_view_test, uploads_record_the_frame_and_a_paused_sensor_keeps_its_picture) {
    const test::frame_grabber frames(depth);
    stream_model view(clock);
    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    model->streaming = true;

    const frame first = frames.next();
    ASSERT_EQ(view.upload_frame(first), view.texture);
    EXPECT_EQ(view.last_frame_number, first.get_frame_number());
    EXPECT_EQ(view.last_timestamp, first.get_timestamp());
    EXPECT_EQ(view.last_clock_domain, static_cast<int>(first.get_frame_timestamp_domain()));
    EXPECT_EQ(view.frame_size, (float2{640, 480}));
    EXPECT_EQ(view.render_count, 1);
    EXPECT_EQ(view.last_arrival, clock.now());
    const auto number = KV2_FRAME_METADATA_FRAME_COUNTER;
    ASSERT_TRUE(first.supports_frame_metadata(number));
    EXPECT_TRUE(view.metadata_snapshot[number].supported);
    EXPECT_EQ(view.metadata_snapshot[number].value, first.get_frame_metadata(number));
    EXPECT_TRUE(view.graph_decided);
    EXPECT_FALSE(view.motion_graph);

    model->pause();
    EXPECT_EQ(view.upload_frame(frames.next()), nullptr);
    EXPECT_EQ(view.last_frame_number, first.get_frame_number());
    EXPECT_EQ(view.texture->last_frame(0).get_frame_number(), first.get_frame_number());
}

TEST_F(stream_view_test, a_motion_frame_counts_as_640_by_480) {
    const test::camera_stream gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    const test::frame_grabber frames(gyro);
    stream_model view(clock);
    view.begin_stream(sensor_of(gyro), gyro.profile, viewer);
    EXPECT_EQ(view.hardware_size, (float2{0, 0}));
    view.upload_frame(frames.next());
    EXPECT_EQ(view.frame_size, (float2{640, 480}));
}

// Zoom about the cursor in a 640 x 480 tile.
TEST_F(stream_view_test, zoom_stops_at_the_40_pixel_box_and_a_wide_zoom_out_shows_everything) {
    stream_model view(clock);
    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    const rectf tile{0, 0, 640, 480};
    mouse_state mouse;
    mouse.cursor = {320, 240};

    rectf z{};
    for (int i = 0; i < 100; ++i) z = view.compute_zoom_rect(tile, mouse, false, 0.9f);
    const rectf shown = z.denormalize_from(tile);
    EXPECT_TRUE(shown.w >= 40 - 1e-3f || shown.h >= 40 - 1e-3f) << shown.w << " x " << shown.h;
    EXPECT_LT(shown.w, 60);
    EXPECT_GE(shown.x, 0);
    EXPECT_LE(shown.x + shown.w, 640 + 1e-3f);
    EXPECT_EQ(model->zoom_rect, z);

    // Outside the tile nothing moves.
    mouse_state away;
    away.cursor = {700, 240};
    EXPECT_EQ(view.compute_zoom_rect(tile, away, false, 1.1f), z);

    for (int i = 0; i < 200; ++i) z = view.compute_zoom_rect(tile, mouse, false, 1.1f);
    EXPECT_EQ(z, (rectf{0, 0, 1, 1}));

    // Panning a zoomed view moves against the drag, clamped to the tile.
    for (int i = 0; i < 7; ++i) view.compute_zoom_rect(tile, mouse, false, 0.9f);
    const rectf before = model->zoom_rect.denormalize_from(tile);
    view.pan_anchor = {300, 240};
    const rectf after = view.compute_zoom_rect(tile, mouse, true, 1.f).denormalize_from(tile);
    EXPECT_NEAR(after.x, before.x - 22, 1e-3);
    EXPECT_NEAR(after.w, before.w, 1e-3);
    view.pan_anchor = {-10000, 240};
    EXPECT_NEAR(view.compute_zoom_rect(tile, mouse, true, 1.f).x, 0, 1e-6);
}

TEST_F(stream_view_test, a_click_without_a_drag_resets_the_exposure_region_to_the_inner_frame) {
    const std::shared_ptr<sensor> s = depth.sensor;
    const roi_sensor roi(*s);
    ASSERT_TRUE(roi) << "the simulated depth sensor has a region of interest";
    stream_model view(clock);
    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    view.frame_size = {640, 480};
    model->ae_roi_rect = {10, 10, 100, 100};
    model->roi_selection_mode = true;

    const rectf tile{0, 0, 640, 480};
    mouse_state mouse;
    mouse.cursor = {100, 100};
    mouse.mouse_down[0] = true;
    std::string error;
    view.update_ae_roi(tile, mouse, error);
    EXPECT_TRUE(view.ae_roi_dragging);
    mouse.mouse_down[0] = false;
    view.update_ae_roi(tile, mouse, error);
    EXPECT_FALSE(view.ae_roi_dragging);
    EXPECT_FALSE(model->roi_selection_mode);
    EXPECT_EQ(error, "");
    int x0, y0, x1, y1;
    roi.get_region_of_interest(x0, y0, x1, y1);
    EXPECT_EQ((std::array<int, 4>{x0, y0, x1, y1}), (std::array<int, 4>{80, 60, 559, 419}));
    EXPECT_EQ(model->ae_roi_rect, rectf{});

    // A drag from (160, 120) to (480, 360) of a half-zoomed tile selects
    // that part of the shown image.
    view.zoom_rect = {0.5f, 0.5f, 0.5f, 0.5f};
    model->roi_selection_mode = true;
    mouse.cursor = {160, 120};
    mouse.mouse_down[0] = true;
    view.update_ae_roi(tile, mouse, error);
    mouse.cursor = {480, 360};
    view.update_ae_roi(tile, mouse, error);
    mouse.mouse_down[0] = false;
    view.update_ae_roi(tile, mouse, error);
    EXPECT_EQ(model->ae_roi_rect, (rectf{400, 300, 160, 120}));
    roi.get_region_of_interest(x0, y0, x1, y1);
    EXPECT_EQ((std::array<int, 4>{x0, y0, x1, y1}), (std::array<int, 4>{400, 300, 560, 420}));
}

TEST_F(stream_view_test, one_wheel_step_over_the_tile_zooms_in_and_shows_the_overview) {
    test::imgui_context gui;
    gui.begin(1280, 720);
    stream_model view(clock);
    std::string error;
    const rectf tile{0, 32, 640, 480};
    mouse_state mouse;
    mouse.cursor = {320, 272};

    // A view without a sensor draws no picture and has no title bar.
    EXPECT_THROW(
        {
            try {
                view.draw_stream_header(nullptr, tile, viewer);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "device is not set for the stream");
                throw;
            }
        },
        std::runtime_error);

    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    view.draw_metrics_roi(tile, mouse, error);
    EXPECT_FALSE(view.texture->overview_shown);

    mouse.ui_wheel = 1;
    view.draw_metrics_roi(tile, mouse, error);
    EXPECT_LT(view.zoom_rect.w, 1);
    EXPECT_TRUE(view.texture->overview_shown);
    EXPECT_EQ(view.texture->overview_rect, zoom_overview_box(tile));
    EXPECT_EQ(std::max(view.texture->overview_rect.w, view.texture->overview_rect.h), 141);

    // With a single view the header ends the full-screen mode.
    viewer.fullscreen = true;
    view.draw_stream_header(nullptr, tile, viewer);
    EXPECT_FALSE(viewer.fullscreen);
    EXPECT_EQ(view.details_rect.x, tile.x);
    EXPECT_EQ(error, "");
    gui.end();
}

// Clicks on the title bar's buttons of a depth tile with the stop button:
// Metadata, Color map, Pause, Snapshot, Info, Stop, 32 pixels apart.
TEST_F(stream_view_test, title_bar_buttons_toggle_the_view_and_pause_the_sensor) {
    test::imgui_context gui;
    stream_model view(clock);
    auto model = sensor_of(depth);
    view.begin_stream(model, depth.profile, viewer);
    model->streaming = true;
    viewer.show_stop_button = true;
    const rectf tile{100, 100, 640, 480};
    const float first_button = tile.x + tile.w - 32 * 6;

    // One window frame with the mouse at `x` on the bar.
    const auto frame_at = [&](float x, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, tile.y - 16);
        io.MouseDown[0] = down;
        gui.begin(1280, 720);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw_stream_header(nullptr, tile, viewer);
        ImGui::End();
        gui.end();
    };
    const auto click = [&](int button) {
        const float x = first_button + 32 * static_cast<float>(button) + 12;
        frame_at(x, false);
        frame_at(x, true);
        frame_at(x, false);
    };

    const bool details = view.details_visible;
    click(4);
    EXPECT_EQ(view.details_visible, !details);
    EXPECT_EQ(config_file::instance().get("viewer_model.show_stream_details").str(), details ? "0" : "1");
    click(4);
    EXPECT_EQ(view.details_visible, details);

    click(0);
    EXPECT_TRUE(view.metadata_visible);
    click(0);
    EXPECT_FALSE(view.metadata_visible);

    const bool ruler = view.ruler_visible;
    click(1);
    EXPECT_EQ(view.ruler_visible, !ruler);
    EXPECT_EQ(config_file::instance().get("viewer_model.show_map_ruler").str(), ruler ? "0" : "1");

    click(2);
    EXPECT_TRUE(model->paused);
    EXPECT_TRUE(viewer.paused);
    click(2);  // now the resume button
    EXPECT_FALSE(model->paused);
    EXPECT_FALSE(viewer.paused);

    click(5);
    EXPECT_FALSE(model->streaming);
}

}  // namespace
}  // namespace kv2

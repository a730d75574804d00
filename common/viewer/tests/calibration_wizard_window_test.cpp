// The calibration flows in the application window on a simulated camera
// whose right imager is turned against its calibration: the device menu's
// entry opens the wizard, its buttons run the job (the window's frames are
// the UI thread), and each run kind ends on its result page.
#include "viewer/flows/autocalib_notification_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/toasts/notifications_model.h"

#include "app_window.h"
#include "calibration_camera.h"
#include "screen_probe.h"
#include "window_clicks.h"

#include <backends/imgui_impl_glfw.h>
#include <core/config_file.h>
#include <imgui_internal.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

class calibration_wizard : public ::testing::Test {
protected:
    void SetUp() override {
        window = test::open_app_window(ctx);
        ASSERT_TRUE(window);
        viewer = std::make_unique<viewer_model>(ctx, false);
        viewer->is_3d_view = false;
        // Not removable: such a panel checks for no updates.
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, *viewer, false);
    }
    void TearDown() override {
        kv2_test_clear_injected_errors();
        config_file::instance().remove("window.font_size");
        for (const auto& n : model ? model->related_notifications : std::vector<std::shared_ptr<notification_model>>{})
            if (auto w = std::dynamic_pointer_cast<autocalib_notification_model>(n); w && !w->dismissed) {
                // Let a running job finish before the models go.
                frames_until([&] { return !w->get_manager()->started || w->get_manager()->done || w->get_manager()->failed; });
                w->dismiss(false);
            }
        for (auto& s : model ? model->sensor_models : std::vector<std::shared_ptr<subdevice_model>>{})
            if (s->streaming) s->stop_streaming(viewer->notifications);
        for (auto& s : model ? model->sensor_models : std::vector<std::shared_ptr<subdevice_model>>{})
            s->wait_pending_stop();
        model.reset();
        viewer.reset();
        window.reset();
    }

    // One window frame as the UI thread's loop runs it: the processed frames
    // into their views, the toasts (which run the job's posted actions) and
    // the device panel. The views themselves are not drawn: the job's frame
    // checks look for frames uploaded moments before, as a fast window does.
    bool frame() {
        if (!*window) return false;
        kv2::frame f;
        while (viewer->post_processing.processed.poll_for_frame(&f)) {
            if (frameset set = f) {
                for (kv2::frame part : set) viewer->upload_to_origin_view(part);
            } else {
                viewer->upload_to_origin_view(f);
            }
        }
        window->begin_viewport();
        ImGui::SetNextWindowPos(ImVec2(400, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(window->width() - 400), static_cast<float>(window->height())));
        ImGui::SetNextWindowBgAlpha(0.f);
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        std::string toast_error;
        viewer->notifications->draw_all(*window, window->width(), window->height(), toast_error);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, static_cast<float>(window->height())));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        std::vector<std::function<void()>> draw_later;
        device_model* to_remove = nullptr;
        model->draw_controls(350, 50, *window, error, to_remove, *viewer, 390, draw_later, true,
                             [](std::function<void()> load) { load(); }, true);
        for (auto& action : draw_later) action();
        ImGui::End();
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(frame());
    }
    // Opens the window again with the regular font at `size`; the setting
    // goes at TearDown.
    void use_font_size(int size) {
        config_file::instance().set_int("window.font_size", size);
        window->request_reload();
        frames(3);
        ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(size));
    }
    // Frames until `done` holds; false after `limit` or when the window closed.
    bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done())
            if (std::chrono::steady_clock::now() > until || !frame()) return false;
        return true;
    }
    void click(float x, float y) {
        test::click(window->get_window(), x, y, [this](int n) { frames(n); });
    }
    // Opens the device menu and chooses the entry `from_bottom` rows above
    // its end (1 the last): the calibration entries close the menu.
    void choose_menu_entry(int from_bottom) {
        constexpr float row_y = 8 + 50 + 10 + 12, menu_x = 3 + 3 * (78 + 8) + 39;
        click(menu_x, row_y);
        const auto row = test::popup_row(window->get_font()->FontSize, from_bottom);
        ASSERT_TRUE(row) << "the device menu did not open";
        click(row->x, row->y);
    }
    std::shared_ptr<autocalib_notification_model> wizard() const {
        for (const auto& n : model->related_notifications)
            if (auto w = std::dynamic_pointer_cast<autocalib_notification_model>(n); w && !w->dismissed) return w;
        return nullptr;
    }
    // Frames until the toast has slid into its place inside the window.
    void settle(const notification_model& t) {
        float x = -1, y = -1;
        const bool settled = frames_until([&] {
            const bool still = t.shown_x == x && t.shown_y == y && t.shown_x + static_cast<float>(t.width) <=
                                                                        static_cast<float>(window->width());
            x = t.shown_x;
            y = t.shown_y;
            return still;
        }, 10s);
        ASSERT_TRUE(settled) << "the toast stays at " << t.shown_x << ", " << t.shown_y << " in a window of "
                             << window->width() << " x " << window->height();
    }
    // The pointer on the middle of a B x 20 button at (dx, dy) of the toast.
    void click_toast(const notification_model& t, float dx, float dy, float w) {
        settle(t);
        click(t.shown_x + dx + w / 2, t.shown_y + dy + 10);
    }
    // The left edge of the first input field or slider (their near-black
    // ground) in the toast's row `dy`, right of its labels; -1 when none.
    int field_left(const notification_model& t, int dy) {
        const int from = 60, w = t.width - from;
        const auto row = test::screen_pixels(window->get_window(), static_cast<int>(t.shown_x) + from,
                                             static_cast<int>(t.shown_y) + dy, w, 1);
        for (int i = 0; i < w; ++i)
            if (row[static_cast<size_t>(i)][0] + row[static_cast<size_t>(i)][1] + row[static_cast<size_t>(i)][2] < 90)
                return from + i;
        return -1;
    }
    struct text_rows {
        int top, bottom;
        int face_below;  // rows of the button's face under the text
    };
    // The lowest run of light text rows in the band of the toast `rows`
    // high from its row `from`, columns dx to dx + w; none when nothing is
    // drawn there.
    std::optional<text_rows> lowest_text(const notification_model& t, int dx, int w, int from, int rows) {
        const auto band = test::screen_pixels(window->get_window(), static_cast<int>(t.shown_x) + dx,
                                              static_cast<int>(t.shown_y) + from, w, rows);
        const auto lit = [&](int row) {
            for (int i = 0; i < w; ++i) {
                const auto& p = band[static_cast<size_t>(row * w + i)];
                if (p[0] + p[1] + p[2] > 480) return true;
            }
            return false;
        };
        int row = rows - 1;
        while (row >= 0 && !lit(row)) --row;
        if (row < 0) return std::nullopt;
        const int bottom = row;
        while (row > 0 && lit(row - 1)) --row;
        // The face: the button's grey blue, lighter than the toast's ground.
        const auto face = [&](int r) {
            int n = 0;
            for (int i = 0; i < w; ++i) {
                const auto& p = band[static_cast<size_t>(r * w + i)];
                n += p[0] + p[1] + p[2] > 220 && p[0] + p[1] + p[2] < 480;
            }
            return 2 * n > w;
        };
        int face_below = 0;
        while (bottom + 1 + face_below < rows && face(bottom + 1 + face_below)) ++face_below;
        return text_rows{from + row, from + bottom, face_below};
    }
    // Pixels of a band of the toast within `tolerance` of `colour`.
    long pixels_like(const notification_model& t, int dx, int dy, int w, int h, std::array<int, 3> colour,
                     int tolerance = 30) {
        long n = 0;
        for (const auto& p : test::screen_pixels(window->get_window(), static_cast<int>(t.shown_x) + dx,
                                                 static_cast<int>(t.shown_y) + dy, w, h))
            n += std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) <= tolerance;
        return n;
    }
    // On a result page, with its toast still open: the panel and the camera
    // say the emitter is on, and so do the depth frames that reach a view.
    void expect_emitter_back(subdevice_model& depth) {
        frames(3);
        const auto shown = depth.option_models.find(KV2_OPTION_EMITTER_ENABLED);
        ASSERT_NE(shown, depth.option_models.end());
        EXPECT_EQ(shown->second.value_as_float(), 1.0f) << "the panel's Emitter Enabled";
        EXPECT_EQ(depth.sensor->get_option(KV2_OPTION_EMITTER_ENABLED), 1.0f) << "the camera's emitter";
        uint64_t seen = 0;
        long long mode = -1;
        frames_until([&] {
            for (const auto& [uid, view] : viewer->streams) {
                const kv2::frame f = view.texture ? view.texture->last_frame(0) : kv2::frame();
                if (!f || f.get_profile().stream_type() != KV2_STREAM_DEPTH ||
                    !f.supports_frame_metadata(KV2_FRAME_METADATA_FRAME_EMITTER_MODE))
                    continue;
                if (!seen) seen = f.get_frame_number();
                if (f.get_frame_number() > seen + 2) mode = f.get_frame_metadata(KV2_FRAME_METADATA_FRAME_EMITTER_MODE);
            }
            return mode >= 0;
        }, 3s);
        if (mode >= 0) EXPECT_EQ(mode, 1) << "the depth stream's frames";
    }
    std::vector<uint8_t> camera_table() const {
        return auto_calibrated_device(model->device).get_calibration_table();
    }

    test::simulation sim{R"({"seed": 6, "devices": [{"right_rotation_error_deg": [0.3, 0, 0.2],)"
                         R"( "color_rotation_error_deg": [0.4, 0.2, 0]}]})"};
    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error;
};

// The older series' entries, from the end of the menu: on-chip 5, focal
// length 4, tare 3, calibration data 2, flash logs 1.
constexpr int on_chip_entry = 5;

TEST_F(calibration_wizard, the_menu_opens_the_wizard_whose_run_reports_a_poor_health_and_apply_new_writes_it) {
    frames(5);
    choose_menu_entry(on_chip_entry);
    auto toast = wizard();
    ASSERT_TRUE(toast) << "the on-chip entry made no wizard";
    EXPECT_EQ(toast->process_state, 7);
    settle(*toast);
    const float B = static_cast<float>(toast->width - 115);
    // The pulsing "Calibrate" button is on screen.
    EXPECT_GT(pixels_like(*toast, 5, toast->height - 28, static_cast<int>(B), 20, {80, 99, 115}, 40), 500);

    const auto before = camera_table();
    click_toast(*toast, 5, static_cast<float>(toast->height - 28), B);
    EXPECT_TRUE(toast->get_manager()->started) << "Calibrate did not start the run";
    ASSERT_TRUE(frames_until([&] { return toast->process_state == 4 || toast->process_state == 1; }));
    ASSERT_EQ(toast->process_state, 4) << toast->failure_text;
    const auto manager = toast->get_manager();
    RecordProperty("health", std::to_string(manager->health));
    EXPECT_GT(manager->health, 0.75f);
    EXPECT_EQ(camera_table(), manager->new_calib);  // the new table is in use
    EXPECT_NE(manager->new_calib, before);
    frames(10);
    // "(Requires Calibration)" in its red.
    EXPECT_GT(pixels_like(*toast, 0, 25, toast->width, 60, {255, 46, 54}), 30);

    const int writes = kv2_test_call_count("kv2_write_calibration");
    click_toast(*toast, 5, static_cast<float>(toast->height - 25), B);  // "Apply New"
    EXPECT_EQ(toast->process_state, 2);
    EXPECT_EQ(kv2_test_call_count("kv2_write_calibration"), writes + 1);
    EXPECT_EQ(camera_table(), manager->new_calib);
    EXPECT_EQ(error, "");
}

TEST_F(calibration_wizard, retry_runs_a_failed_calibration_again) {
    kv2_test_error_injection fault{};
    fault.function = "kv2_run_on_chip_calibration_cpp";
    fault.type = KV2_EXCEPTION_TYPE_BACKEND;
    fault.message = "the camera lost its target";
    fault.count = 1;
    kv2_test_inject_error(&fault);
    frames(5);
    choose_menu_entry(on_chip_entry);
    auto toast = wizard();
    ASSERT_TRUE(toast);
    const float B = static_cast<float>(toast->width - 115);
    click_toast(*toast, 5, static_cast<float>(toast->height - 28), B);
    ASSERT_TRUE(frames_until([&] { return toast->process_state == 1 || toast->process_state == 4; }));
    ASSERT_EQ(toast->process_state, 1);
    EXPECT_NE(toast->failure_text.find("the camera lost its target"), std::string::npos) << toast->failure_text;
    frames(5);
    click_toast(*toast, 5, static_cast<float>(toast->height - 25), B);  // "Retry"
    EXPECT_NE(toast->process_state, 1) << "Retry did nothing";
    ASSERT_TRUE(frames_until([&] { return toast->process_state == 4 || toast->process_state == 1; }));
    EXPECT_EQ(toast->process_state, 4) << toast->failure_text;
    EXPECT_GT(toast->get_manager()->health, 0.75f);
}

TEST_F(calibration_wizard, every_run_kind_ends_on_its_result_page) {
    frames(5);
    std::shared_ptr<subdevice_model> depth = model->self_calibrating_sensor(), colour = model->first_colour_sensor();
    ASSERT_TRUE(depth && colour);
    config_file::instance().set<float>("viewer_model.ground_truth_r", 1200.0f);
    struct run_case {
        const char* what;
        int kind, setup_page, end_page;
        bool host_assisted;
        bool emitter_back;  // on the result page, not only once the toast goes
        std::function<void(const on_chip_calib_manager&)> check;
    } cases[] = {
        {"tare against a wrong ground truth", 3, 5, 4, false, true,
         [](const on_chip_calib_manager& m) {
             EXPECT_LT(m.health_1, -5.0f);  // the wall is nearer than 1200 mm
             EXPECT_LT(std::fabs(m.health_2), std::fabs(m.health_1));
         }},
        {"ground truth of the target", 4, 8, 5, false, true,
         [](const on_chip_calib_manager&) {
             const float gt = calibration_setting("viewer_model.ground_truth_r", 0);
             EXPECT_GT(gt, 900.0f);
             EXPECT_LT(gt, 1100.0f);
         }},
        {"focal length", 5, 12, 4, false, true,
         [](const on_chip_calib_manager& m) { EXPECT_TRUE(std::isfinite(m.focal_length_imbalance)); }},
        {"UV mapping", 6, 13, 4, false, false,
         [](const on_chip_calib_manager& m) {
             EXPECT_GT(std::fabs(m.uv_health[0]) + std::fabs(m.uv_health[1]) + std::fabs(m.uv_health[2]), 0.1f);
         }},
        {"on-chip, host-assisted", 1, 7, 4, true, true,
         [](const on_chip_calib_manager& m) { EXPECT_GT(m.health, 0.75f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto manager = std::make_shared<on_chip_calib_manager>(*viewer, depth, *model, model->device, colour);
        manager->host_assistance = c.host_assisted ? 1 : 0;
        manager->calib_kind = c.kind == 4 ? 3 : c.kind;
        auto toast = std::make_shared<autocalib_notification_model>("", manager, false);
        viewer->notifications->add_notification_model(toast);
        toast->show_alongside_pinned = true;  // drawn beside the earlier pinned wizards
        toast->process_state = c.setup_page;
        toast->saved_state = 5;
        model->related_notifications.push_back(toast);
        frames(3);
        toast->start_run(c.kind, c.kind == 4 ? 9 : 3);
        ASSERT_TRUE(frames_until([&] { return toast->process_state == c.end_page || toast->process_state == 1 ||
                                              toast->process_state == 11; }))
            << "page " << toast->process_state << ", progress " << manager->progress << "\n" << manager->get_log();
        EXPECT_EQ(toast->process_state, c.end_page) << toast->failure_text;
        if (c.kind != 4) { EXPECT_FALSE(manager->new_calib.empty()); }
        c.check(*manager);
        if (c.emitter_back) expect_emitter_back(*depth);
        toast->dismiss(false);
        frames(3);
        for (auto& s : model->sensor_models)
            if (s->streaming) s->stop_streaming(viewer->notifications);
        for (auto& s : model->sensor_models) s->wait_pending_stop();
    }
}

// A focal-length recalibration that the camera refuses ends on the failure
// page with no table: the earlier run's table is not offered again.
TEST_F(calibration_wizard, a_failed_recalibration_shows_its_failure_and_offers_no_table) {
    frames(5);
    choose_menu_entry(4);  // focal length
    auto toast = wizard();
    ASSERT_TRUE(toast);
    ASSERT_EQ(toast->process_state, 12);
    settle(*toast);
    const float B = static_cast<float>(toast->width - 115);
    click_toast(*toast, 5, static_cast<float>(toast->height - 25), B);  // "Calibrate"
    ASSERT_TRUE(frames_until([&] { return toast->process_state == 4 || toast->process_state == 1; }));
    ASSERT_EQ(toast->process_state, 4) << toast->failure_text;
    const auto manager = toast->get_manager();
    ASSERT_FALSE(manager->new_calib.empty());

    kv2_test_error_injection fault{};
    fault.function = "kv2_run_focal_length_calibration_cpp";
    fault.type = KV2_EXCEPTION_TYPE_BACKEND;
    fault.message = "the target left the picture";
    fault.count = 1;
    kv2_test_inject_error(&fault);
    frames(5);
    settle(*toast);
    click_toast(*toast, 5, static_cast<float>(toast->height - 25), 3 * B / 7);  // "Recalibrate"
    ASSERT_TRUE(manager->started) << "Recalibrate did not start a run";
    ASSERT_TRUE(frames_until([&] { return toast->process_state != 3; }));
    EXPECT_TRUE(manager->failed);
    EXPECT_EQ(toast->process_state, 1);
    EXPECT_NE(toast->failure_text.find("the target left the picture"), std::string::npos) << toast->failure_text;
    EXPECT_TRUE(manager->new_calib.empty()) << "the earlier run's table is still there to apply";
}

// A wizard made as the device menu makes it, on `page`.
std::shared_ptr<autocalib_notification_model> open_wizard(device_model& model, viewer_model& viewer, int page) {
    auto manager = std::make_shared<on_chip_calib_manager>(viewer, model.self_calibrating_sensor(), model,
                                                           model.device, model.first_colour_sensor());
    auto toast = std::make_shared<autocalib_notification_model>("", manager, false);
    viewer.notifications->add_notification_model(toast);
    toast->show_alongside_pinned = true;
    toast->process_state = page;
    model.related_notifications.push_back(toast);
    return toast;
}

TEST_F(calibration_wizard, the_setup_pages_widgets_set_the_run) {
    frames(5);
    auto toast = open_wizard(*model, *viewer, 5);
    auto m = toast->get_manager();
    settle(*toast);
    const float W = static_cast<float>(toast->width);

    click_toast(*toast, W - 30, 0, 16);  // the options toggle
    ASSERT_EQ(toast->process_state, 6) << "the options toggle did nothing";
    settle(*toast);
    m->average_step_count = 20;
    const int slider = field_left(*toast, 38);
    ASSERT_GT(slider, 0) << "no Avg Step Count slider";
    click_toast(*toast, static_cast<float>(slider), 30, 4);  // its left end
    EXPECT_EQ(m->average_step_count, 1);
    const bool preset = m->apply_preset;
    click_toast(*toast, 9, 110, 14);  // "Apply High-Accuracy Preset"
    EXPECT_NE(m->apply_preset, preset);

    click_toast(*toast, W - 52, 137, 42);  // "Get"
    ASSERT_EQ(toast->process_state, 8) << "Get did nothing";
    EXPECT_EQ(toast->saved_state, 6);
    EXPECT_TRUE(m->depth_sensor_model->target.show);  // the target rectangle
    EXPECT_EQ(m->depth_sensor_model->target.x1, 800);
    settle(*toast);
    click_toast(*toast, 9, static_cast<float>(toast->height - 25), 60);  // "Back"
    EXPECT_EQ(toast->process_state, 6) << "Back did nothing";
    EXPECT_EQ(m->calib_kind, 3);
    frames(2);
    EXPECT_FALSE(m->depth_sensor_model->target.show);
    // The preview switched the emitter off; Back switches it on again.
    {
        const auto shown = m->depth_sensor_model->option_models.find(KV2_OPTION_EMITTER_ENABLED);
        ASSERT_NE(shown, m->depth_sensor_model->option_models.end());
        EXPECT_EQ(shown->second.value_as_float(), 1.0f) << "the panel's Emitter Enabled after Back";
        EXPECT_EQ(m->depth_sensor_model->sensor->get_option(KV2_OPTION_EMITTER_ENABLED), 1.0f)
            << "the camera's emitter after Back";
    }

    toast->process_state = 12;
    settle(*toast);
    m->adjust_both_sides = 0;
    click_toast(*toast, 9, 30 + 3 * ImGui::GetTextLineHeight() + 70, 14);
    EXPECT_EQ(m->adjust_both_sides, 1) << "the focal-length checkbox did nothing";

    toast->process_state = 13;
    settle(*toast);
    const bool px_py = m->px_py_only;
    // The middle of the lower checkbox's row, 5 px above the button row.
    click_toast(*toast, 9,
                static_cast<float>(toast->height) - 20 - notification_model::button_height() -
                    ImGui::GetFrameHeight() / 2,
                14);
    EXPECT_NE(m->px_py_only, px_py) << "the UV-mapping checkbox did nothing";
}

// The ground-truth, focal-length and UV-mapping setup pages and the result
// pages of the on-chip, tare, focal-length and UV-mapping runs at the Settings slider's
// sizes and at 12: their notes and the Target Width/Height fields stay left
// of the toast's right margin, which shows only the toast's ground, and the
// checkboxes show their whole squares, one apart from the other, above
// Calibrate.
TEST_F(calibration_wizard, the_setup_pages_fit_inside_their_toast_at_each_font_size) {
    const struct {
        int page, kind;
    } pages[] = {{8, 3}, {12, 5}, {13, 6}, {4, 1}, {4, 3}, {4, 5}, {4, 6}};
    for (const auto [page, kind] : pages)
        for (const int size : {12, 16, 20}) {
            SCOPED_TRACE("page " + std::to_string(page) + " of run kind " + std::to_string(kind) + ", font size " +
                         std::to_string(size));
            ASSERT_NO_FATAL_FAILURE(use_font_size(size));
            auto toast = open_wizard(*model, *viewer, page);
            toast->get_manager()->calib_kind = kind;
            toast->get_manager()->tare_health_supported = true;
            // Unchecked, so that a square is dark from edge to edge.
            toast->get_manager()->adjust_both_sides = 0;
            toast->get_manager()->px_py_only = false;
            settle(*toast);
            frames(3);  // the page's height follows its wrapped note
            settle(*toast);
            test::keep_screenshot(window->get_window(),
                                  "setup_page_" + std::to_string(page) + "_" + std::to_string(kind) + "_" +
                                      std::to_string(size));
            const int W = toast->width, H = toast->height;
            const auto margin = test::screen_pixels(window->get_window(), static_cast<int>(toast->shown_x) + W - 8,
                                                    static_cast<int>(toast->shown_y) + 30, 6, H - 60);
            const auto ground = margin.front();
            long drawn = 0;
            for (const auto& p : margin)
                drawn += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 24;
            EXPECT_EQ(drawn, 0) << "text or fields in the right margin of a toast " << W << " wide";
            if (page == 12 || page == 13) {
                // The checkboxes' near-black squares, down the column through
                // their middles: each a run about a frame high, none merged
                // with another.
                const int side = static_cast<int>(ImGui::GetFrameHeight());
                const auto column = test::screen_pixels(window->get_window(),
                                                        static_cast<int>(toast->shown_x) + 9 + side / 2,
                                                        static_cast<int>(toast->shown_y) + 30, 1, H - 30);
                std::vector<int> runs;
                int square = 0;
                for (const auto& p : column) {
                    if (p[0] + p[1] + p[2] < 90) {
                        ++square;
                    } else {
                        if (square > 3) runs.push_back(square);
                        square = 0;
                    }
                }
                if (square > 3) runs.push_back(square);
                const size_t boxes = page == 12 ? 1 : 2;
                ASSERT_EQ(runs.size(), boxes) << "checkbox squares apart from each other";
                for (const int run : runs) {
                    EXPECT_GE(run, side - 3) << "a checkbox's square is covered";
                    EXPECT_LE(run, side + 1) << "checkbox squares overlap";
                }
            }
            toast->dismiss(false);
            frames(3);
        }
}

// The ground-truth page's bottom row at the Settings slider's sizes: the
// text of Back, Calculate and Dismiss is drawn whole inside the toast,
// above its lower edge, and a click on it does what it says.
TEST_F(calibration_wizard, the_bottom_row_buttons_are_whole_inside_the_toast_and_do_what_they_say) {
    for (const int size : {16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(use_font_size(size));
        auto toast = open_wizard(*model, *viewer, 5);
        const auto show_ground_truth_page = [&] {
            toast->press_get();
            settle(*toast);
            frames(3);  // the page's height follows its wrapped note
            settle(*toast);
        };
        show_ground_truth_page();
        test::keep_screenshot(window->get_window(), "ground_truth_buttons_" + std::to_string(size));
        const int W = toast->width, H = toast->height;
        const int B = W - 115;
        struct button {
            const char* name;
            int dx, w;
            bool face;  // Dismiss is drawn on the toast's ground
        } const buttons[] = {{"Back", 9, 60, true}, {"Calculate", 85, B - 70, true}, {"Dismiss", W - 105, 100, false}};
        std::optional<text_rows> back, dismiss;
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.name);
            // From 80 px above the toast's lower edge to 15 px below it.
            const auto text = lowest_text(*toast, b.dx + 2, b.w - 4, H - 80, 95);
            ASSERT_TRUE(text) << "no text on the button";
            // Above the row's 5 px margin and the button's own padding.
            EXPECT_LE(text->bottom, H - 8) << "the text sits on the toast's lower edge at " << H;
            if (b.face) EXPECT_GE(text->face_below, 2) << "the text sits on the button's lower edge";
            // Capitals and lower case without descenders: about two thirds
            // of the font's size when whole.
            EXPECT_GE(text->bottom - text->top + 1, 0.55 * size) << "the text is cut at row " << text->bottom;
            if (b.name == buttons[0].name) back = text;
            if (b.name == buttons[2].name) dismiss = text;
        }
        ASSERT_TRUE(back && dismiss);
        click(toast->shown_x + 9 + 30, toast->shown_y + static_cast<float>(back->top + back->bottom) / 2);
        EXPECT_EQ(toast->process_state, 5) << "Back did not go back to the Tare page";
        show_ground_truth_page();
        click(toast->shown_x + static_cast<float>(W - 105 + 50),
              toast->shown_y + static_cast<float>(dismiss->top + dismiss->bottom) / 2);
        frames(3);
        const auto shown = viewer->notifications->pending_notifications();
        EXPECT_TRUE(toast->dismissed_by_user && std::find(shown.begin(), shown.end(), toast) == shown.end())
            << "Dismiss did not close the toast";
    }
}

// The Tare page at the Settings slider's sizes: "Ground Truth (mm):" is
// drawn whole left of its field, and the Get button's text whole on its
// face.
TEST_F(calibration_wizard, the_tare_pages_label_and_get_button_are_whole_at_each_font_size) {
    for (const int size : {16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(use_font_size(size));
        auto toast = open_wizard(*model, *viewer, 5);
        settle(*toast);
        test::keep_screenshot(window->get_window(), "tare_page_" + std::to_string(size));
        const int W = toast->width;
        const int field = field_left(*toast, 30 + size / 2);
        ASSERT_GT(field, 0) << "no ground truth field";
        // The label's light text left of the field.
        const auto band = test::screen_pixels(window->get_window(), static_cast<int>(toast->shown_x),
                                              static_cast<int>(toast->shown_y) + 30, field, size);
        int first = -1, last = -1;
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < field; ++c) {
                const auto& p = band[static_cast<size_t>(r * field + c)];
                if (p[0] + p[1] + p[2] > 480) {
                    if (first < 0 || c < first) first = c;
                    last = std::max(last, c);
                }
            }
        ASSERT_GE(first, 0) << "no label left of the field";
        const ImFont* font = window->get_font();
        const float label = font->CalcTextSizeA(font->FontSize, 10000.f, 0.f, "Ground Truth (mm):").x;
        // The letters' ink lies within their advance by a side bearing or two.
        EXPECT_GE(static_cast<float>(last - first + 1), label - 4)
            << "the label is drawn " << last - first + 1 << " px wide up to the field at " << field;
        EXPECT_LT(last, field - 1) << "the label runs into the field";
        const auto get = lowest_text(*toast, W - 50, 38, 20, 40);
        ASSERT_TRUE(get) << "no text on Get";
        EXPECT_GE(get->face_below, 2) << "Get's text sits on the button's lower edge";
        EXPECT_GE(get->bottom - get->top + 1, 0.55 * size) << "Get's text is cut at row " << get->bottom;
        toast->dismiss(false);
        frames(3);
    }
}

TEST_F(calibration_wizard, the_expanded_progress_window_follows_the_run_and_its_ok_closes_it) {
    frames(5);
    auto toast = open_wizard(*model, *viewer, 7);
    settle(*toast);
    toast->start_run(0, 3);
    toast->expanded = true;
    ImGuiWindow* popup = nullptr;
    auto open_popup = [&] {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        popup = nullptr;
        for (const auto& p : g.OpenPopupStack)
            if (p.Window && std::string(p.Window->Name).rfind("On-Chip Calibration", 0) == 0) popup = p.Window;
        return popup;
    };
    ASSERT_TRUE(frames_until([&] { return open_popup() != nullptr; }, 10s)) << "no progress window";
    // While the run goes on, "OK" does nothing.
    frames(2);
    ASSERT_TRUE(open_popup());
    const auto ok = [&] {
        return ImVec2(popup->Pos.x + 190 + 60, popup->Pos.y + popup->Size.y - popup->WindowPadding.y -
                                                   ImGui::GetFrameHeight() / 2);
    };
    ASSERT_TRUE(frames_until([&] { return toast->get_manager()->done || toast->get_manager()->failed; }));
    // The page follows the run in the next drawn frame.
    ASSERT_TRUE(frames_until([&] { return toast->process_state != 3; }, 10s));
    EXPECT_EQ(toast->process_state, 4);  // the result is there behind the window
    ASSERT_TRUE(open_popup());
    // The log of the run is in the window.
    EXPECT_NE(toast->get_manager()->get_log().find("Calibration completed"), std::string::npos);
    const ImVec2 at = ok();
    click(at.x, at.y);
    EXPECT_FALSE(toast->expanded) << "OK did not close the progress window";
    EXPECT_FALSE(open_popup());
}

}  // namespace
}  // namespace kv2

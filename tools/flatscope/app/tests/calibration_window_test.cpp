// The self-calibrations in flatscope's own window on the default simulated
// camera: the device menu opens each wizard, its buttons run the job while
// flatscope's pipeline holds the camera, every kind reaches its result page
// and is applied, and flatscope streams and measures again at the profile
// it had; a failed run shows its error and gives the streams back as well.
#include "gldriver/gl_driver.h"
#include "flatscope/app/program.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>
#include <viewer/flows/autocalib_notification_model.h>
#include <viewer/flows/on_chip_calib_manager.h>

#include "in_process.h"
#include "sandbox.h"
#include "screenshot.h"
#include "window_clicks.h"

#include <backends/imgui_impl_glfw.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

namespace kv2::flatscope {
namespace {

using namespace std::chrono_literals;

// A stream as the pipeline runs it: type, index, format, size and rate.
using stream_key = std::tuple<int, int, int, int, int, int>;

class FlatscopeCalibration : public ::testing::Test {
public:  // the cases below drive the window through these
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);  // the default camera and scene
        ASSERT_EQ(e, nullptr);
        kv2_test_clear_injected_errors();
        ASSERT_NO_FATAL_FAILURE(test::start_measuring(app_));
        former_ = streams();
        ASSERT_FALSE(former_.empty());
    }
    void TearDown() override {
        kv2_test_clear_injected_errors();
        if (auto w = wizard()) {
            app_->run_until([&] {
                auto m = w->get_manager();
                return !m->started || m->done || m->failed;
            }, 60s);
            w->dismiss(false);
            app_->run_until([] { return false; }, 300ms);
        }
        app_.reset();
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
    }

    tool_model& tool() { return app_->tool(); }
    std::set<stream_key> streams() {
        std::set<stream_key> keys;
        if (tool().streams_lent()) return keys;
        for (const auto& p : tool().pipeline->get_active_profile().get_streams()) {
            const auto v = p.as<kv2::video_stream_profile>();
            keys.insert({p.stream_type(), p.stream_index(), p.format(), v ? v.width() : 0, v ? v.height() : 0,
                         p.fps()});
        }
        return keys;
    }
    // flatscope streams its former profile again, the panel shows it
    // streaming and the metrics get new frames.
    void expect_streaming_as_before(const char* after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(app_->run_until([&] { return !tool().streams_lent(); }, 20s)) << "the pipeline stays stopped";
        EXPECT_EQ(streams(), former_);
        EXPECT_TRUE(tool().depth_sensor_model->streaming) << "the panel shows nothing streaming";
        const uint64_t before = tool().frames_to_metrics();
        EXPECT_TRUE(app_->run_until([&] { return tool().frames_to_metrics() > before + 3; }, 20s))
            << "no frames reach the metrics";
        EXPECT_TRUE(tool().viewer.is_3d_view.load());
    }

    void click(float x, float y) {
        test::click(app_->window().get_window(), x, y, [this](int n) { steps(n); });
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(app_->step());
    }
    // The device menu button of the panel (the fourth of the row below the
    // 50-pixel header), then the entry `from_bottom` rows above the end of
    // the popup (1 the last).
    void choose_menu_entry(int from_bottom) {
        const float menu_x = 3 + 3 * (78 + ImGui::GetStyle().ItemSpacing.x) + 39;
        const float row_y = tool().viewer.panel_y + tool().viewer.panel_y + 10 + 12;
        const float font_size = app_->window().get_font()->FontSize;
        for (int i = 0; i < 3 && !test::popup_row(font_size, 1); ++i) click(menu_x, row_y);
        const auto row = test::popup_row(font_size, from_bottom);
        ASSERT_TRUE(row) << "the device menu did not open";
        click(row->x, row->y);
    }
    std::shared_ptr<autocalib_notification_model> wizard() {
        if (!app_ || !tool().device_panel) return nullptr;
        for (const auto& n : tool().device_panel->related_notifications)
            if (auto w = std::dynamic_pointer_cast<autocalib_notification_model>(n); w && !w->dismissed) return w;
        return nullptr;
    }
    // Steps until the toast stands still inside the window.
    void settle(const notification_model& t) {
        float x = -1, y = -1;
        const bool settled = app_->run_until([&] {
            const bool still = t.shown_x == x && t.shown_y == y &&
                               t.shown_x + static_cast<float>(t.width) <= static_cast<float>(app_->window().width());
            x = t.shown_x;
            y = t.shown_y;
            return still;
        }, 10s);
        ASSERT_TRUE(settled) << "the toast stays at " << t.shown_x << ", " << t.shown_y;
    }
    // Clicks the middle of a w x 20 button at (dx, dy) of the toast (dy < 0:
    // from its bottom) until `done` holds, at most three times: a toast that
    // moved or grew between settling and the click is settled again. `done`
    // must hold from the press on (the page left, not the page reached).
    bool press(const notification_model& t, float dx, float dy, float w, const std::function<bool()>& done) {
        for (int i = 0; i < 3 && !done(); ++i) {
            settle(t);
            const float y = dy < 0 ? static_cast<float>(t.height) + dy : dy;
            click(t.shown_x + dx + w / 2, t.shown_y + y + 10);
        }
        return done();
    }
    // Steps until the wizard leaves the running pages; its page then.
    int run_to_end(autocalib_notification_model& t) {
        app_->run_until([&] { return t.process_state != 3 && t.process_state != 9; }, 120s);
        return t.process_state;
    }
    void save_screenshot(const std::string& name) {
        ux_window& window = app_->window();
        const int w = window.framebuf_width(), h = window.framebuf_height();
        const auto pixels = screenshot(window.get_window(), w, h);
        stbi_write_png((sandbox + "/" + name + ".png").c_str(), w, h, 3, pixels.data(), w * 3);
        if (const char* keep = std::getenv("FLATSCOPE_SCREENSHOTS"))
            stbi_write_png((std::string(keep) + "/" + name + ".png").c_str(), w, h, 3, pixels.data(), w * 3);
    }

    std::unique_ptr<application> app_;
    std::set<stream_key> former_;
};

// The older series' entries, from the end of the menu: on-chip 5, focal
// length 4, tare 3, calibration data 2, flash logs 1.
constexpr int on_chip_entry = 5, focal_length_entry = 4, tare_entry = 3;

TEST_F(FlatscopeCalibration, EveryKindRunsFromTheMenuIsAppliedAndStreamingResumes) {
    config_file::instance().set<float>("viewer_model.ground_truth_r", 1000.0f);
    struct kind_case {
        const char* what;
        int entry, first_page, kind;
        // Presses the page's start button; the result page follows.
        std::function<void(FlatscopeCalibration&, autocalib_notification_model&)> start;
    } cases[] = {
        {"on-chip", on_chip_entry, 7, 1,
         [](FlatscopeCalibration& f, autocalib_notification_model& t) {
             f.press(t, 5, -28, static_cast<float>(t.width - 115), [&] { return t.process_state != 7; });  // "Calibrate"
         }},
        {"tare with its ground truth measured first", tare_entry, 5, 3,
         [](FlatscopeCalibration& f, autocalib_notification_model& t) {
             ASSERT_TRUE(f.press(t, static_cast<float>(t.width - 52), 27, 42, [&] { return t.process_state == 8; }))
                 << "Get did nothing";
             f.app_->run_until([] { return false; }, 1500ms);
             f.save_screenshot("ground-truth-preview");
             const float B = static_cast<float>(t.width - 115);
             ASSERT_TRUE(f.press(t, 85, -25, B - 70, [&] { return t.process_state != 8; })) << "Calculate did nothing";
             ASSERT_TRUE(f.app_->run_until([&] { return t.process_state == 5 || t.process_state == 11; }, 120s));
             ASSERT_EQ(t.process_state, 5) << t.failure_text;
             const float gt = calibration_setting("viewer_model.ground_truth_r", 0);
             EXPECT_GT(gt, 900.0f);  // the wall 1 m ahead
             EXPECT_LT(gt, 1100.0f);
             // The ground-truth run has started the manager already: the page tells.
             f.press(t, 5, -28, B, [&] { return t.process_state != 5; });  // "Calibrate"
         }},
        {"focal length", focal_length_entry, 12, 5,
         [](FlatscopeCalibration& f, autocalib_notification_model& t) {
             f.press(t, 5, -25, static_cast<float>(t.width - 115), [&] { return t.process_state != 12; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        choose_menu_entry(c.entry);
        auto toast = wizard();
        ASSERT_TRUE(toast) << "the menu entry made no wizard";
        ASSERT_EQ(toast->process_state, c.first_page);
        c.start(*this, *toast);
        auto manager = toast->get_manager();
        ASSERT_TRUE(manager->started) << "the start button did not start the run";
        ASSERT_EQ(run_to_end(*toast), 4) << toast->failure_text << "\n" << manager->get_log();
        EXPECT_EQ(manager->calib_kind, c.kind);
        ASSERT_FALSE(manager->new_calib.empty());
        steps(5);
        settle(*toast);  // at the result page's size
        save_screenshot(std::string("result-") + std::to_string(c.kind));

        // "Apply New" (the focal-length page has Recalibrate on its left).
        const float B = static_cast<float>(toast->width - 115);
        const auto applied = [&] { return toast->process_state == 2; };
        if (c.kind == 5)
            press(*toast, 5 + 4 * B / 7, -25, 3 * B / 7, applied);
        else
            press(*toast, 5, -25, B, applied);
        EXPECT_EQ(toast->process_state, 2) << "Apply New did nothing";
        EXPECT_EQ(auto_calibrated_device(tool().device_panel->device).get_calibration_table(), manager->new_calib);
        expect_streaming_as_before(c.what);
        EXPECT_EQ(tool().error_message, "");
        toast->dismiss(false);
        steps(5);
    }
    save_screenshot("after-calibrations");
}

TEST_F(FlatscopeCalibration, AFailedRunShowsTheCamerasErrorAndGivesTheStreamsBack) {
    kv2_test_error_injection fault{};
    fault.function = "kv2_run_on_chip_calibration_cpp";
    fault.type = KV2_EXCEPTION_TYPE_BACKEND;
    fault.message = "the camera lost its target";
    fault.count = 1;
    kv2_test_inject_error(&fault);
    choose_menu_entry(on_chip_entry);
    auto toast = wizard();
    ASSERT_TRUE(toast);
    ASSERT_EQ(toast->process_state, 7);
    const float B = static_cast<float>(toast->width - 115);
    ASSERT_TRUE(press(*toast, 5, -28, B, [&] { return toast->process_state != 7; })) << "Calibrate did nothing";
    ASSERT_EQ(run_to_end(*toast), 1);
    steps(5);
    settle(*toast);
    EXPECT_NE(toast->failure_text.find("the camera lost its target"), std::string::npos) << toast->failure_text;
    expect_streaming_as_before("the failure page");
    app_->run_until([] { return false; }, 1500ms);
    save_screenshot("failed-run");
    // flatscope's panel has no per-sensor toggle (U+F204) for the empty 2D
    // view's hint to name.
    EXPECT_TRUE(tool().device_panel->show_depth_only);
    EXPECT_EQ(tool().viewer.no_streams_hint.find("\xef\x88\x84"), std::string::npos) << tool().viewer.no_streams_hint;

    // Retry runs on the camera again and succeeds.
    ASSERT_TRUE(press(*toast, 5, -25, B, [&] { return toast->process_state != 1; })) << "Retry did nothing";
    ASSERT_EQ(run_to_end(*toast), 4) << toast->failure_text;
    steps(5);
    EXPECT_TRUE(press(*toast, 5, -25, B, [&] { return toast->process_state == 2; })) << "Apply New did nothing";
    expect_streaming_as_before("the retried run");
}

}  // namespace
}  // namespace kv2::flatscope

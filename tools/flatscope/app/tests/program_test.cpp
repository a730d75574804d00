// flatscope on the simulated camera, driven in-process a main-loop pass at
// a time: start-up variants, live metrics, the drawn window and the
// unplug/replug cycle.
#include "gldriver/gl_driver.h"
#include "flatscope/app/program.h"

#include <korvane2/kv2_record_playback.h>
#include <korvane2/kv2_test_hooks.h>
#include <korvane2/kv2_test_pool_drops.h>
#include <core/config_file.h>
#include <os/atomic_file.h>
#include <os/key_store.h>
#include <os/win_status.h>
#include <viewer/core/recording.h>
#include <viewer/toasts/export_manager.h>

#include "sandbox.h"
#include "screenshot.h"

#include <X11/keysym.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace kv2::flatscope {
namespace {

constexpr double wall_mm = 1000;
constexpr double noise_px = 0.08;

std::string world(const std::string& devices) {
    return R"({"seed": 3, "scene": {"distance_mm": 1000, "tilt_x_deg": 0, "tilt_y_deg": 2,
               "disparity_noise_px": 0.08, "hole_fraction": 0.01}, "devices": [)" +
           devices + "]}";
}

const char* const usb3_camera = R"({"name": "Mernak Korvane Arvo-D5", "serial": "811200001", "advanced_mode": true})";

void reset_world(const std::string& json) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(json.c_str(), &e);
    ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
    kv2_test_clear_injected_errors();
}

class Flatscope : public ::testing::Test {
protected:
    void TearDown() override {
        app_.reset();
        reset_world(world(""));
    }

    static metrics_model::options quick_analysis() {
        metrics_model::options options;
        options.analysis_pause = std::chrono::milliseconds(20);
        return options;
    }
    application& launch(std::vector<std::string> args = {}, metrics_model::options options = quick_analysis()) {
        args_ = std::move(args);
        args_.insert(args_.begin(), "flatscope");
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        app_ = std::make_unique<application>(static_cast<int>(argv_.size()), argv_.data(), options);
        gldriver::pin_gl_driver();
        return *app_;
    }

    bool streaming() const {
        return app_->window().is_app_ready() && app_->tool().depth_sensor_model &&
               app_->tool().frames_to_metrics() > 0;
    }
    bool wait_streaming(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const bool ok = app_->run_until([this] { return streaming(); }, limit);
        gldriver::pin_gl_driver();  // the driver loads more once it draws
        return ok;
    }
    std::vector<kv2::stream_profile> active_streams() const {
        return app_->tool().pipeline->get_active_profile().get_streams();
    }

    std::unique_ptr<application> app_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

TEST_F(Flatscope, MeasuresTheWallWithinSecondsAndDrawsItsWindow) {
    reset_world(world(usb3_camera));
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();

    std::set<int> types;
    for (const auto& p : active_streams()) types.insert(p.stream_type());
    EXPECT_EQ(types, (std::set<int>{KV2_STREAM_DEPTH, KV2_STREAM_INFRARED}));
    EXPECT_EQ(tool.error_message, "");
    EXPECT_TRUE(tool.device_panel);

    // The wall's distance within 1 % and the plane-fit noise near the
    // simulated one, within 5 s of the first frame.
    const auto depth = active_streams()[0].stream_type() == KV2_STREAM_DEPTH
                           ? active_streams()[0].as<kv2::video_stream_profile>()
                           : active_streams()[1].as<kv2::video_stream_profile>();
    const double fx = depth.get_intrinsics().fx;
    const double z = wall_mm / 1000;
    const double sigma_mm = z * z / (fx * 0.050) * noise_px * 1000;
    const double expected_rms_percent = sigma_mm / wall_mm * 100;
    const auto& plane_rms = app.plots()[2];
    ASSERT_EQ(plane_rms->name(), "Plane Fit RMS Error");
    const bool measured = app.run_until(
        [&] {
            const analysis_result r = tool.metrics.get_latest();
            return std::abs(r.distance_mm - wall_mm * std::cos(2 * M_PI / 180)) < wall_mm * 0.01 &&
                   plane_rms->latest() > 0;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(measured) << "distance " << tool.metrics.get_latest().distance_mm;
    EXPECT_NEAR(plane_rms->latest(), expected_rms_percent, expected_rms_percent * 0.35);

    // The temporal noise comes with the 40th analysed frame; a sanitized
    // build under a software renderer analyses only a few frames a second.
    const auto& temporal = app.plots()[4];
    ASSERT_EQ(temporal->name(), "Temporal Noise");
    EXPECT_TRUE(app.run_until([&] { return temporal->latest() > 0; }, std::chrono::seconds(60)));
    EXPECT_GT(temporal->latest(), expected_rms_percent * 0.3);
    EXPECT_LT(temporal->latest(), expected_rms_percent * 3);

    // A screenshot of what the window shows.
    // Long enough for the plots' and hints' validity windows (4 s).
    app.run_until([] { return false; }, std::chrono::milliseconds(4500));
    ux_window& window = app.window();
    const int w = window.framebuf_width(), h = window.framebuf_height();
    const std::vector<unsigned char> pixels = screenshot(window.get_window(), w, h);
    const std::string png = sandbox + "/flatscope.png";
    EXPECT_NE(stbi_write_png(png.c_str(), w, h, 3, pixels.data(), w * 3), 0);

    // Distinct colours of an area given in window units from the top left.
    const float scale = static_cast<float>(w) / window.width();
    auto colours = [&](float x0, float y0, float x1, float y1) {
        std::set<int> seen;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); y += 2)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); x += 2) {
                const unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
                seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        return seen.size();
    };
    const float pw = tool.viewer.panel_width, py = tool.viewer.panel_y;
    const float wh = static_cast<float>(window.height());
    EXPECT_GT(colours(0, py, pw, py + (wh - py) / 2), 20u) << "control panel, " << png;
    EXPECT_GT(colours(0, py + (wh - py) / 2, pw, wh), 20u) << "plots, " << png;
    // The point cloud: lit points over a fifth of the view at least.
    size_t lit = 0, view_pixels = 0;
    for (int y = static_cast<int>(py * scale); y < h; y += 2)
        for (int x = static_cast<int>(pw * scale); x < w; x += 2, ++view_pixels) {
            const unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
            lit += std::max({p[0], p[1], p[2]}) > 128;
        }
    EXPECT_GT(lit, view_pixels / 5) << "depth view, " << png;
    // The region's grid over the point cloud, in the theme's sand yellow.
    size_t region_pixels = 0;
    for (int y = static_cast<int>(py * scale); y < h; ++y)
        for (int x = static_cast<int>(pw * scale); x < w; ++x) {
            const unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
            if (std::abs(p[0] - 229) < 30 && std::abs(p[1] - 195) < 30 && std::abs(p[2] - 101) < 40) ++region_pixels;
        }
    EXPECT_GT(region_pixels, 500u) << "region grid, " << png;
}

TEST_F(Flatscope, StartUpVariantsOfTheCamera) {
    struct row {
        const char* name;
        const char* device;
        int width;       // of the depth stream; 0: the camera's default
        int ir_format;   // 0: any
    } const rows[] = {
        {"USB 2 link", R"({"serial": "811200002", "usb_type": "2.1", "advanced_mode": true})", 0, 0},
        {"Ethernet camera",
         R"({"name": "Mernak Korvane OLVARA D5", "serial": "811200003", "connection": "Ethernet",
             "advanced_mode": true})",
         1280, KV2_FORMAT_Y8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_world(world(r.device));
        launch();
        ASSERT_TRUE(wait_streaming());
        for (const auto& p : active_streams()) {
            const auto v = p.as<kv2::video_stream_profile>();
            if (r.width) {
                EXPECT_EQ(v.width(), r.width);
                EXPECT_EQ(p.fps(), 30);
            } else {
                EXPECT_TRUE(p.is_default());  // "any": the 15 fps choice is not applied
            }
            if (p.stream_type() == KV2_STREAM_INFRARED && r.ir_format) {
                EXPECT_EQ(p.format(), r.ir_format);
            }
        }
        app_.reset();
    }
}

TEST_F(Flatscope, AdvancedModeOffIsSwitchedOnceThenStreams) {
    reset_world(world(R"({"serial": "811200004", "advanced_mode": false})"));
    kv2_test_clear_injected_errors();
    launch();
    ASSERT_TRUE(wait_streaming(std::chrono::seconds(25)));
    EXPECT_EQ(kv2_test_call_count("kv2_toggle_advanced_mode"), 1);
    kv2::device dev = app_->tool().get_active_device();
    ASSERT_TRUE(dev);
    EXPECT_STREQ(dev.get_info(KV2_CAMERA_INFO_ADVANCED_MODE), "YES");
}

// The default simulated camera comes with advanced mode off: the switch
// restarts it, and the start after the restart goes through at once.
TEST_F(Flatscope, TheDefaultCameraStartsWithoutABusyMessage) {
    kv2_error* e = nullptr;
    ::unsetenv("KORVANE_SIM");
    kv2_test_reset_simulation(nullptr, &e);
    ASSERT_EQ(e, nullptr);
    kv2_test_clear_injected_errors();
    launch();
    ASSERT_TRUE(wait_streaming(std::chrono::seconds(25)));
    EXPECT_EQ(kv2_test_call_count("kv2_toggle_advanced_mode"), 1);
    const std::vector<std::string> messages = app_->window().on_load_messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Toggling device into Advanced Mode..."), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Device is not functional or busy!"), 0);
    EXPECT_FALSE(app_->tool().device_busy_reported);
}

// Paused, the window keeps what it showed: the plots in the control panel
// and the region's grid over the cloud stay as they were, past the 2 s of
// the plots' validity windows; resumed, the plots move again.
TEST_F(Flatscope, PauseKeepsThePlotsAndTheRegionAsShown) {
    reset_world(world(usb3_camera));
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();
    const auto& fill_rate = app.plots()[0];
    ASSERT_EQ(fill_rate->name(), "Fill-Rate");
    // Long enough for the plots' and hints' validity windows (4 s).
    ASSERT_TRUE(app.run_until([&] { return fill_rate->take_frame_view().visible; }, std::chrono::seconds(10)));
    app.run_until([] { return false; }, std::chrono::milliseconds(4500));

    ux_window& window = app.window();
    const int w = window.framebuf_width(), h = window.framebuf_height();
    const float scale = static_cast<float>(w) / window.width();
    const int panel_right = static_cast<int>(tool.viewer.panel_width * scale);
    const int top = static_cast<int>(tool.viewer.panel_y * scale);
    // The plots: the lower half of the control panel, without its scrollbar.
    const auto plots_area = [&](const std::vector<unsigned char>& pixels) {
        std::vector<unsigned char> area;
        for (int y = top + (h - top) / 2; y < h; ++y)
            area.insert(area.end(), pixels.begin() + (static_cast<size_t>(y) * w) * 3,
                        pixels.begin() + (static_cast<size_t>(y) * w + panel_right - static_cast<int>(20 * scale)) * 3);
        return area;
    };
    const auto distinct = [](const std::vector<unsigned char>& area) {
        std::set<int> seen;
        for (size_t i = 0; i + 2 < area.size(); i += 6) seen.insert(area[i] << 16 | area[i + 1] << 8 | area[i + 2]);
        return seen.size();
    };
    const auto region_pixels = [&](const std::vector<unsigned char>& pixels) {
        size_t n = 0;
        for (int y = top; y < h; ++y)
            for (int x = panel_right; x < w; ++x) {
                const unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
                if (std::abs(p[0] - 229) < 30 && std::abs(p[1] - 195) < 30 && std::abs(p[2] - 101) < 40) ++n;
            }
        return n;
    };

    tool.viewer.paused = true;
    app.step();
    app.step();
    const std::vector<unsigned char> at_pause = screenshot(window.get_window(), w, h);
    app.run_until([] { return false; }, std::chrono::milliseconds(3000));
    const std::vector<unsigned char> later = screenshot(window.get_window(), w, h);
    const std::string png = sandbox + "/paused.png";
    stbi_write_png(png.c_str(), w, h, 3, later.data(), w * 3);
    EXPECT_GT(distinct(plots_area(at_pause)), 20u) << png;
    EXPECT_TRUE(plots_area(at_pause) == plots_area(later)) << "the plots changed while paused, " << png;
    EXPECT_GT(region_pixels(later), 500u) << "region grid while paused, " << png;

    tool.viewer.paused = false;
    EXPECT_TRUE(app.run_until(
        [&] { return plots_area(screenshot(window.get_window(), w, h)) != plots_area(later); }, std::chrono::seconds(10)));
}

// Without a dialog program the snapshot button asks for the path in the
// window: a typed path and Enter start the recording there; a missing
// folder is refused in the prompt.
TEST_F(Flatscope, WithoutDialogProgramsTheWindowAsksForThePath) {
    reset_world(world(usb3_camera));
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();
    tool.native_save_dialog = [] { return false; };
    GLFWwindow* win = app.window().get_window();
    const auto type = [&](const std::string& text, unsigned long last) {
        type_on_keyboard(win, text);
        app.step();
        press_key(win, last);
        app.step();
        release_key(win, last);
        app.step();
        app.step();
    };
    // The field takes the keyboard with its text selected.
    const auto open_prompt = [&] {
        tool.toggle_recording();
        return app.run_until([&] { return tool.save_prompt_open() && ImGui::GetIO().WantTextInput; },
                             std::chrono::seconds(5));
    };

    ASSERT_TRUE(open_prompt());
    const std::string missing = sandbox + "/no-such-folder/run";
    type(missing, XK_Return);
    EXPECT_EQ(tool.save_prompt_text(), missing);
    EXPECT_FALSE(tool.metrics.is_recording());
    EXPECT_TRUE(tool.save_prompt_open());  // refused: it stays, with its error
    type("", XK_Escape);
    EXPECT_FALSE(tool.save_prompt_open());
    EXPECT_FALSE(tool.metrics.is_recording());

    ASSERT_TRUE(open_prompt());
    type(sandbox + "/prompted", XK_Return);
    EXPECT_EQ(tool.save_prompt_text(), sandbox + "/prompted");
    EXPECT_TRUE(tool.metrics.is_recording());
    EXPECT_FALSE(tool.save_prompt_open());

    const uint64_t done = tool.metrics.framesets_done();
    ASSERT_TRUE(app.run_until([&] { return tool.metrics.framesets_done() > done + 2; }, std::chrono::seconds(10)));
    tool.toggle_recording();
    EXPECT_FALSE(tool.metrics.is_recording());
    EXPECT_TRUE(std::filesystem::exists(sandbox + "/prompted_depth_metrics.csv"));
    // Stopped with the button: the camera's settings beside the report.
    EXPECT_TRUE(std::filesystem::exists(sandbox + "/prompted_configuration.json"));
}

// The save dialog runs beside the window: while it is open the window keeps
// drawing and measuring. A recording of one capture starts with a frame that
// came after the path was given and holds every file of a capture: the
// depth image, the raw dumps and information files of depth and infrared,
// the point cloud and the report with its row. The capture limit ended it,
// so the camera's settings are not saved (the button's stop saves them).
TEST_F(Flatscope, ARecordingOfOneCaptureHoldsEveryFileOfAFrameAfterTheDialog) {
    reset_world(world(usb3_camera));
    const std::string dir = sandbox + "/one-capture";
    std::filesystem::create_directories(dir);
    const std::string base = dir + "/run";
    auto answer = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> answered = answer->get_future().share();
    metrics_model::options options = quick_analysis();
    options.choose_path = [answered]() -> std::optional<std::string> {
        // The user takes a while; a dialog that is never answered gives up.
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
        return answered.get();
    };
    application& app = launch({}, options);
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();
    ASSERT_TRUE(app.run_until([&] { return tool.viewer.selected_texture_source_uid >= 0; }, std::chrono::seconds(5)));
    tool.native_save_dialog = [] { return true; };
    tool.ui_limit_captures = true;
    tool.ui_captures_limit = 1;

    const auto asked = std::chrono::steady_clock::now();
    tool.toggle_recording();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500)) << "the dialog blocked the window";
    EXPECT_TRUE(tool.save_dialog_open());
    const uint64_t before = tool.frames_to_metrics();
    int passes = 0;
    app.run_until([&] { return ++passes, false; }, std::chrono::milliseconds(1500));
    EXPECT_GT(passes, 3) << "the window stood still under the dialog";
    EXPECT_GT(tool.frames_to_metrics(), before);
    EXPECT_FALSE(tool.metrics.is_recording());

    // The newest depth frame on screen when the path is given.
    uint64_t shown = 0;
    {
        std::lock_guard<std::mutex> lock(tool.viewer.streams_mutex);
        for (const auto& [uid, view] : tool.viewer.streams)
            if (view.last_profile && view.last_profile.stream_type() == KV2_STREAM_DEPTH)
                shown = std::max(shown, view.last_frame_number);
    }
    ASSERT_GT(shown, 0u);
    answer->set_value(base);
    ASSERT_TRUE(app.run_until([&] { return tool.metrics.is_recording(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(tool.save_dialog_open());
    ASSERT_TRUE(app.run_until([&] { return !tool.metrics.is_recording(); }, std::chrono::seconds(20)));

    // The report: its header and one row, whose frame names the files.
    std::string report;
    ASSERT_TRUE(os::read_file(base + "_depth_metrics.csv", report));
    const size_t header = report.find("\nSample Id,Frame #,");
    ASSERT_NE(header, std::string::npos) << report;
    std::vector<std::string> rows;
    {
        std::istringstream lines(report.substr(report.find('\n', header + 1) + 1));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u) << report;
    EXPECT_EQ(rows[0].rfind("0,", 0), 0u) << rows[0];
    const std::string n = rows[0].substr(2, rows[0].find(',', 2) - 2);
    const std::set<std::string> expected{
        "run_Depth_" + n + ".png",          "run_Depth_" + n + ".raw",
        "run_Depth_" + n + "_metadata.csv", "run_Infrared_1_" + n + ".raw",
        "run_Infrared_1_" + n + "_metadata.csv", "run_" + n + "_3d_mesh.ply",
        "run_depth_metrics.csv"};
    std::set<std::string> written;
    // The point cloud is written by its export job.
    app.run_until(
        [&] {
            written.clear();
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.path().filename().string().find(".tmp") == std::string::npos)
                    written.insert(entry.path().filename().string());
            return written == expected;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(written, expected);
    // The point cloud was written by an export job with its progress toast.
    bool exported = false;
    for (const auto& note : tool.viewer.notifications->pending_notifications())
        if (const auto e = std::dynamic_pointer_cast<kv2::export_notification_model>(note))
            exported |= std::dynamic_pointer_cast<kv2::export_manager>(e->manager)->file_path == dir + "/run_" + n + "_3d_mesh.ply";
    EXPECT_TRUE(exported);

    // The depth frame of the capture came after the dialog's answer.
    std::string info;
    ASSERT_TRUE(os::read_file(dir + "/run_Depth_" + n + "_metadata.csv", info));
    const size_t number = info.find("Frame Number,");
    ASSERT_NE(number, std::string::npos) << info;
    EXPECT_GT(std::stoull(info.substr(number + 13)), shown) << info;
}

// An error that escapes a frame's drawing is reported and the program goes
// on streaming with ImGui's stacks in balance: an SDK error of the device
// panel's name line opens the error popup; a plain exception thrown inside
// a popup with its font and a child pushed (what ImGui's own recovery left
// unbalanced) ends the frame hand-off, whose errors go to the output log.
TEST_F(Flatscope, AnErrorEscapingAFrameOpensThePopupAndTheWindowGoesOn) {
    struct escape {
        const char* name;
        std::function<void(tool_model&)> raise;
        std::vector<std::string> shown;  // parts of the text
        bool logged;                      // in the output log, not a popup
    };
    const std::vector<escape> cases = {
        {"SDK error in the panel",
         [](tool_model&) {
             kv2_test_error_injection injection{};
             injection.function = "kv2_supports_device_info";
             injection.type = KV2_EXCEPTION_TYPE_BACKEND;
             injection.message = "the camera stopped answering";
             injection.count = 3;
             kv2_test_inject_error(&injection);
         },
         {"kv2_supports_device_info(", "the camera stopped answering"},
         false},
        {"exception inside a popup's font",
         [](tool_model& tool) {
             auto thrown = std::make_shared<bool>(false);
             tool.viewer.popups.push_back({"a popup", "", [thrown] {
                                               ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[0]);
                                               ImGui::BeginChild("inner");
                                               if (!std::exchange(*thrown, true))
                                                   throw std::runtime_error("the drawing went wrong");
                                               ImGui::EndChild();
                                               ImGui::PopFont();
                                               ImGui::PopStyleColor(5);  // a popup body pops its caller's five
                                               ImGui::CloseCurrentPopup();
                                           }});
         },
         {"the drawing went wrong"},
         true},
    };
    for (const escape& c : cases) {
        SCOPED_TRACE(c.name);
        reset_world(world(usb3_camera));
        application& app = launch();
        ASSERT_TRUE(wait_streaming());
        tool_model& tool = app.tool();
        c.raise(tool);
        for (int i = 0; i < 5; ++i) ASSERT_NO_THROW(app.step());
        EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0);
        const auto has_all = [&](const std::string& text) {
            return std::all_of(c.shown.begin(), c.shown.end(),
                               [&](const std::string& part) { return text.find(part) != std::string::npos; });
        };
        const auto log_lines = [&] {
            int n = 0;
            for (const auto& entry : tool.viewer.notifications->output.entries()) n += has_all(entry.text);
            return n;
        };
        const size_t waiting = tool.viewer.popups.size();
        if (c.logged) {
            EXPECT_EQ(log_lines(), 1);
        } else {
            // The error's popup waits, once.
            ASSERT_FALSE(tool.viewer.popups.empty());
            EXPECT_TRUE(has_all(tool.viewer.popups.back().message)) << tool.viewer.popups.back().message;
        }
        const uint64_t handed = tool.frames_to_metrics();
        EXPECT_TRUE(app.run_until([&] { return tool.frames_to_metrics() > handed + 5; }, std::chrono::seconds(10)));
        EXPECT_EQ(tool.viewer.popups.size(), waiting);  // the error came once
        if (c.logged) {
            EXPECT_EQ(log_lines(), 1);
        }
        app_.reset();
    }
}

// Distance and Angle are readings only while the region holds a plane: on
// the wall, its distance and angle; on the targeted scene, whose region
// holds no wall, "No plane" beside the hint that asks for one.
TEST_F(Flatscope, DistanceAndAngleAreReadingsOnlyWhileTheRegionHoldsAPlane) {
    std::string targeted;
    ASSERT_TRUE(os::read_file(std::string(DS_SOURCE_ROOT) + "/testing/targetcam/scenes/targeted.json", targeted));
    struct scene_case {
        const char* what;
        std::string world;
        bool plane;
    };
    const scene_case cases[] = {{"a wall at 1000 mm", world(usb3_camera), true}, {"the targeted scene", targeted, false}};
    const std::string hint_title = "\n   \xef\x86\xb2  Please point the camera to a flat Wall / Surface!";
    for (const scene_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_world(c.world);
        application& app = launch();
        ASSERT_TRUE(wait_streaming());
        tool_model& tool = app.tool();
        // The hint decides after its 4 s window has filled.
        const auto started = std::chrono::steady_clock::now();
        app.run_until([&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(5) &&
                                   (tool.distance_text() != "No plane") == c.plane; },
                      std::chrono::seconds(20));
        const ImGuiWindow* hint = ImGui::FindWindowByName(hint_title.c_str());
        const bool asks_for_wall = hint && hint->Active;
        EXPECT_EQ(asks_for_wall, !c.plane);
        float distance = 0, angle = 0;
        if (c.plane) {
            EXPECT_EQ(std::sscanf(tool.distance_text().c_str(), "%f mm", &distance), 1) << tool.distance_text();
            EXPECT_NEAR(distance, 1000, 50);
            EXPECT_EQ(std::sscanf(tool.angle_text().c_str(), "%f deg", &angle), 1) << tool.angle_text();
            EXPECT_LT(std::fabs(angle), 10);
        } else {
            EXPECT_EQ(tool.distance_text(), "No plane");
            EXPECT_EQ(tool.angle_text(), "No plane");
        }
        app_.reset();
    }
}

// The default start (3D view, metrics on, the analysis at its own pace)
// gives every frame back in time: the camera drops none for lack of frames.
TEST_F(Flatscope, TheDefaultRunDropsNoFrame) {
    kv2_error* e = nullptr;
    ::unsetenv("KORVANE_SIM");
    kv2_test_reset_simulation(nullptr, &e);
    ASSERT_EQ(e, nullptr);
    // From the start on: the splash stays up a while after streaming began.
    const long long drops = kv2_test_pool_drops();
    application& app = launch({}, metrics_model::options());
    ASSERT_TRUE(wait_streaming(std::chrono::seconds(25)));
    tool_model& tool = app.tool();
    const uint64_t handed = tool.frames_to_metrics();
    const uint64_t analysed = tool.metrics.framesets_done();
    app.run_until([] { return false; }, std::chrono::seconds(5));
    EXPECT_EQ(kv2_test_pool_drops() - drops, 0);
    EXPECT_GT(tool.frames_to_metrics(), handed + 5);
    EXPECT_GT(tool.metrics.framesets_done(), analysed + 3);
}

TEST_F(Flatscope, UnplugReturnsToTheSplashAndReplugResumes) {
    reset_world(world(""));
    kv2_error* e = nullptr;
    const std::string serial = kv2_test_plug_device(usb3_camera, &e);
    ASSERT_EQ(e, nullptr);
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    const int first_width = app.tool().depth_sensor_model->selection.resolution_index;

    kv2_test_unplug_device(serial.c_str(), &e);
    ASSERT_EQ(e, nullptr);
    // The next passes see the loss, stop and bring the splash back; the
    // camera comes back while the splash is up.
    ASSERT_TRUE(app.run_until([&] { return !app.window().is_app_ready(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(app.tool().device_lost());
    std::atomic<bool> plugged{false};
    std::thread replug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        kv2_error* pe = nullptr;
        kv2_test_plug_device(usb3_camera, &pe);
        if (pe) kv2_free_error(pe);
        plugged = true;
    });
    app.tool().metrics.reset();
    const uint64_t before = app.tool().frames_to_metrics();
    const bool resumed =
        app.run_until([&] { return plugged && streaming() && app.tool().frames_to_metrics() > before; },
                      std::chrono::seconds(20));
    replug.join();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(app.tool().depth_sensor_model->selection.resolution_index, first_width);
    EXPECT_TRUE(app.run_until([&] { return app.tool().metrics.get_latest().distance_mm > 0; },
                              std::chrono::seconds(5)));
}

TEST_F(Flatscope, RefusedStartsAreReportedOnceAndRetried) {
    reset_world(world(usb3_camera));
    application& app = launch();  // the loader starts with the first pass; start() is called here instead
    kv2_test_error_injection refuse{};
    refuse.function = "kv2_pipeline_start_with_config";
    refuse.type = KV2_EXCEPTION_TYPE_BACKEND;
    refuse.message = "busy";
    refuse.count = 2;
    kv2_test_inject_error(&refuse);
    tool_model& tool = app.tool();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Nothing started: the stop runs, the message is shown once, and
        // the active-profile read ends the attempt (the loader retries).
        EXPECT_ANY_THROW(tool.start(app.window())) << attempt;
        EXPECT_TRUE(tool.device_busy_reported);
        EXPECT_FALSE(tool.device_panel);
    }
    EXPECT_TRUE(tool.start(app.window()));
    EXPECT_TRUE(tool.device_panel);
    EXPECT_EQ(kv2_test_injected_error_hits("kv2_pipeline_start_with_config"), 2);
    // A stop (an unplug) lets the message appear again.
    tool.stop(app.window());
    EXPECT_FALSE(tool.device_busy_reported);
    EXPECT_TRUE(tool.first_configuration);
}

// The executable's entry: exit statuses and where the texts go.
TEST(FlatscopeEntry, ExitStatusesAndTexts) {
    struct row {
        const char* args;
        int status;
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    } const rows[] = {
        {"--version", 0, "/flatscope  version: 2.58.10.0\n\n", ""},
        {"--help", 0, "--debug", ""},
        {"--eth", 1, "", "PARSE ERROR: Argument: --eth"},
        {"--enable_metadata --eth", 0, "", ""},  // handled before everything else
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        const std::string out = sandbox + "/out.txt", err = sandbox + "/err.txt";
        const std::string command = std::string("DISPLAY= '") + FLATSCOPE_EXE + "' " + r.args + " >'" + out +
                                    "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), r.status);
        auto read = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string o = read(out), e = read(err);
        EXPECT_NE(o.find(r.out), std::string::npos) << o;
        EXPECT_NE(e.find(r.err), std::string::npos) << e;
        // A command-line error is no crash: no box text.
        EXPECT_EQ(e.find("Something went wrong..."), std::string::npos) << e;
    }
}

// A recording that cannot be played, named in the simulation: the program
// ends with a line that names the file and what is wrong with it, not the
// SDK call that refused it.
TEST(FlatscopeEntry, ABrokenRecordingIsNamedInPlainWords) {
    const std::string dir = sandbox + "/broken-recordings";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/empty.bag");
    std::ofstream(dir + "/notes.bag") << "a shopping list\n";
    std::filesystem::create_directory(dir + "/folder.bag");
    struct row {
        std::string file;
        const char* says;  // after the quoted file name
    } const rows[] = {
        {dir + "/missing.bag", " does not exist."},
        {dir + "/empty.bag", " is empty: it holds no recording."},
        {dir + "/notes.bag", " is not a recording: it does not begin as one."},
        {dir + "/folder.bag", " is a folder, not a recording."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string err = dir + "/err.txt";
        const std::string description = R"({"devices": [], "recordings": [")" + r.file + R"("]})";
        const std::string command = "DISPLAY= KORVANE_SIM='" + description + "' '" + FLATSCOPE_EXE + "' >/dev/null 2>'" +
                                    err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(err);
        const std::string e(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(e.find("\"" + r.file + "\"" + r.says), std::string::npos) << e;
        for (const char* raw : {"kv2_", "0x", "Korvane error calling", "rosbag", "Error reading"})
            EXPECT_EQ(e.find(raw), std::string::npos) << raw << " in " << e;
    }
}

// "--enable_metadata" without rights starts flatscope again elevated, and
// that copy writes the camera interface's values into the registry.
TEST(FlatscopeEntry, EnableMetadataRestartsElevatedAndWritesTheRegistry) {
    const std::string root = sandbox + "/windows";
    const std::string guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{" + guid +
                            "}\\##?#USB#VID_2A7B&PID_0B3A&MI_00#7&5E6F&0&0000#{" + guid + "}\\#GLOBAL\\Device Parameters";
    const os::key_store reg(root);
    ASSERT_EQ(reg.create_key(key), 0u);
    std::filesystem::create_directories(root + "/uac");
    std::ofstream(root + "/uac/answers") << "yes\n";
    const std::string camera = R"({"devices": [{"serial": "61", "product_id": "0B3A", "sensors": ["depth"],)"
                               R"( "interface_path": "\\\\?\\usb#vid_2a7b&pid_0b3a&mi_{mi}#7&5e6f&0&00{mi}#{)" + guid +
                               R"(}\\global"}]})";
    ::setenv("KORVANE_SIM", camera.c_str(), 1);
    const int status = std::system((std::string("DISPLAY= '") + FLATSCOPE_EXE + "' --enable_metadata").c_str());
    ::unsetenv("KORVANE_SIM");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t value = 0;
        std::size_t size = sizeof value;
        const std::uint32_t r = reg.query_value(key, "MetadataBufferSizeInKB" + std::to_string(i), &value, size);
        if (i < 2) {
            EXPECT_EQ(r, 0u) << i;
            EXPECT_EQ(value, 5u) << i;
        } else {
            EXPECT_EQ(r, os::win32::file_not_found);  // two values for interface 00 of this product
        }
    }
}

TEST_F(Flatscope, WithoutCameraTheSplashStays) {
    reset_world(world(""));
    kv2_test_clear_injected_errors();
    application& app = launch();
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        glfwSetWindowShouldClose(app.window().get_window(), 1);
    });
    EXPECT_FALSE(app.step());  // the splash loop ends only with the window
    closer.join();
    EXPECT_FALSE(app.window().is_app_ready());
    EXPECT_FALSE(app.tool().device_panel);
    EXPECT_EQ(kv2_test_call_count("kv2_pipeline_start_with_config"), 0);
}

// The 3D view chooses the cloud's texture source, so a recording writes its
// point-cloud snapshots; each reads back as the simulated wall.
TEST_F(Flatscope, RecordingWritesPointCloudSnapshotsOfTheWall) {
    reset_world(world(usb3_camera));
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();
    ASSERT_TRUE(app.run_until([&] { return tool.viewer.selected_texture_source_uid >= 0; }, std::chrono::seconds(5)));

    const std::string dir = sandbox + "/snapshots";
    std::filesystem::create_directories(dir);
    tool.metrics.recorder().start(tool.metrics, dir + "/run");
    const uint64_t done = tool.metrics.framesets_done();
    ASSERT_TRUE(app.run_until([&] { return tool.metrics.framesets_done() > done + 2; }, std::chrono::seconds(20)));
    tool.metrics.recorder().stop(nullptr);

    // The files are written on export threads: read until one is complete.
    const double tilt = 2 * M_PI / 180;
    unsigned vertices = 0;
    size_t off_wall = 0;
    const bool read = app.run_until(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.size() < 12 || name.compare(name.size() - 12, 12, "_3d_mesh.ply") != 0) continue;
                Assimp::Importer importer;
                const aiScene* scene = importer.ReadFile(entry.path().string(), 0);
                if (!scene || scene->mNumMeshes == 0) continue;
                const aiMesh* mesh = scene->mMeshes[0];
                vertices = mesh->mNumVertices;
                off_wall = 0;
                for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
                    // The file turns y and z round.
                    const aiVector3D& v = mesh->mVertices[i];
                    const double z = -v.z;
                    const double d = std::min(std::fabs(std::sin(tilt) * v.x + std::cos(tilt) * (z - 1)),
                                              std::fabs(-std::sin(tilt) * v.x + std::cos(tilt) * (z - 1)));
                    off_wall += d > 0.02;
                }
                return true;
            }
            return false;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(read) << "no readable point-cloud snapshot in " << dir;
    EXPECT_GT(vertices, 848u * 480u * 9 / 10);
    EXPECT_LT(off_wall, vertices / 100);
}

// A recording of the camera, named in the simulation as its only device,
// is measured as the camera was; at its end the panel's play starts it again,
// with its views back.
TEST_F(Flatscope, ARecordingPlaysBackAndIsMeasured) {
    reset_world(world(usb3_camera));
    const std::string file = sandbox + "/wall.bag";
    {
        kv2::context ctx;
        kv2::device live = ctx.query_devices()[0];
        kv2::recorder rec(live, file, -1);
        kv2::sensor stereo = live.query_sensors()[0];
        std::vector<kv2::stream_profile> chosen;
        for (const kv2::stream_profile& p : stereo.get_stream_profiles())
            if (p.is_default() && (p.stream_type() == KV2_STREAM_DEPTH ||
                                   (p.stream_type() == KV2_STREAM_INFRARED && p.stream_index() == 1)))
                chosen.push_back(p);
        ASSERT_EQ(chosen.size(), 2u);
        std::mutex m;
        std::condition_variable cv;
        int depth_frames = 0;
        stereo.open(chosen);
        stereo.start([&](kv2::frame f) {
            std::lock_guard<std::mutex> lock(m);
            if (f.get_profile().stream_type() == KV2_STREAM_DEPTH) ++depth_frames;
            cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return depth_frames >= 60; });
        }
        stereo.stop();
        stereo.close();
        ASSERT_GE(depth_frames, 60);
    }
    reset_world(R"({"devices": [], "recordings": [")" + file + R"("]})");
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    tool_model& tool = app.tool();
    ASSERT_TRUE(tool.device_panel);
    const kv2::device dev = tool.device_panel->device;
    ASSERT_TRUE(dev.is<kv2::playback>());
    EXPECT_EQ(dev.as<kv2::playback>().file_name(), file);
    const bool measured = app.run_until(
        [&] { return std::abs(tool.metrics.get_latest().distance_mm - wall_mm * std::cos(2 * M_PI / 180)) < 10; },
        std::chrono::seconds(10));
    EXPECT_TRUE(measured) << "distance " << tool.metrics.get_latest().distance_mm;

    auto status = [&] {
        kv2_error* e = nullptr;
        const int s = kv2_playback_device_get_current_status(dev.get().get(), &e);
        kv2::error::handle(e);
        return s;
    };
    ASSERT_TRUE(app.run_until([&] { return status() == KV2_PLAYBACK_STATUS_STOPPED; }, std::chrono::seconds(20)));
    tool.device_panel->restart_playback(tool.viewer);
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
    const uint64_t before = tool.frames_to_metrics();
    EXPECT_TRUE(app.run_until([&] { return tool.frames_to_metrics() > before + 5; }, std::chrono::seconds(10)));
    // The views show the played frames again: the depth stream's view, and
    // the cloud, not the hint that nothing streams.
    const auto depth_view_fed = [&] {
        std::lock_guard<std::mutex> lock(tool.viewer.streams_mutex);
        for (auto& [uid, view] : tool.viewer.streams)
            if (view.start_profile && view.start_profile.stream_type() == KV2_STREAM_DEPTH) return true;
        return false;
    };
    EXPECT_TRUE(app.run_until(depth_view_fed, std::chrono::seconds(10))) << "no depth view after the restart";
    EXPECT_EQ(tool.error_message, "");
}

}  // namespace
}  // namespace kv2::flatscope
namespace kv2::flatscope {
namespace {

// Pixels of a screenshot, in window units from the top left.
struct shot {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    float scale = 1;
    bool has(float x, float y) const { return x >= 0 && y >= 0 && x * scale < w && y * scale < h; }
    const unsigned char* at(float x, float y) const {
        return &rgb[(static_cast<size_t>(y * scale) * w + static_cast<size_t>(x * scale)) * 3];
    }
};

// The readout's text is light grey-blue; the cloud and the depth picture of
// a wall at 1 m are blue and black.
bool text_pixel(const unsigned char* p) { return p[0] > 120 && p[1] > 120; }

struct box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int count = 0;
    void add(float x, float y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ++count;
    }
};
box text_in(const shot& s, float x0, float y0, float x1, float y1) {
    box b;
    for (float y = y0; y < y1; ++y)
        for (float x = x0; x < x1; ++x)
            if (s.has(x, y) && text_pixel(s.at(x, y))) b.add(x, y);
    return b;
}

// The readout of the point under the pointer, in the 3D view (a tooltip
// beside the pointer) and the 2D view (a box at the depth picture's bottom
// left): its text lies inside its box, the box inside the window, and it
// goes when the pointer leaves the window. In a font larger than the
// default, whose letters are wider than the box's rule of thumb allows.
TEST_F(Flatscope, TheHoverReadoutFitsItsBoxAndGoesWhenThePointerLeaves) {
    reset_world(world(usb3_camera));
    config_file& settings = config_file::instance();
    const struct font_size_reset {
        config_file& settings;
        ~font_size_reset() { settings.remove("window.font_size"); }
    } reset_font_size{settings};
    settings.set_int("window.font_size", 24);
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    ux_window& window = app.window();
    GLFWwindow* gw = window.get_window();
    const float W = static_cast<float>(window.width()), H = static_cast<float>(window.height());
    const float pw = app.tool().viewer.panel_width, top = app.tool().viewer.panel_y;
    const auto take = [&](const std::string& name) {
        shot s;
        s.w = window.framebuf_width();
        s.h = window.framebuf_height();
        s.scale = static_cast<float>(s.w) / W;
        s.rgb = screenshot(gw, s.w, s.h);
        stbi_write_png((sandbox + "/" + name + ".png").c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
        if (const char* keep = std::getenv("FLATSCOPE_SCREENSHOTS"))
            stbi_write_png((std::string(keep) + "/" + name + ".png").c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
        return s;
    };
    const auto point_at = [&](float x, float y) {
        glfwSetCursorPos(gw, x, y);
        app.run_until([] { return false; }, std::chrono::milliseconds(1000));
    };
    const auto tooltip = [] { return ImGui::FindWindowByName("##Tooltip_00"); };

    // 3D: the tooltip beside the pointer, at the view's middle and near the
    // window's bottom right corner, where it must turn back into the window.
    // Paused once the readout shows, so that the text measured is the text
    // drawn in the shot.
    for (const auto& [x, y] : {std::pair{pw + (W - pw) / 2, top + (H - top) / 2}, std::pair{W - 15, H - 15}}) {
        SCOPED_TRACE("3D view, pointer at " + std::to_string(x) + ", " + std::to_string(y));
        app.tool().viewer.paused = false;
        glfwSetCursorPos(gw, x, y);
        app.run_until([&] { return tooltip() && tooltip()->Active; }, std::chrono::milliseconds(10000));
        app.tool().viewer.paused = true;
        app.run_until([] { return false; }, std::chrono::milliseconds(500));
        const ImGuiWindow* tip = tooltip();
        ASSERT_TRUE(tip && tip->Active) << "no readout";
        const float bx0 = tip->Pos.x, by0 = tip->Pos.y, bx1 = bx0 + tip->Size.x, by1 = by0 + tip->Size.y;
        EXPECT_GE(bx0, 0);
        EXPECT_GE(by0, 0);
        EXPECT_LE(bx1, W);
        EXPECT_LE(by1, H);
        const shot s = take("readout_3d");
        const box inner = text_in(s, bx0 + 3, by0 + 3, bx1 - 3, by1 - 3);
        EXPECT_GT(inner.count, 40) << "no text in the box, " << sandbox;
        // The box's rim is the tooltip's own dark colour: no text runs
        // through it.
        const box whole = text_in(s, bx0, by0, bx1, by1);
        EXPECT_EQ(whole.count, inner.count) << "text at the box's edge, " << sandbox;
    }
    glfwSetCursorPos(gw, W + 60, H - 15);  // off the window to the right
    app.run_until([] { return false; }, std::chrono::milliseconds(1000));
    {
        const ImGuiWindow* tip = tooltip();
        EXPECT_FALSE(tip && tip->Active) << "the readout stays after the pointer left";
        const shot s = take("readout_3d_left");
        EXPECT_LT(text_in(s, W - 420, H - 60, W, H).count, 10) << "readout pixels after the pointer left, " << sandbox;
    }

    // 2D: the depth picture is the upper tile; its blue pixels give its place.
    app.tool().viewer.paused = false;
    app.tool().viewer.is_3d_view = false;
    app.run_until([] { return false; }, std::chrono::milliseconds(1500));
    box picture;
    {
        const shot s = take("view_2d");
        for (float y = top; y < top + (H - top) / 2; y += 2)
            for (float x = pw; x < W; x += 2) {
                const unsigned char* p = s.at(x, y);
                if (p[2] > 200 && p[0] < 60) picture.add(x, y);
            }
        ASSERT_GT(picture.count, 1000) << "no depth picture, " << sandbox;
    }
    point_at(picture.x0 + (picture.x1 - picture.x0) / 2, picture.y0 + (picture.y1 - picture.y0) / 2);
    {
        const shot s = take("readout_2d");
        // The box stands at the picture's bottom left, below its middle.
        const float bottom = picture.y1 + 3;
        const box text = text_in(s, picture.x0, bottom - 70, picture.x1 - 60, bottom);
        ASSERT_GT(text.count, 40) << "no readout, " << sandbox;
        // Right of the text and below it the box's darkening goes on: no
        // bright blue of the picture touches the text.
        auto dark = [&](float x, float y) { return s.at(x, y)[2] < 170; };
        int bright = 0;
        for (float y = text.y0; y <= text.y1; ++y)
            for (float x = text.x1 + 3; x <= text.x1 + 6; ++x) bright += !dark(x, y);
        for (float x = text.x0; x <= text.x1; ++x)
            for (float y = text.y1 + 3; y <= text.y1 + 4; ++y) bright += !dark(x, y);
        EXPECT_EQ(bright, 0) << "the text runs to the box's edge, " << sandbox;
    }
    glfwSetCursorPos(gw, W + 60, H - 15);
    app.run_until([] { return false; }, std::chrono::milliseconds(1000));
    {
        const shot s = take("readout_2d_left");
        EXPECT_LT(text_in(s, picture.x0, picture.y1 - 67, picture.x1 - 60, picture.y1 + 3).count, 10)
            << "the readout stays after the pointer left, " << sandbox;
    }
}

// The region's label "Metrics Region of Interest" at the region's top, in
// the region's sand yellow, stands on a dark backing wide enough for it: a
// wall at 1.5 m colours the depth picture about as light as the label.
TEST_F(Flatscope, TheRegionLabelStandsOnItsDarkBackingOverALightPicture) {
    reset_world(R"({"seed": 3, "scene": {"distance_mm": 1500, "tilt_x_deg": 0, "tilt_y_deg": 0,
                    "disparity_noise_px": 0.05, "hole_fraction": 0.01}, "devices": [)" +
                std::string(usb3_camera) + "]}");
    application& app = launch();
    ASSERT_TRUE(wait_streaming());
    app.tool().viewer.is_3d_view = false;
    app.run_until([] { return false; }, std::chrono::milliseconds(1500));
    ux_window& window = app.window();
    shot s;
    s.w = window.framebuf_width();
    s.h = window.framebuf_height();
    const float W = static_cast<float>(window.width()), H = static_cast<float>(window.height());
    s.scale = static_cast<float>(s.w) / W;
    s.rgb = screenshot(window.get_window(), s.w, s.h);
    stbi_write_png((sandbox + "/region_label.png").c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
    if (const char* keep = std::getenv("FLATSCOPE_SCREENSHOTS"))
        stbi_write_png((std::string(keep) + "/region_label.png").c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
    const auto near = [](const unsigned char* p, int r, int g, int b, int tolerance) {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    };
    // The depth picture's region: its sand-yellow outline in the upper tile,
    // found by its edges (unbroken runs, which no text of a toast makes).
    const float pw = app.tool().viewer.panel_width, top = app.tool().viewer.panel_y;
    box region;
    for (float y = top; y < top + (H - top) / 2; ++y) {
        float run_start = 0;
        int run = 0;
        for (float x = pw; x < W; ++x) {
            if (!near(s.at(x, y), 229, 195, 101, 12)) {
                run = 0;
                continue;
            }
            if (run++ == 0) run_start = x;
            if (run >= 100) region.add(run_start, y), region.add(x, y);
        }
    }
    ASSERT_GT(region.count, 300) << "no region outline, " << sandbox;
    // The label's rows, below the outline's top edge: the backing, and the
    // label's letters (drawn solid) on it rather than on the picture.
    box backing;
    for (float y = region.y0 + 4; y <= region.y0 + 15; ++y)
        for (float x = region.x0 + 3; x <= region.x1 - 3; ++x)
            if (near(s.at(x, y), 36, 44, 51, 4)) backing.add(x, y);
    ASSERT_GT(backing.count, 1000) << "no dark backing under the label, " << sandbox;
    int on_backing = 0, beside = 0;
    for (float y = region.y0 + 4; y <= region.y0 + 15; ++y)
        for (float x = region.x0 + 3; x <= region.x1 - 3; ++x)
            if (near(s.at(x, y), 229, 195, 101, 12)) ++(x > backing.x0 && x < backing.x1 ? on_backing : beside);
    EXPECT_GT(on_backing, 60) << "no label text, " << sandbox;
    EXPECT_LT(beside, on_backing / 20) << "label letters beside the backing, " << sandbox;
}

}  // namespace
}  // namespace kv2::flatscope

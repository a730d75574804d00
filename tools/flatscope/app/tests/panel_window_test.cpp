// flatscope's control panel as a user works it, in its window on the
// simulated camera: the configuration's choices picked with the pointer, and
// what streams and gets measured after each.
#include "flatscope/app/program.h"

#include <korvane2/kv2_test_hooks.h>
#include <test_support/scratch_folder.h>
#include <viewer/toasts/export_manager.h>

#include "font_size_setting.h"
#include "in_process.h"
#include "screenshot.h"
#include "window_clicks.h"


#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kv2::flatscope {
namespace {

using namespace std::chrono_literals;

const char* const simulated_world = R"({"seed": 5, "scene": {"distance_mm": 1000, "tilt_y_deg": 2},
    "devices": [{"name": "Mernak Korvane Arvo-D5", "serial": "811200071", "advanced_mode": true}]})";

class FlatscopePanel : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(simulated_world, &e);
        ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
        kv2_test_clear_injected_errors();
    }
    void launch() { test::start_measuring(app_); }
    // Starts with the regular font at `size` (the setting goes at the test's end).
    void launch_at_font_size(int size) {
        font_size_.set(size);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_EQ(font_size(), static_cast<float>(size));
    }
    void TearDown() override {
        app_.reset();
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"devices": []})", &e);
    }

    tool_model& tool() { return app_->tool(); }
    void steps(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(app_->step());
    }
    void click(float x, float y) {
        test::click(app_->window().get_window(), x, y, [this](int n) { steps(n); });
    }
    float font_size() { return app_->window().get_font()->FontSize; }

    // The control panel's combo whose label ends in `suffix` (" resolution",
    // " fps"), found as a user finds it: the pointer goes down the column of
    // the value fields until the combo is under it.
    std::optional<ImVec2> find_combo(const std::string& suffix) {
        const ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        if (!panel) return std::nullopt;
        const subdevice_model& s = *tool().depth_sensor_model;
        const std::string label = "##" + std::string(s.device.get_info(KV2_CAMERA_INFO_NAME)) +
                                  s.sensor->get_info(KV2_CAMERA_INFO_NAME) + suffix;
        const ImGuiID id = ImHashStr(label.c_str(), 0, ImHashStr("Configuration", 0, panel->ID));
        const float x = panel->Pos.x + font_size() * 9 + 30;
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const auto under_pointer = [&](float y) {
            glfwSetCursorPos(app_->window().get_window(), x, y);
            steps(2);
            return g.HoveredId == id;
        };
        // Where it was the last time, unless the panel changed since.
        auto known = found_.find(suffix);
        if (known != found_.end() && under_pointer(known->second)) return ImVec2(x, known->second);
        for (float y = panel->Pos.y; y < panel->Pos.y + panel->Size.y; y += 6)
            if (under_pointer(y)) {
                found_[suffix] = y + 2;
                return ImVec2(x, y + 2);
            }
        return std::nullopt;
    }
    std::map<std::string, float> found_;
    // Opens the combo and clicks its entry `index` (0 the first).
    void pick(const std::string& suffix, int index, int count) {
        const std::optional<ImVec2> at = find_combo(suffix);
        ASSERT_TRUE(at) << "no" << suffix << " combo in the panel";
        for (int i = 0; i < 3 && !test::popup_row(font_size(), 1); ++i) click(at->x, at->y);
        const auto row = test::popup_row(font_size(), count - index);
        ASSERT_TRUE(row) << "the" << suffix << " combo did not open";
        click(row->x, row->y);
    }

    // The error waiting to be shown and those in popups, which the user
    // then closes.
    std::string shown_errors() {
        std::string shown = tool().error_message;
        for (const auto& p : tool().viewer.popups) shown += p.message;
        tool().viewer.popups.clear();
        tool().error_message.clear();
        steps(2);
        return shown;
    }

    // The active depth stream's size and rate.
    std::tuple<int, int, int> depth_stream() {
        for (const auto& p : tool().pipeline->get_active_profile().get_streams())
            if (p.stream_type() == KV2_STREAM_DEPTH) {
                const auto v = p.as<kv2::video_stream_profile>();
                return {v.width(), v.height(), p.fps()};
            }
        return {0, 0, 0};
    }
    // Whether the sensor lists both depth and left infrared at this size and rate.
    bool sensor_offers(int w, int h, int fps) {
        std::set<int> kinds;
        for (const auto& p : tool().depth_sensor_model->sensor->get_stream_profiles())
            if (const auto v = p.as<kv2::video_stream_profile>();
                v && v.width() == w && v.height() == h && p.fps() == fps &&
                (p.stream_type() == KV2_STREAM_DEPTH || (p.stream_type() == KV2_STREAM_INFRARED && p.stream_index() == 1)))
                kinds.insert(p.stream_type());
        return kinds.size() == 2;
    }
    // The point cloud of the 3D view and the metrics' latest frame both come
    // from frames of w x h.
    void expect_frames_of(int w, int h) {
        tool().metrics.reset();
        const bool reached = app_->run_until(
            [&] {
                const analysis_result r = tool().metrics.get_latest();
                return r.width == w && r.height == h && tool().viewer.last_points &&
                       tool().viewer.last_points.size() == static_cast<size_t>(w) * h;
            },
            20s);
        EXPECT_TRUE(reached) << "metrics " << tool().metrics.get_latest().width << " x "
                             << tool().metrics.get_latest().height << ", 3D view "
                             << (tool().viewer.last_points ? tool().viewer.last_points.size() : 0) << " points";
    }

    // The window as shown once the pointer rests right of the panel at
    // height y: RGB rows in framebuffer pixels, `scale` of them to a window
    // unit; kept as `name`.png in the folder FLATSCOPE_SCREENSHOTS names.
    struct shown_window {
        std::vector<unsigned char> rgb;
        int width = 0;
        float scale = 1;
    };
    shown_window shoot(const std::string& name, float y) {
        const ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        glfwSetCursorPos(app_->window().get_window(), panel ? panel->Pos.x + panel->Size.x + 50 : 0, y);
        steps(2);
        const ux_window& w = app_->window();
        const int W = w.framebuf_width(), H = w.framebuf_height();
        shown_window shown{screenshot(w.get_window(), W, H), W, static_cast<float>(W) / static_cast<float>(w.width())};
        if (const char* keep = std::getenv("FLATSCOPE_SCREENSHOTS"))
            stbi_write_png((std::string(keep) + "/" + name + ".png").c_str(), W, H, 3, shown.rgb.data(), W * 3);
        return shown;
    }

    font_size_setting font_size_;
    std::unique_ptr<application> app_;
};

// Every resolution and every frame rate the panel lists is picked with the
// pointer, and each streams: its frames reach the 3D view and the metrics
// and no error shows. A pick that the other choice does not stream with
// moves that choice to one it does. What the lists leave out the camera
// cannot stream for depth and left infrared together at any partner.
TEST_F(FlatscopePanel, EveryListedResolutionAndFrameRateStreams) {
    ASSERT_NO_FATAL_FAILURE(launch());
    // The panel's sensor model is built anew with each applied choice.
    subdevice_model& sensor = *tool().depth_sensor_model;
    const auto selection = [&]() -> const subdevice_ui_selection& { return tool().depth_sensor_model->selection; };
    const std::vector<std::string> all_sizes = sensor.resolution_texts, all_rates = sensor.shared_rate_texts;
    const auto listed = [](const std::vector<int>& offered, const std::vector<std::string>& texts) {
        std::vector<std::string> shown;
        for (int i : offered) shown.push_back(texts[static_cast<size_t>(i)]);
        return shown;
    };
    const std::vector<std::string> sizes = listed(sensor.offered_resolutions(), all_sizes);
    const std::vector<std::string> rates = listed(sensor.offered_rates(), all_rates);
    ASSERT_GT(sizes.size(), 3u);
    ASSERT_GT(rates.size(), 2u);
    const auto size_of = [](const std::string& text) {
        int w = 0, h = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "%d x %d", &w, &h), 2) << text;
        return std::make_pair(w, h);
    };
    for (const std::string& text : all_sizes) {
        const auto [w, h] = size_of(text);
        bool streams = false;
        for (const std::string& rate : all_rates) streams |= sensor_offers(w, h, std::atoi(rate.c_str()));
        EXPECT_EQ(streams, std::count(sizes.begin(), sizes.end(), text) == 1) << text;
    }
    for (const std::string& rate : all_rates) {
        bool streams = false;
        for (const std::string& text : all_sizes) streams |= sensor_offers(size_of(text).first, size_of(text).second, std::atoi(rate.c_str()));
        EXPECT_EQ(streams, std::count(rates.begin(), rates.end(), rate) == 1) << rate << " fps";
    }
    // The stream after a pick, and the choices the panel then shows.
    const auto expect_streaming = [&](const std::string& picked) {
        app_->run_until([] { return false; }, 300ms);
        EXPECT_EQ(shown_errors(), "");
        const auto [w, h] = size_of(all_sizes[static_cast<size_t>(selection().resolution_index)]);
        const int fps = std::atoi(all_rates[static_cast<size_t>(selection().shared_rate_index)].c_str());
        EXPECT_EQ(depth_stream(), std::make_tuple(w, h, fps)) << "after " << picked;
        EXPECT_TRUE(sensor_offers(w, h, fps));
        expect_frames_of(w, h);
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        ASSERT_NO_FATAL_FAILURE(pick(" resolution", static_cast<int>(i), static_cast<int>(sizes.size())));
        EXPECT_EQ(all_sizes[static_cast<size_t>(selection().resolution_index)], sizes[i]);
        expect_streaming(sizes[i]);
    }
    for (size_t i = 0; i < rates.size(); ++i) {
        SCOPED_TRACE(rates[i] + " fps");
        ASSERT_NO_FATAL_FAILURE(pick(" fps", static_cast<int>(i), static_cast<int>(rates.size())));
        EXPECT_EQ(all_rates[static_cast<size_t>(selection().shared_rate_index)], rates[i]);
        expect_streaming(rates[i] + " fps");
    }
}

// A new resolution picked while paused ends the pause: the header offers
// Pause again, and the cloud and the metrics both show the new frames.
TEST_F(FlatscopePanel, AResolutionPickedWhilePausedEndsThePause) {
    ASSERT_NO_FATAL_FAILURE(launch());
    subdevice_model& sensor = *tool().depth_sensor_model;
    const std::vector<std::string> all_sizes = sensor.resolution_texts;
    const std::vector<int> offered = sensor.offered_resolutions();
    ASSERT_GT(offered.size(), 1u);
    const int current = sensor.selection.resolution_index;
    const size_t k = offered[0] == current ? 1 : 0;  // another listed size
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(all_sizes[static_cast<size_t>(offered[k])].c_str(), "%d x %d", &w, &h), 2);
    tool().viewer.paused = true;
    steps(3);
    ASSERT_NO_FATAL_FAILURE(pick(" resolution", static_cast<int>(k), static_cast<int>(offered.size())));
    app_->run_until([] { return false; }, 300ms);
    EXPECT_EQ(shown_errors(), "");
    EXPECT_FALSE(tool().viewer.paused) << "still paused after the change";
    EXPECT_EQ(std::get<0>(depth_stream()), w);
    expect_frames_of(w, h);
}

// Sets environment variables for a scope and puts the former values back.
class environment_scope {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~environment_scope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Record with the device panel's button on an account whose documents
// folder is not made yet: the folder is made and the recording lands in it,
// wherever the session puts the documents. Where the folder cannot be made,
// the error says so in plain words and nothing records.
TEST_F(FlatscopePanel, RecordOnAFreshAccountWritesIntoTheDocumentsFolder) {
    const test_support::scratch_folder home("flatscope-home");
    std::ofstream(home.file("a-file")) << "not a folder";
    const struct {
        const char* what;
        std::optional<std::string> documents_variable;
        std::string folder;  // where the recording goes; "" none
        std::string error;   // the start of the error shown
    } cases[] = {
        {"no documents folder", std::nullopt, home.file("Documents"), ""},
        {"the session's documents folder", home.file("Papers/2027"), home.file("Papers/2027"), ""},
        {"a file where the folder should be", home.file("a-file/docs"), "",
         "Cannot record: the folder " + home.file("a-file/docs") + " cannot be created ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment_scope env;
        env.set("HOME", home.path());
        env.set("XDG_DOCUMENTS_DIR", c.documents_variable);
        ASSERT_NO_FATAL_FAILURE(launch());
        device_model& panel = *tool().device_panel;
        // The panel's first button, in the row under its header.
        const float x = 3 + 39, y = tool().viewer.panel_y * 2 + 22;
        click(x, y);
        if (c.folder.empty()) {
            EXPECT_FALSE(panel.is_recording);
            const std::string shown = shown_errors();
            EXPECT_EQ(shown.rfind(c.error, 0), 0u) << shown;
            EXPECT_EQ(shown.find("kv2_create_record_device"), std::string::npos) << shown;
            app_.reset();
            continue;
        }
        ASSERT_TRUE(panel.is_recording) << tool().error_message;
        app_->run_until([] { return false; }, 1500ms);
        click(x, y);
        EXPECT_FALSE(panel.is_recording);
        EXPECT_EQ(shown_errors(), "");
        std::vector<std::filesystem::path> bags;
        for (const auto& f : std::filesystem::directory_iterator(c.folder))
            if (f.path().extension() == ".bag") bags.push_back(f.path());
        ASSERT_EQ(bags.size(), 1u) << c.folder;
        EXPECT_GT(std::filesystem::file_size(bags[0]), 10000u);
        bool saved = false;
        for (const auto& n : tool().viewer.notifications->pending_notifications())
            saved |= n->text == "Saved recording to:\n" + bags[0].string();
        EXPECT_TRUE(saved);
        app_.reset();
    }
}

// An unlimited recording writes a point cloud per capture, each by an export
// job with its toast. The finished exports show as one toast that stays
// where it came to rest, frame after frame, and counts every export, also
// past a toast's lifetime; running exports are not drawn beside it. The
// panel's line gives the captures and bytes written, which the folder holds.
TEST_F(FlatscopePanel, AnUnlimitedRecordingShowsOneSteadyToastCountingEveryExport) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(app_->run_until([&] { return tool().viewer.selected_texture_source_uid >= 0; }, 10s));
    // The start's own toasts go first, so that none above the export's
    // toast leaves while it is watched.
    for (const auto& n : tool().viewer.notifications->pending_notifications()) n->dismiss(false);
    ASSERT_TRUE(app_->run_until([&] { return tool().viewer.notifications->pending_notifications().empty(); }, 5s));
    const test_support::scratch_folder dir("flatscope-unlimited");
    tool().metrics.start_recording_at(-1, dir.file("run"));
    ASSERT_TRUE(tool().metrics.is_recording());
    const auto exports = [&] {
        std::vector<std::shared_ptr<export_notification_model>> found;
        for (const auto& n : tool().viewer.notifications->pending_notifications())
            if (auto e = std::dynamic_pointer_cast<export_notification_model>(n)) found.push_back(e);
        return found;
    };
    const auto finished = [&]() -> std::shared_ptr<export_notification_model> {
        for (const auto& e : exports())
            if (e->process_state == 2 && !e->dismissed) return e;
        return nullptr;
    };
    ASSERT_TRUE(app_->run_until([&] { return finished() && !finished()->sliding; }, 20s)) << "no finished export";
    // The running exports drawn before the first one finished leave; the
    // toast moves up into their place once.
    const auto toast = finished();
    float x = toast->shown_x, y = toast->shown_y;
    const auto rested = std::chrono::steady_clock::now();
    app_->run_until(
        [&] {
            if (toast->sliding || toast->shown_x != x || toast->shown_y != y) {
                x = toast->shown_x;
                y = toast->shown_y;
                return false;
            }
            return std::chrono::steady_clock::now() - rested > 1s;
        },
        5s);
    const float right = static_cast<float>(app_->window().width());
    int frames = 0, replaced = 0, moved = 0, outside = 0, drawn_beside = 0;
    std::string progress_seen;
    // Longer than a toast's lifetime of 10 s.
    app_->run_until(
        [&] {
            ++frames;
            replaced += finished() != toast;
            moved += toast->sliding || toast->shown_x != x || toast->shown_y != y;
            outside += toast->shown_x + static_cast<float>(toast->width) > right;
            for (const auto& e : exports()) drawn_beside += e != toast && e->shown_x < 100000.f;
            progress_seen = tool().recording_progress_text();
            return false;
        },
        12s);
    EXPECT_EQ(replaced, 0) << "frames with another finished-export toast, of " << frames;
    EXPECT_EQ(moved, 0) << "frames with the toast moved, of " << frames;
    EXPECT_EQ(outside, 0) << "frames with the toast past the window's edge, of " << frames;
    EXPECT_EQ(drawn_beside, 0) << "running exports drawn beside the toast";
    EXPECT_GT(frames, 20);
    EXPECT_NE(progress_seen.find(" MB written"), std::string::npos) << progress_seen;

    const kv2::device dev = tool().device_panel->device;
    tool().metrics.stop_recording(&dev);
    ASSERT_TRUE(app_->run_until(
        [&] {
            const auto all = exports();
            return std::none_of(all.begin(), all.end(), [](const auto& e) { return e->process_state == 1; });
        },
        30s));
    steps(3);
    int clouds = 0, pictures = 0;
    uint64_t bytes = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = f.path().filename().string();
        if (name == "run_depth_metrics.csv" || name == "run_configuration.json") continue;
        clouds += f.path().extension() == ".ply";
        pictures += f.path().extension() == ".png";
        bytes += f.file_size();
    }
    EXPECT_GT(clouds, 10);
    EXPECT_TRUE(finished() == toast);
    EXPECT_EQ(toast->shown_count(), clouds);
    const metrics_recorder::progress written = tool().metrics.recorder().written();
    EXPECT_EQ(written.captures, static_cast<uint64_t>(pictures));
    EXPECT_EQ(written.bytes, bytes);
}

// The running recording's line ("N captures, X MB written") stands whole
// inside the panel at each font, once its numbers are as long as a user's
// minute of recording makes them: beside the button while it fits there,
// else on lines of its own, never past the panel's visible edge.
TEST_F(FlatscopePanel, TheRecordingLineStandsWholeInThePanel) {
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(launch_at_font_size(size));
        ASSERT_TRUE(app_->run_until([&] { return tool().viewer.selected_texture_source_uid >= 0; }, 10s));
        const test_support::scratch_folder dir("flatscope-line-" + std::to_string(size));
        tool().metrics.start_recording_at(-1, dir.file("run"));
        ASSERT_TRUE(tool().metrics.is_recording());
        ASSERT_TRUE(app_->run_until(
            [&] { return tool().metrics.recorder().written().bytes >= 100000000 && tool().recording_line; }, 120s))
            << "the recording wrote " << tool().recording_progress_text();
        ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        ASSERT_TRUE(panel);
        ImGui::SetScrollY(panel, panel->ScrollMax.y);  // the line at the panel's foot in view
        steps(2);
        shoot("recording_line_" + std::to_string(size), panel->Pos.y + 10);
        ASSERT_TRUE(tool().recording_line);
        const auto line = *tool().recording_line;
        const std::string text = tool().recording_progress_text();
        EXPECT_GE(line.left, panel->Pos.x) << text;
        EXPECT_LE(line.right, line.visible_right) << "\"" << text << "\" runs past the panel's edge";
        EXPECT_GE(line.bottom - line.top, ImGui::GetTextLineHeight() - 1) << text;
        const kv2::device dev = tool().device_panel->device;
        tool().metrics.stop_recording(&dev);
        ASSERT_TRUE(app_->run_until([&] { return !tool().metrics.is_recording(); }, 30s));
        app_.reset();
    }
}

// The "Region of Interest:" label stands whole left of its combo at the
// fonts a user can choose: the combo, found with the pointer, starts right
// of the label's last letter, and the label's drawn text is as wide as
// the label.
TEST_F(FlatscopePanel, TheRegionOfInterestLabelIsWholeLeftOfItsCombo) {
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(launch_at_font_size(size));
        const ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        ASSERT_TRUE(panel);
        const ImGuiID combo = ImHashStr("##ROI Percent", 0, ImHashStr("Configuration", 0, panel->ID));
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const auto hovered = [&](float x, float y) {
            glfwSetCursorPos(app_->window().get_window(), x, y);
            steps(2);
            return g.HoveredId == combo;
        };
        const float x = panel->Pos.x + panel->Size.x - 80;  // the combo's right part
        float y = panel->Pos.y;
        while (y < panel->Pos.y + panel->Size.y && !hovered(x, y)) y += 4;
        ASSERT_LT(y, panel->Pos.y + panel->Size.y) << "no ROI combo in the panel";
        y += 4;
        float left = x;
        while (left > panel->Pos.x && hovered(left - 2, y)) left -= 2;
        const shown_window shown = shoot("roi_label_" + std::to_string(size), y);
        const int W = shown.width;
        const float scale = shown.scale;
        const std::vector<unsigned char>& shot = shown.rgb;
        // The label's text pixels (light on the panel's navy) in its row.
        int first = -1, last = -1;
        for (int px = static_cast<int>(panel->Pos.x * scale); px < static_cast<int>(left * scale); ++px)
            for (int py = static_cast<int>((y - size / 2.f) * scale); py < static_cast<int>((y + size / 2.f) * scale); ++py) {
                const unsigned char* p = &shot[(static_cast<size_t>(py) * W + px) * 3];
                if (p[0] > 120 && p[1] > 120 && p[2] > 140) {
                    if (first < 0) first = px;
                    last = px;
                }
            }
        ASSERT_GE(first, 0) << "no label left of the combo";
        const ImFont* font = app_->window().get_font();
        const float label = font->CalcTextSizeA(font->FontSize, 10000.f, 0.f, "Region of Interest:").x;
        // The letters' ink lies within their advance by a side bearing or two.
        EXPECT_GE((last - first + 1) / scale, label - size / 2.f) << "label drawn " << (last - first + 1) / scale << " px wide from " << first / scale
                                                   << ", combo at " << left << ", label " << label;
        EXPECT_GE(left, first / scale + label) << "the combo covers the label";
        app_.reset();
    }
}

// The Info rows stand whole in the panel at each font: a label ends before
// its value's field, the field ends inside the panel and holds its value,
// a value too long for its label's line gets a line of its own, and no row
// runs into the next.
TEST_F(FlatscopePanel, TheInfoRowsStandWholeInThePanel) {
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(launch_at_font_size(size));
        tool().device_panel->show_device_details = true;
        steps(4);
        const ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        ASSERT_TRUE(panel);
        shoot("info_rows_" + std::to_string(size), panel->Pos.y + 10);
        const float visible_right = panel->InnerClipRect.Max.x - panel->Pos.x;
        const auto& rows = tool().device_panel->details_layout;
        ASSERT_EQ(rows.size(), tool().device_panel->device_info.size());
        ASSERT_GT(rows.size(), 5u);
        float previous_bottom = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            const std::string& name = tool().device_panel->device_info[i].first;
            SCOPED_TRACE(name);
            EXPECT_LE(r.label_right, visible_right);
            EXPECT_LE(r.field_right, visible_right);
            const bool own_line = r.field_left <= r.label_left + 8;
            if (!own_line) EXPECT_LE(r.label_right + 4, r.field_left) << "the label runs into its value";
            // Beside its label a value fits its field; on a line of its own
            // one longer than the panel is wide scrolls there, with a tooltip.
            if (!own_line) EXPECT_LE(r.value_width, r.field_right - r.field_left) << "the value is cut";
            EXPECT_GE(r.field_top, previous_bottom) << "the row runs into the one above";
            previous_bottom = r.field_bottom;
        }
        app_.reset();
    }
}

// The depth sensor's "Set ROI" button beside its auto-exposure checkbox
// shows its whole label at each font: found with the pointer, the button's
// light text pixels are as wide as the label and stop short of its right
// edge (a clipped label runs into it), and a click on it starts the region
// selection, as its label says.
TEST_F(FlatscopePanel, TheSetRoiButtonShowsItsWholeLabelAndStartsTheSelection) {
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(launch_at_font_size(size));
        const ImGuiWindow* panel = ImGui::FindWindowByName("Control Panel");
        ASSERT_TRUE(panel);
        subdevice_model& sensor = *tool().depth_sensor_model;
        const auto ae = sensor.option_models.find(KV2_OPTION_ENABLE_AUTO_EXPOSURE);
        ASSERT_NE(ae, sensor.option_models.end());
        const std::string checkbox_label = ae->second.label;
        const std::string suffix = checkbox_label.substr(checkbox_label.rfind('#') + 1);
        const ImGuiID node = ImHashStr((std::string(sensor.sensor->get_info(KV2_CAMERA_INFO_NAME)) + "##" +
                                        tool().device_panel->panel_id).c_str(),
                                       0, panel->ID);
        const ImGuiID checkbox = ImHashStr(checkbox_label.c_str(), 0, node);
        const ImGuiID button = ImHashStr(("Set ROI##" + suffix).c_str(), 0, node);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const auto hovered = [&](float x, float y, ImGuiID id) {
            glfwSetCursorPos(app_->window().get_window(), x, y);
            steps(2);
            return g.HoveredId == id;
        };
        // The checkbox's row, then the button along it.
        float y = panel->Pos.y;
        while (y < panel->Pos.y + panel->Size.y && !hovered(panel->Pos.x + 30, y, checkbox)) y += 4;
        ASSERT_LT(y, panel->Pos.y + panel->Size.y) << "no auto-exposure checkbox in the panel";
        y += 3;
        float x = panel->Pos.x + 30;
        while (x < panel->Pos.x + panel->Size.x && !hovered(x, y, button)) x += 8;
        ASSERT_LT(x, panel->Pos.x + panel->Size.x) << "no Set ROI button right of the checkbox";
        float left = x, right = x;
        while (hovered(left - 1, y, button)) --left;
        while (hovered(right + 1, y, button)) ++right;
        const shown_window shown = shoot("set_roi_" + std::to_string(size), y);
        const int W = shown.width;
        const float scale = shown.scale;
        const std::vector<unsigned char>& shot = shown.rgb;
        // Text pixels: far lighter than the button's face beside them.
        const auto at = [&](int px, int py) { return &shot[(static_cast<size_t>(py) * W + px) * 3]; };
        const int x0 = static_cast<int>(left * scale), x1 = static_cast<int>(right * scale);
        const unsigned char* face = at(x0 + 1, static_cast<int>(y * scale));
        const int face_light = face[0] + face[1] + face[2];
        int first = -1, last = -1;
        for (int px = x0; px <= x1; ++px)
            for (int py = static_cast<int>((y - size / 2.f) * scale); py < static_cast<int>((y + size / 2.f) * scale); ++py) {
                const unsigned char* p = at(px, py);
                if (p[0] + p[1] + p[2] > face_light + 60) {
                    if (first < 0) first = px;
                    last = px;
                }
            }
        ASSERT_GE(first, 0) << "no text on the button";
        const ImFont* font = app_->window().get_font();
        const float label = font->CalcTextSizeA(font->FontSize, 10000.f, 0.f, "Set ROI").x;
        // The letters' ink lies within their advance by a side bearing or two.
        EXPECT_GE((last - first + 1) / scale, label - 4) << "label drawn " << (last - first + 1) / scale
                                                           << " px wide on a button of " << right - left + 1
                                                           << ", label " << label;
        EXPECT_LE(last / scale, right - 1) << "the label runs into the button's right edge";

        EXPECT_FALSE(sensor.roi_selection_mode);
        click(x, y);
        EXPECT_TRUE(sensor.roi_selection_mode) << "Set ROI did not start the region selection";
        app_.reset();
    }
}

// `flatscope --debug`, started as a user starts it, on the display of this
// test: once streaming, an idle window logs a few lines a second, not the
// renderer's option writes of every frame.
TEST(FlatscopeDebugLog, AnIdleWindowLogsFewerThanTwentyLinesASecond) {
    const test_support::scratch_folder home("flatscope-debug");
    const std::string log = home.file("console.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
        ::setenv("DS_WINDOWS_ROOT", home.file("windows").c_str(), 1);
        ::setenv("KORVANE_SIM", simulated_world, 1);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(FLATSCOPE_EXE, FLATSCOPE_EXE, "--debug", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto lines = [&] {
        std::ifstream in(log);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    };
    // Streaming shows as the pipeline's start in the log; then idle.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(500ms);
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        started = text.find("pipeline started") != std::string::npos;
    }
    std::this_thread::sleep_for(5s);
    const auto before = lines();
    std::this_thread::sleep_for(10s);
    const auto after = lines();
    int status = 0;
    const bool running = ::waitpid(child, &status, WNOHANG) == 0;
    ::kill(child, SIGTERM);
    if (running) ::waitpid(child, &status, 0);
    EXPECT_TRUE(started) << "no sign of streaming in " << log;
    EXPECT_TRUE(running) << "flatscope ended early";
    EXPECT_LT(static_cast<double>(after - before) / 10.0, 20.0) << after - before << " lines in 10 s";
}

}  // namespace
}  // namespace kv2::flatscope

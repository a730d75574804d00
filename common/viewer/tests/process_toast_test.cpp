/*
 * Runs jobs with their toasts in a real window and checks the states, texts and pixels that
 * result. start_export adds a toast and starts the job; the tests then draw frames until
 * process_state leaves 1, running, for 2, finished, or 3, failed. Exports write into a temporary
 * directory made for each test. Texts are checked twice, as strings from the toast and as light
 * pixels read back from the screen.
 */
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/export_manager.h"
#include "viewer/toasts/notifications_model.h"

#include "camera.h"
#include "gl_context.h"
#include "screen_probe.h"
#include "toast_window.h"

#include <kvwrap/save_to_ply.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kv2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class process_toasts : public test::toast_window {
protected:
    void SetUp() override {
        toast_window::SetUp();
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/process_toasts_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        toast_window::TearDown();
        fs::remove_all(dir);
    }
    // Frames until `done` holds (at most 20 s) or the window closes.
    template <class P>
    bool frames_until(P done) {
        // The condition is tested before a frame is drawn, so one that already holds costs no
        // frame. False means a timeout or a closed window, and callers assert on it.
        const auto until = steady_clock::now() + seconds(20);
        while (!done()) {
            if (steady_clock::now() > until || !frame()) return false;
        }
        return true;
    }
    void frames_for(milliseconds d) {
        const auto until = steady_clock::now() + d;
        while (steady_clock::now() < until) ASSERT_TRUE(frame());
    }
    // Lit (near-white) pixels of a band of the toast, in window units.
    long lit_pixels(const notification_model& t, int dx, int dy, int w, int h) {
        // Offsets are in window units, screen pixels in framebuffer units. With a framebuffer
        // twice as wide as the window the scale is 2, and an offset of 9 is read 18 pixels from
        // the toast's edge.
        const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
        const auto band = test::screen_pixels(window->get_window(), static_cast<int>((t.shown_x + dx) * scale),
                                              static_cast<int>((t.shown_y + dy) * scale), static_cast<int>(w * scale),
                                              static_cast<int>(h * scale));
        // All three channels must exceed 180, so the blue body does not count as text however
        // strong its blue is.
        return std::count_if(band.begin(), band.end(),
                             [](const std::array<int, 3>& p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; });
    }
    // The context and the grabber end with this function; the returned frame has to outlive both.
    kv2::frame depth_frame() {
        const context c;
        const test::camera_stream s = test::find_stream(c, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
        test::frame_grabber grab(s);
        return grab.next();
    }

    std::string dir;
};

TEST_F(process_toasts, an_export_runs_to_completion_and_its_texts_are_drawn) {
    ASSERT_TRUE(frame());
    const std::string path = dir + "/scan.ply";
    auto toast = start_export(list, path, std::make_unique<save_to_ply>(path), depth_frame());
    EXPECT_TRUE(toast->pinned);
    EXPECT_TRUE(toast->show_alongside_pinned);
    EXPECT_EQ(toast->process_state, 1);
    // The text names only the file, not its directory, although the toast was given the full path.
    EXPECT_EQ(toast->body_text(), "Saving 3D view to scan.ply");
    EXPECT_EQ(toast->header_text(), "Export in progress");

    ASSERT_TRUE(frames_until([&] { return toast->process_state == 2; }));
    EXPECT_FALSE(toast->pinned);
    EXPECT_TRUE(toast->completion_effect_visible());
    EXPECT_EQ(toast->header_text(), "Export Completed");
    EXPECT_EQ(toast->body_text(), "Finished saving 3D view  to scan.ply");
    EXPECT_TRUE(fs::file_size(path) > 0);
    EXPECT_TRUE(error_text.empty());

    // Goes well past the 500 ms of the completion effect, so that the pixels counted below belong
    // to the text and not to the effect.
    frames_for(milliseconds(700));
    EXPECT_FALSE(toast->completion_effect_visible());
    // Header and the completion line are drawn in light text on the blue body.
    EXPECT_GT(lit_pixels(*toast, 9, 4, 150, 16), 20);
    EXPECT_GT(lit_pixels(*toast, 40, 35, 250, 16), 40);
}

// A finished export's file name longer than the toast wraps inside it: its
// right margin stays clear of text at each font.
TEST_F(process_toasts, a_long_exported_file_name_stays_inside_its_toast) {
    // One frame serves all three font sizes; the size in the file name keeps the exports apart.
    const kv2::frame depth = depth_frame();
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        ASSERT_NO_FATAL_FAILURE(use_font_size(size));
        const std::string path = dir + "/snap1_5344_3d_20270101_203040_wall3d_" + std::to_string(size) + ".ply";
        auto toast = start_export(list, path, std::make_unique<save_to_ply>(path), depth);
        ASSERT_TRUE(frames_until([&] { return toast->process_state == 2; }));
        frames_for(milliseconds(700));
        test::keep_screenshot(window->get_window(), "export_toast_" + std::to_string(size));
        // The band starts 30 below the top and is height - 60 high, so it ends 30 above the
        // bottom. A toast 120 high is checked from 30 to 90.
        const float body = static_cast<float>(toast->height - 35 - 25);
        // The strip is 6 wide and starts 8 from the right edge, so it leaves out the last 2 units.
        // The base class must be named because the fixture's own lit_pixels hides the one that
        // takes absolute positions.
        EXPECT_EQ(toast_window::lit_pixels(toast->shown_x + toast->width - 8, toast->shown_y + 30, 6, body), 0)
            << "text past the right edge of a toast " << toast->width << " wide";
        // The whole body, the name's end on its last line, is drawn.
        const float line = ImGui::GetTextLineHeight();
        EXPECT_GT(lit_pixels(*toast, 40, toast->height - 50, 250, static_cast<int>(line)), 10);
        EXPECT_LE(toast->shown_y + toast->height, static_cast<float>(window->height()));
        // Dismisses this toast and draws frames for a while, so that it can leave before the next
        // size adds its own.
        toast->dismiss(false);
        frames_for(milliseconds(400));
    }
}

TEST_F(process_toasts, a_failed_export_reports_its_error_and_leaves) {
    ASSERT_TRUE(frame());
    // The subdirectory is not created, so the file cannot be opened for writing and the export has
    // to fail.
    const std::string path = dir + "/missing/scan.ply";
    auto toast = start_export(list, path, std::make_unique<save_to_ply>(path), depth_frame());
    ASSERT_TRUE(frames_until([&] { return toast->process_state == 3; }));
    EXPECT_TRUE(toast->dismissed);
    EXPECT_FALSE(toast->pinned);
    EXPECT_FALSE(toast->completion_effect_visible());
    EXPECT_NE(error_text.find("Failed to write PLY file " + path), std::string::npos) << error_text;
    // The viewer shows the manager's text unchanged, so the message reaches the user just as the
    // job recorded it.
    EXPECT_EQ(error_text, toast->manager->last_error());
    EXPECT_FALSE(fs::exists(path));
}

// A job's flow reaches the UI only through the invoker, which runs the
// action on the UI thread during a frame.
class ui_job : public process_manager {
public:
    ui_job() : process_manager("UI") {}
    // Plain members are enough: the action writes them on the UI thread, which is also the thread
    // that reads them in the test.
    std::thread::id ran_on;
    int seen = 0;

protected:
    void process_flow(std::function<void()>, invoker invoke) override {
        progress = 50;
        invoke([this] {
            ran_on = std::this_thread::get_id();
            seen = 1;
        });
        // The test reads ran_on and seen once done is set, so it relies on invoke not returning
        // before the action has run.
        progress = 100;
        done = true;
    }
};

TEST_F(process_toasts, the_job_changes_the_viewer_through_the_toast_on_the_ui_thread) {
    ASSERT_TRUE(frame());
    auto job = std::make_shared<ui_job>();
    auto toast = std::make_shared<process_notification_model>(job);
    list.add_notification_model(toast);
    job->start(toast_invoker(toast));
    // Frames must be drawn while waiting. A plain sleep here would leave the action waiting for a
    // frame and the job short of done.
    ASSERT_TRUE(frames_until([&] { return job->done.load(); }));
    EXPECT_EQ(job->ran_on, std::this_thread::get_id());
    EXPECT_EQ(job->seen, 1);
}

}  // namespace
}  // namespace kv2

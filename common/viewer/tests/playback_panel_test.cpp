// The playback row of a played-back device's panel, clicked in the window:
// each button changes the playback as its tooltip says.
#include "viewer/core/device_model.h"
#include "viewer/core/recording.h"

#include "gl_context.h"
#include "panel_frame.h"
#include "screen_probe.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui_internal.h>
#include <korvane2/kv2_record_playback.h>
#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kv2 {
namespace {

// Records `frames` depth frames of the simulated camera into `file`.
void record(const context& ctx, const std::string& file, int frames) {
    // ASSERT macros return from the function they stand in, so this helper has to return void. The
    // recorder is a local and is destroyed before the caller opens the file.
    device live = ctx.query_devices()[0];
    recorder rec(live, file, -1);
    sensor s = live.query_sensors()[0];
    stream_profile depth;
    for (const stream_profile& p : s.get_stream_profiles()) {
        video_stream_profile v(p);
        // The width is asked for only once v has proved to be a video profile. The loop does not
        // break, so the last match wins; with no match, depth stays empty and the assertion below
        // fails.
        if (p.stream_type() == KV2_STREAM_DEPTH && p.fps() == 30 && v && v.width() == 640) depth = p;
    }
    ASSERT_TRUE(depth);
    std::mutex m;
    std::condition_variable cv;
    int seen = 0;
    s.open(depth);
    // The callback refers to the locals m, cv and seen, so the sensor must be stopped before this
    // function returns. The lock covers the counter because frames may arrive on another thread.
    s.start([&](frame) {
        std::lock_guard<std::mutex> lock(m);
        ++seen;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The wait also ends after 30 seconds without enough frames, so the count is checked again
        // below. The 150 frames the fixture asks for take about 5 seconds at 30 fps.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen >= frames; });
    }
    s.stop();
    s.close();
    ASSERT_GE(seen, frames);
}

// Every test gets a fresh recording, window and model, and drives them by drawing frames and
// feeding mouse events. The controls are found by pixel position, so a change to the panel's
// layout has to be followed in the offsets here.
class playback_panel : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        error::handle(e);
        // The process id and test name keep the folder apart from those of tests running at the
        // same time.
        dir = std::filesystem::temp_directory_path() /
              ("kv2_playback_panel_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "rec.bag").string();
        record(ctx, file, 150);
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        viewer = std::make_unique<viewer_model>(ctx, false);
        // The raw device handle is owned by the shared_ptr built below, whose deleter is
        // kv2_delete_device.
        kv2_device* d = kv2_context_add_device(ctx.get().get(), file.c_str(), &e);
        error::handle(e);
        // A played-back device starts all of its streams.
        model = std::make_shared<device_model>(device(std::shared_ptr<kv2_device>(d, kv2_delete_device)), error_text,
                                               *viewer, false);
    }
    void TearDown() override {
        // All sensors are told to stop first and only then waited for. The model goes before the
        // viewer it was given a reference to, and the folder goes last because the playback reads
        // its file.
        for (const auto& sub : model->sensor_models)
            if (sub->streaming) sub->stop_streaming(nullptr);
        for (const auto& sub : model->sensor_models) sub->wait_pending_stop();
        model.reset();
        viewer.reset();
        window.reset();
        std::filesystem::remove_all(dir);
    }

    // Returns false once the window has been closed, which the tests turn into a failure with
    // ASSERT_TRUE.
    bool frame() {
        if (!*window) return false;
        test::draw_panel_frame(*window, *model, *viewer, error_text, after_panel);
        return true;
    }
    // Moves the pointer over (x, y), checks that it hovers the item of
    // `label` (inside the ID scope `scope`, when given), and clicks there.
    void click(float x, float y, const std::string& label, const char* scope = nullptr) {
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, x, y);
        // ImGui works out the window under the pointer from the previous layout, so a moved
        // pointer needs more than one frame before an item counts as hovered.
        for (int i = 0; i < 3; ++i) frame();
        ImGuiID hovered = 0, wanted = 0;
        // GetID hashes the label with the ID stack of the current window, so the wanted id has to
        // be computed inside the frame, right after the panel is drawn. The pushed scope must be
        // popped again to keep that stack balanced.
        after_panel = [&] {
            hovered = ImGui::GetCurrentContext()->HoveredId;
            if (scope) ImGui::PushID(scope);
            wanted = ImGui::GetID(label.c_str());
            if (scope) ImGui::PopID();
        };
        frame();
        // The hook refers to locals of this call, so it is cleared before the assertion, which may
        // return early.
        after_panel = nullptr;
        ASSERT_EQ(hovered, wanted) << "the pointer at " << x << ", " << y << " is not over " << label;
        // Press and release go to separate frames, because an ImGui button fires on the release
        // over the item that was pressed.
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; ++i) frame();
    }

    // The row: the panel window's padding and 65-pixel header (with the file
    // line), then the row's own offsets; buttons of 28 with the item spacing.
    static constexpr float row_y = 8 + 65 + 18;
    // Gives the centre of a button: index 0 lies at 10 + 14 = 24, and each further index adds 28
    // plus the spacing. The indices run step back, stop, pause or play, step forward, repeat; the
    // speed box takes the place of index 5.
    static float button_x(int index) { return 10 + index * (28 + ImGui::GetStyle().ItemSpacing.x) + 14; }
    void click_button(int index, const std::string& id) {
        // ImGui draws only what stands before "##" but hashes the whole label, icon included.
        // Clicking button 2 with the pause icon therefore also proves that it shows pause and not
        // play.
        click(button_x(index), row_y + 14, id + model->panel_id);
    }
    // The seek slider, 35 below the row, 300 wide.
    void click_seek_bar(float fraction) {
        // The click lands at half the bar's height. A fraction of 0.5 gives x = 14 + 150 = 164.
        const float y = row_y + 35 + ImGui::GetFrameHeight() / 2;
        click(14 + 300 * fraction, y, "## " + model->panel_id, "seek");
    }

    int status() const {
        kv2_error* e = nullptr;
        const int s = kv2_playback_device_get_current_status(model->device.get().get(), &e);
        error::handle(e);
        return s;
    }
    // The value is in nanoseconds, as the step test shows: one frame at 30 fps is 33333333.
    uint64_t position() const {
        kv2_error* e = nullptr;
        const uint64_t p = kv2_playback_get_position(model->device.get().get(), &e);
        error::handle(e);
        return p;
    }
    uint64_t duration() const {
        kv2_error* e = nullptr;
        const uint64_t d = kv2_playback_get_duration(model->device.get().get(), &e);
        error::handle(e);
        return d;
    }

    // Members are destroyed in reverse order, so the context outlives everything made from it.
    context ctx;
    std::filesystem::path dir;
    std::string file;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error_text;
    // Runs in each drawn frame after the panel while it is set; empty otherwise.
    std::function<void()> after_panel;
};

TEST_F(playback_panel, pause_step_and_play_act_on_the_playback) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING) << error_text;
    click_button(2, u8"\uf04c##Pause Playback ");
    ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PAUSED);
    EXPECT_TRUE(viewer->paused);
    for (const auto& sub : model->sensor_models) EXPECT_TRUE(sub->paused);

    // Steps of one frame at the streams' 30 fps.
    const uint64_t before = position();
    click_button(3, u8"\uf051##Step Forward ");
    // 1000000000 / 30 is cut to 33333333. The exact comparison works because a paused playback
    // does not move by itself.
    EXPECT_EQ(position(), before + 33333333u);
    click_button(0, u8"\uf048##Step Backward ");
    // A step back undoes the step forward exactly, and neither of them resumes the playback.
    EXPECT_EQ(position(), before);
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PAUSED);

    click_button(2, u8"\uf04b##Play ");
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
    EXPECT_FALSE(viewer->paused);
    for (const auto& sub : model->sensor_models) EXPECT_FALSE(sub->paused);
    EXPECT_TRUE(error_text.empty()) << error_text;
}

TEST_F(playback_panel, steps_are_unavailable_while_playing) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
    // A disabled button is not hovered: the click lands on nothing.
    GLFWwindow* w = window->get_window();
    // The mouse is driven by hand here, because click() would fail its check that the named button
    // is hovered.
    glfwSetCursorPos(w, button_x(3), row_y + 14);
    for (int i = 0; i < 3; ++i) frame();
    ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frame();
    ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frame();
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
}

TEST_F(playback_panel, stop_then_play_starts_the_recording_again) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    click_button(1, u8"\uf04d##Stop Playback ");
    ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_STOPPED);
    EXPECT_TRUE(model->playback_repeat);  // restored after the stop
    // Stopped, the seek bar shows 0 and a click on it seeks nothing.
    const int seeks = kv2_test_call_count("kv2_playback_seek");
    click_seek_bar(0.5f);
    EXPECT_EQ(kv2_test_call_count("kv2_playback_seek"), seeks);
    frame();
    EXPECT_EQ(model->playback_progress, 0);
    click_button(2, u8"\uf04b##Play ");
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING) << error_text;
    // After a stop the streams have ended, so Play has to start each sensor again and not merely
    // lift a pause.
    for (const auto& sub : model->sensor_models) EXPECT_TRUE(sub->streaming);
    EXPECT_TRUE(error_text.empty()) << error_text;
}

// A playback that reaches the file's end starts again from its start while
// Repeat is lit, and stays stopped once the user turned Repeat off.
TEST_F(playback_panel, the_end_of_the_file_repeats_only_with_repeat_on) {
    struct repeat_case {
        bool repeat;
        const char* what;
    };
    // Both cases run on the same model. The first leaves the playback running with Repeat on, and
    // the second starts from there.
    for (const repeat_case c : {repeat_case{true, "repeat on"}, repeat_case{false, "repeat off"}}) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
        // The button toggles, so it is clicked only when the state differs from the one wanted.
        if (model->playback_repeat != c.repeat) click_button(4, u8"\uf0e2##Repeat ");
        ASSERT_EQ(model->playback_repeat, c.repeat);
        ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
        // Near the end, then on to it.
        const uint64_t end = duration();
        bool near_end = false, again = false, stopped = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        // With Repeat on, a brief stop at the end does not finish the loop; only a new start does.
        // With Repeat off, the first stop seen is enough. The deadline ends both if nothing
        // happens.
        while (std::chrono::steady_clock::now() < give_up && !again && !(stopped && !c.repeat)) {
            ASSERT_TRUE(frame());
            const int s = status();
            stopped |= s == KV2_PLAYBACK_STATUS_STOPPED;
            if (s == KV2_PLAYBACK_STATUS_PLAYING) {
                const uint64_t at = position();
                // A restart counts only after the end was near; otherwise the first pass through
                // the first half would look like one. In a 5 second recording the position must
                // pass 4 seconds and then be seen below 2.5.
                near_end |= at > end * 8 / 10;
                again |= near_end && at < end / 2;
            }
        }
        EXPECT_TRUE(near_end);
        if (c.repeat) {
            EXPECT_TRUE(again) << "the playback did not start again";
            EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PLAYING);
            for (const auto& sub : model->sensor_models) EXPECT_TRUE(sub->streaming);
        } else {
            EXPECT_TRUE(stopped);
            // Ten more frames give an unwanted restart the chance to show itself.
            for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
            EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_STOPPED);
            click_button(2, u8"\uf04b##Play ");  // started again by the user for the next row
            click_button(4, u8"\uf0e2##Repeat ");
        }
        EXPECT_TRUE(error_text.empty()) << error_text;
    }
}

TEST_F(playback_panel, seek_bar_click_moves_the_position_and_repeat_toggles) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    click_button(2, u8"\uf04c##Pause Playback ");
    ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PAUSED);
    // A click well away from where the bar stands (the same value is no move).
    const float fraction = position() > duration() / 2 ? 0.2f : 0.8f;
    click_seek_bar(fraction);
    EXPECT_EQ(status(), KV2_PLAYBACK_STATUS_PAUSED);
    // The seek went to a whole percent of the duration, near the click.
    const double percent = duration() / 100.0;
    // With a duration of 5000000000 one percent is 50000000, so a position of 4000000000 gives 80.
    // Rounding recovers the whole percent even though the position was cut to an integer.
    const long long chosen = std::llround(position() / percent);
    // The slider's grab takes up part of the bar, so a pixel does not map exactly to its fraction
    // of the width; hence the wide tolerance.
    EXPECT_NEAR(chosen, fraction * 100, 10);
    EXPECT_EQ(position(), static_cast<uint64_t>(chosen * percent));
    EXPECT_NEAR(model->playback_progress, chosen, 1);

    click_button(4, u8"\uf0e2##Repeat ");
    EXPECT_FALSE(model->playback_repeat);
    click_button(4, u8"\uf0e2##Repeat ");
    EXPECT_TRUE(model->playback_repeat);
    EXPECT_TRUE(error_text.empty()) << error_text;
}

TEST_F(playback_panel, speed_combo_sets_the_chosen_speed) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    const int calls = kv2_test_call_count("kv2_playback_device_set_playback_speed");
    // The speed box starts where a sixth button would, and 45 is half of its width of 90. Its
    // label equals the seek bar's, and only the "seek" scope keeps the two ids apart.
    click(10 + 5 * (28 + ImGui::GetStyle().ItemSpacing.x) + 45, row_y + 10, "## " + model->panel_id);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // ImGui places the popup itself, so its position is read from the internal popup stack. Its
    // window is known only once the popup has been drawn, which the frames at the end of click()
    // see to.
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    GLFWwindow* w = window->get_window();
    // Aims at the middle of the fifth entry, index 4: with lines of 20 that is 4 * 20 + 10 = 90
    // below the padding.
    glfwSetCursorPos(w, popup->Pos.x + 20, popup->Pos.y + popup->WindowPadding.y + 4 * line + line / 2);
    for (int i = 0; i < 3; ++i) frame();
    ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frame();
    ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(model->playback_speed_index, 4);
    // Exactly one call: the frames drawn after the choice must not set the speed again.
    EXPECT_EQ(kv2_test_call_count("kv2_playback_device_set_playback_speed"), calls + 1);
    EXPECT_TRUE(error_text.empty()) << error_text;
}

// The row's texts at the fonts a user can have: the speed box shows its
// choice whole left of its arrow, and the duration ends at the seek bar's
// right end, below the bar.
TEST_F(playback_panel, the_speed_and_the_times_are_drawn_whole_at_each_font) {
    // The destructor removes the setting even when an assertion leaves the test early, so later
    // tests keep the default font.
    struct font_reset {
        ~font_reset() { config_file::instance().remove("window.font_size"); }
    } reset;
    // Counts a pixel as text when all three channels are bright, which leaves out the dark
    // background.
    const auto lit = [](const std::array<int, 3>& p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; };
    for (const int size : {12, 16, 20}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        config_file::instance().set_int("window.font_size", size);
        // The new size takes effect through a reload during the next frames; the font check below
        // confirms it.
        window->request_reload();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
        ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(size));
        click_button(2, u8"\uf04c##Pause Playback ");  // still times to look at
        ASSERT_EQ(status(), KV2_PLAYBACK_STATUS_PAUSED);
        glfwSetCursorPos(window->get_window(), 380, window->height() - 20.0);  // no tooltip over the row
        // For comparison, the choice's item and its value alone, unclipped,
        // in the row's text colour.
        const char* const whole[] = {"Speed:   x1", "x1"};
        // The samples go near the window's bottom, 40 apart, clear of the playback row.
        const float sample_y = static_cast<float>(window->height()) - 160;
        after_panel = [&] {
            ImGui::PushFont(window->get_font());
            ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
            for (int i = 0; i < 2; ++i) {
                ImGui::SetCursorScreenPos(ImVec2(20, sample_y + 40 * i));
                ImGui::TextUnformatted(whole[i]);
            }
            ImGui::PopStyleColor();
            ImGui::PopFont();
        };
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
        // No frame is drawn from here until the click on Play, so the samples stay on screen for
        // all the pixel counts.
        after_panel = nullptr;
        test::keep_screenshot(window->get_window(), "playback_row_" + std::to_string(size));
        // Layout is in window units and pixels are read from the framebuffer. On a display with
        // scale 2, x = 10 is read at pixel 20.
        const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
        const auto count = [&](float x, float y, float w, float h) {
            const auto area = test::screen_pixels(window->get_window(), static_cast<int>(x * scale),
                                                  static_cast<int>(y * scale), static_cast<int>(w * scale),
                                                  static_cast<int>(h * scale));
            return std::count_if(area.begin(), area.end(), lit);
        };
        // Frame and line heights follow the current font, so the window's font is pushed while
        // they are read.
        ImGui::PushFont(window->get_font());
        const float frame_height = ImGui::GetFrameHeight(), line = ImGui::GetTextLineHeight();
        const float pad = ImGui::GetStyle().FramePadding.x, spacing = ImGui::GetStyle().ItemSpacing.x;
        ImGui::PopFont();
        // The box's last columns before the arrow, where a cut text ends.
        const float box_x = 10 + 5 * (28 + spacing), arrow_x = box_x + 90 - frame_height;
        // The box holds one of the two whole, not a part of the item.
        const long shown = count(box_x, row_y, arrow_x - box_x, frame_height);
        bool one_whole = false;
        for (int i = 0; i < 2; ++i) {
            // Amounts of lit pixels are compared, not shapes, since smoothed glyph edges vary with
            // position. A sample of 200 allows a difference of 22.
            const long sample = count(20, sample_y + 40 * i, 200, line + 2);
            one_whole |= std::abs(shown - sample) <= sample / 10 + 2;
        }
        EXPECT_TRUE(one_whole) << shown << " lit pixels in the speed box";
        EXPECT_EQ(count(arrow_x - 2, row_y + 2, 2, frame_height - 4), 0)
            << "the speed runs to the box's arrow";
        // The times' line: text left of the bar's end, none beyond it.
        const float bar_y = row_y + 35, times_y = bar_y + std::max(17.f, frame_height + 1);
        // Looks at the right half of the bar's width, x from 164 to 314, where the duration is
        // drawn.
        EXPECT_GT(count(14 + 150, times_y, 150, line), 10) << "no duration";
        EXPECT_EQ(count(14 + 300 + 1, times_y, 70, line), 0) << "the duration runs past the bar";
        EXPECT_EQ(count(14, bar_y + frame_height - 2, 300, 1), 0) << "the times overlap the bar";
        // Playing again puts the pause icon back on button 2, which the next font size looks for.
        click_button(2, u8"\uf04b##Play ");
    }
    EXPECT_TRUE(error_text.empty()) << error_text;
}

TEST(playback_speed, five_entries_and_an_error_beyond_them) {
    const float speeds[] = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(playback_speed(i), speeds[i]);
    // These are the nearest indices outside the valid range of 0 to 4.
    for (int bad : {-1, 5}) {
        try {
            playback_speed(bad);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Speed #" + std::to_string(bad) + " is unhandled");
        }
    }
}

}  // namespace
}  // namespace kv2

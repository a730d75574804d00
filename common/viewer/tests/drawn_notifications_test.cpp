#include "viewer/toasts/notifications_model.h"

#include "gl_context.h"
#include "screen_probe.h"
#include "toast_window.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/ux_window.h"

#include <core/config_file.h>
#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace kv2 {
namespace {

class drawn_notifications : public test::toast_window {};

TEST_F(drawn_notifications, toasts_stack_and_expire) {
    ASSERT_TRUE(frame());  // past the splash
    auto first = list.add_notification({"first", 1, 4});
    auto second = list.add_notification({"second", 1, 4});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
    // At rest after the 250 ms slide: the first at y = 60, the next below it.
    EXPECT_EQ(first->shown_y, 60.f);
    EXPECT_EQ(second->shown_y, 60.f + 4 + first->height + 4);
    EXPECT_EQ(first->shown_x, static_cast<float>(window->width() - first->width - 10));

    // A toast past its lifetime is removed without a slide.
    first->lifetime_start -= 10'000 * 10'000LL;
    ASSERT_TRUE(frame());
    const auto pending = list.pending_notifications();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front(), second);
}

// More toasts than the window has room for: those drawn lie inside the
// window, one below the other, the rest wait; a burst of one kind (a file
// written per capture) is one toast with its count.
TEST_F(drawn_notifications, toasts_stay_inside_the_window_apart_and_a_burst_is_one) {
    ASSERT_TRUE(frame());
    std::vector<std::shared_ptr<notification_model>> jobs;
    const char* const names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                 "india", "juliett", "kilo", "lima", "mike", "november", "oscar", "papa",
                                 "quebec", "romeo", "sierra", "tango"};
    for (const char* name : names) {
        // Pinned toasts of running jobs: never trimmed, drawn beside each other.
        auto toast = notification_model::create({std::string("Job ") + name + " is running", 1, 5});
        toast->pinned = true;
        toast->show_alongside_pinned = true;
        list.add_notification_model(toast);
        jobs.push_back(toast);
    }
    std::shared_ptr<notification_model> files;
    for (int i = 0; i < 25; ++i)
        files = list.add_notification({"Saved run_" + std::to_string(4388 + i) + "_3d_mesh.ply", 1, 4});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());

    const auto pending = list.pending_notifications();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), files), 1);
    EXPECT_EQ(pending.size(), jobs.size() + 1);
    EXPECT_EQ(files->shown_count(), 25);
    EXPECT_EQ(files->text, "Saved run_4412_3d_mesh.ply");

    struct band {
        float top, bottom;
    };
    std::vector<band> drawn;
    for (const auto& t : pending) {
        if (t->shown_x > 100000) continue;  // never drawn: waiting for room
        const float bottom = t->shown_y + t->height + std::min(t->max_stack_layers, t->shown_count()) * t->stack_step;
        EXPECT_GE(t->shown_y, 0.f) << t->text;
        EXPECT_LE(bottom, static_cast<float>(window->height())) << t->text;
        EXPECT_GE(t->shown_x, 0.f) << t->text;
        EXPECT_LE(t->shown_x + t->width, static_cast<float>(window->width())) << t->text;
        drawn.push_back({t->shown_y, bottom});
    }
    EXPECT_GE(drawn.size(), 3u);
    EXPECT_LT(drawn.size(), pending.size()) << "the window is not tall enough for all of them";
    std::sort(drawn.begin(), drawn.end(), [](const band& a, const band& b) { return a.top < b.top; });
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_LE(drawn[i - 1].bottom, drawn[i].top) << "toast " << i;

    // As jobs end, the waiting toasts come into the window.
    for (auto& job : jobs) job->dismiss(true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    ASSERT_EQ(list.pending_notifications().size(), 1u);
}

TEST_F(drawn_notifications, invoke_runs_on_the_ui_thread_within_a_frame) {
    auto toast = list.add_notification({"job", 1, 4});
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id ran_on;
    std::atomic<bool> done{false};
    std::string failure;
    std::thread job([&] {
        toast->invoke([&] { ran_on = std::this_thread::get_id(); });
        try {
            toast->invoke([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) ASSERT_TRUE(frame());
    job.join();
    EXPECT_EQ(ran_on, ui);
    EXPECT_EQ(failure, "no");  // the action's own failure reaches the job
}

TEST_F(drawn_notifications, a_dismissed_pinned_toast_leaves_at_once) {
    auto pinned = list.add_notification({"pinned", 1, 7});
    auto plain = list.add_notification({"plain", 1, 4});
    ASSERT_TRUE(frame());
    pinned->dismiss(true);
    plain->dismiss(false);
    ASSERT_TRUE(frame());
    auto pending = list.pending_notifications();
    ASSERT_EQ(pending.size(), 1u);  // the plain one is still sliding out
    EXPECT_EQ(pending.front(), plain);
    EXPECT_FALSE(pinned->dismissed);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
    EXPECT_TRUE(list.pending_notifications().empty());
}

// A toast's message is drawn in its text box: white text on the grey body,
// every wrapped line of it, without a click.
TEST_F(drawn_notifications, the_message_of_a_toast_is_drawn_in_its_text_area) {
    ASSERT_TRUE(frame());
    struct row {
        const char* text;
        int lines;  // at least, once wrapped
    } const rows[] = {
        {"Depth stream started", 1},
        {"The camera restarted after a firmware exception; its streams were started again with the "
         "previous selection",
         2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        auto toast = list.add_notification({r.text, 1, 4});
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());  // presents the last drawn frame

        const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
        const int line = static_cast<int>(ImGui::GetTextLineHeight());
        const int left = static_cast<int>((toast->shown_x + 5) * scale);
        const int top = static_cast<int>((toast->shown_y + 5) * scale);
        const int width = static_cast<int>((toast->width - 10) * scale);
        const std::string shown = toast->shown_title();
        const int lines = static_cast<int>(std::count(shown.begin(), shown.end(), '\n')) + 1;
        EXPECT_GE(lines, r.lines);
        // Each line's band of the text area holds lit text pixels.
        for (int l = 0; l < lines; ++l) {
            const auto band = test::screen_pixels(window->get_window(), left,
                                                  top + static_cast<int>(l * line * scale), width,
                                                  static_cast<int>(line * scale) + 4);
            const auto lit = std::count_if(band.begin(), band.end(), [](const std::array<int, 3>& p) {
                return p[0] > 200 && p[1] > 200 && p[2] > 200;
            });
            EXPECT_GT(lit, 40) << "line " << l << " of a toast " << toast->height << " px high";
        }
        toast->dismiss(false);
        const auto gone = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < gone) ASSERT_TRUE(frame());
    }
}

// A path or a file name wider than the toast has no space to wrap at: it is
// broken inside the name over more lines, none of it lost and none of it
// cut at the text box's right edge, at the fonts a user can choose.
TEST_F(drawn_notifications, a_file_name_wider_than_its_toast_is_drawn_whole_inside_it) {
    // What the settings store says of a broken settings file, as the viewer shows it.
    const test_support::scratch_folder home("broken-settings");
    std::ofstream(home.file("korvane-config.json")) << "{\n  \"window.font_size\": \"20\",\n}";
    const std::string settings_problem = config_file(home.file("korvane-config.json")).load_problem();
    ASSERT_FALSE(settings_problem.empty());
    struct row {
        std::string text;
        int severity;
    } const texts[] = {
        {"Finished saving 3D view  to snap1_5344_3d_20270101_203040_wall3d.ply", 1},
        {"Saved recording to:\n/tmp/flatscope-user/Documents/recordings/20270101_203040_811200071.bag", 1},
        {settings_problem, 2},
    };
    const auto without_spaces = [](std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
        return s;
    };
    for (const int size : {12, 16, 20}) {
        ASSERT_NO_FATAL_FAILURE(use_font_size(size));
        for (const row& r : texts) {
            const std::string& text = r.text;
            SCOPED_TRACE("font size " + std::to_string(size) + ": " + text);
            auto toast = list.add_notification({text, r.severity, 4});
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
            while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
            ASSERT_TRUE(frame());
            test::keep_screenshot(window->get_window(), "file_name_toast_" + std::to_string(size));

            const std::string shown = toast->shown_title();
            EXPECT_EQ(without_spaces(shown), without_spaces(text)) << shown;
            const float line = ImGui::GetTextLineHeight();
            const float top = toast->shown_y + notification_model::text_margin_top;
            const float box_height = static_cast<float>(toast->height - notification_model::text_margin_top -
                                                        notification_model::button_row_height());
            const float box_right = toast->shown_x + 5 + static_cast<float>(toast->text_box_width());
            EXPECT_LE(toast->shown_y + toast->height, static_cast<float>(window->height()));
            // Wrapped text keeps the scrollbar's room free; cut text runs into it.
            const float strip = ImGui::GetStyle().ScrollbarSize - 2;
            EXPECT_EQ(lit_pixels(box_right - strip - 1, top, strip, box_height), 0)
                << "text cut at the right edge of a box " << toast->text_box_width() << " wide";
            // The last line, the end of the name, is drawn.
            const int lines = static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
            EXPECT_GT(lit_pixels(toast->shown_x + 5, top + lines * line, static_cast<float>(toast->text_box_width()),
                                 line + 4),
                      10);
            toast->dismiss(false);
            const auto gone = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            while (std::chrono::steady_clock::now() < gone) ASSERT_TRUE(frame());
        }
    }
}

// A tooltip or a popup laid over a toast hides the toast beneath it: inside
// its box no letter or shade of the toast shows through, at every font.
TEST_F(drawn_notifications, tooltips_and_popups_hide_the_toast_beneath_them) {
    const char* const text =
        "Saved recording to:\n/tmp/flatscope-user/Documents/recordings/20270101_203040_811200071.bag";
    struct row {
        const char* what;
        std::function<void(ImVec2, ImVec2)> draw;  // an empty box at a place and size
    } const rows[] = {
        {"a tooltip",
         [](ImVec2 at, ImVec2 size) {
             ImGui::SetNextWindowPos(at);
             ImGui::SetNextWindowSize(size);
             show_tooltip(" ");
         }},
        {"a popup",
         [](ImVec2 at, ImVec2 size) {
             if (!ImGui::IsPopupOpen("over the toast")) ImGui::OpenPopup("over the toast");
             ImGui::SetNextWindowPos(at);
             ImGui::SetNextWindowSize(size);
             if (ImGui::BeginPopup("over the toast")) ImGui::EndPopup();
         }},
    };
    for (const int size : {12, 16, 20}) {
        ASSERT_NO_FATAL_FAILURE(use_font_size(size));
        auto toast = list.add_notification({text, 1, 4});
        toast->pinned = true;
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < settle) ASSERT_TRUE(frame());
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + " at font size " + std::to_string(size));
            const ImVec2 at(toast->shown_x + 5, toast->shown_y + 5);
            const ImVec2 box(static_cast<float>(toast->width - 20), 3 * ImGui::GetTextLineHeight());
            over_toasts = [&] { r.draw(at, box); };
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
            test::keep_screenshot(window->get_window(), "over_toast_" + std::to_string(size));
            const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
            const int inset = 4;
            const auto inside = test::screen_pixels(
                window->get_window(), static_cast<int>(at.x * scale) + inset, static_cast<int>(at.y * scale) + inset,
                static_cast<int>(box.x * scale) - 2 * inset, static_cast<int>(box.y * scale) - 2 * inset);
            ASSERT_FALSE(inside.empty());
            int spread = 0;
            for (const auto& p : inside)
                for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(p[c] - inside.front()[c]));
            EXPECT_LE(spread, 2) << "the toast shows through the box";
            over_toasts = nullptr;
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(frame());
        }
        toast->pinned = false;
        toast->dismiss(false);
        const auto gone = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < gone) ASSERT_TRUE(frame());
    }
}

}  // namespace
}  // namespace kv2

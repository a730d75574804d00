// The toolbar, its menu and the settings window inside the application
// window, driven through ImGui's GLFW input and read back from the screen.
#include "viewer/app/settings_window.h"
#include "viewer/app/viewer_model.h"
#include "viewer/shell/ux_window.h"

#include "app_window.h"
#include "screen_probe.h"
#include "settings_sandbox.h"

#include <backends/imgui_impl_glfw.h>
#include <core/config_file.h>
#include <core/os_helpers.h>
#include <os/atomic_file.h>
#include <viewer/shell/panel_widgets.h>

#include <imgui_internal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kv2 {
namespace {

using colour = std::array<int, 3>;

bool near(const colour& a, const colour& b, int tolerance = 12) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

const colour background{62, 77, 89};
const colour normal_text{195, 213, 229};
const colour highlighted{0, 174, 239};

std::string file_text() {
    std::string text;
    os::read_file(test::settings_file(), text);
    return text;
}

class toolbar_window : public ::testing::Test {
protected:
    void SetUp() override {
        window = test::open_app_window(ctx);
        ASSERT_TRUE(window);
        viewer = std::make_unique<viewer_model>(ctx, false);
        viewer->is_3d_view = true;
    }
    void TearDown() override {
        viewer.reset();
        window.reset();
        config_file::instance() = saved_;
    }
    bool step() { return static_cast<bool>(*window); }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(step());
            const rect view{viewer->panel_width, viewer->panel_y, window->width() - viewer->panel_width,
                            window->height() - viewer->panel_y};
            viewer->show_toolbar_and_settings(*window, view, {});
        }
    }
    // Presses and releases the left button at (x, y), window coordinates.
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        glfwSetCursorPos(w, x, y);
        ImGui_ImplGlfw_CursorEnterCallback(w, GLFW_TRUE);
        run_frames(2);  // hover first
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        run_frames(1);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        run_frames(3);
    }
    // Slot k of the toolbar (1 = rightmost), as a screen rectangle.
    rect slot(int k) const {
        const float b = viewer->panel_y;
        return {static_cast<float>(window->width()) - k * b, 0, b, b};
    }
    float scale() const { return static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width()); }
    // Pixels of a rectangle near the given colour.
    long count(const rect& r, const colour& c) {
        const float s = scale();
        const auto area = test::screen_pixels(window->get_window(), static_cast<int>(r.x * s), static_cast<int>(r.y * s),
                                              static_cast<int>(r.w * s), static_cast<int>(r.h * s));
        return std::count_if(area.begin(), area.end(), [&](const colour& p) { return near(p, c); });
    }
    void click_in(const rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); }

    // Opens the menu and picks its n-th entry (0-based, the separator
    // before the last taken into account).
    void choose_menu_entry(int n) {
        click_in(slot(1));
        ImGui::PushFont(window->get_font());
        const float line = ImGui::GetTextLineHeightWithSpacing();
        ImGui::PopFont();
        const float y = viewer->panel_y + 5 + line * (n + 0.5f) + (n == 3 ? 8 : 0);
        click(static_cast<float>(window->width()) - 100, y);
    }
    // The footer buttons of the settings window: 0 OK, 1 Apply, 2 Cancel.
    void click_footer(int n) {
        const float w = static_cast<float>(window->width()), h = static_cast<float>(window->height());
        const float left = 0.2f * w + 0.3f * w - 190;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        click(left + n * (120 + spacing) + 60, 0.2f * h + 0.6f * h - 30 + 8);
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    const config_file saved_{config_file::instance()};
};

TEST_F(toolbar_window, draws_three_buttons_and_switches_the_view) {
    run_frames(4);
    const float b = viewer->panel_y;
    // The strip left of the buttons is the bare toolbar.
    EXPECT_GT(count({viewer->panel_width + 5, 5, 100, b - 10}, background), 100 * (b - 10) * 0.9);
    // 3D highlighted, 2D and the menu glyph in the normal colour.
    EXPECT_GT(count(slot(2), highlighted), 10);
    EXPECT_EQ(count(slot(2), normal_text), 0);
    EXPECT_GT(count(slot(3), normal_text), 10);
    EXPECT_GT(count(slot(1), normal_text), 10);
    // Nothing left of slot 3 in windowed mode.
    EXPECT_EQ(count(slot(4), normal_text), 0);

    click_in(slot(3));
    EXPECT_FALSE(viewer->is_3d_view);
    EXPECT_FALSE(config_file(test::settings_file()).get_or_default("viewer_model.is_3d_view", true));
    EXPECT_GT(count(slot(3), highlighted), 10);
    EXPECT_EQ(count(slot(2), highlighted), 0);

    click_in(slot(2));
    EXPECT_TRUE(viewer->is_3d_view);
    EXPECT_TRUE(config_file(test::settings_file()).get_or_default("viewer_model.is_3d_view", false));
}

TEST_F(toolbar_window, settings_cancel_keeps_the_file_and_apply_writes_it) {
    config_file::instance().set_int("window.font_size", 16);
    viewer->measurement.enable();
    const std::string before = file_text();

    choose_menu_entry(2);  // Settings
    ASSERT_TRUE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
    EXPECT_FALSE(viewer->measurement.is_enabled());
    const std::string opened = file_text();
    pending_settings_editor().pending.set_int("window.font_size", 19);
    click_footer(2);  // Cancel
    EXPECT_FALSE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(file_text(), opened);
    EXPECT_NE(opened, before);  // only the measuring switch, written on opening

    choose_menu_entry(2);
    // Reopened: the edit of the cancelled session is gone.
    EXPECT_EQ(pending_settings_editor().pending.get_int("window.font_size", 0), 16);
    pending_settings_editor().pending.set("viewer_model.metric_system", false);
    click_footer(1);  // Apply
    EXPECT_TRUE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
    EXPECT_FALSE(config_file(test::settings_file()).get_or_default("viewer_model.metric_system", true));
    EXPECT_FALSE(viewer->metric_system);
    click_footer(0);  // OK closes
    EXPECT_FALSE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(toolbar_window, about_opens_from_the_menu_shows_its_links_and_ok_closes_it) {
    choose_menu_entry(3);
    EXPECT_TRUE(ImGui::IsPopupOpen("About", ImGuiPopupFlags_AnyPopupId));
    const float w = static_cast<float>(window->get_font_size() * 6 + 590);
    const float h = static_cast<float>(window->get_font_size() + 300);
    const rect about{(window->width() - w) / 2, (window->height() - h) / 2, w, h};
    // The text lines below the logo, and the three links among them.
    const rect text{about.x + 15, about.y + 15 + 100, w - 30, h - 150};
    EXPECT_GT(count(text, normal_text) + count(text, {255, 255, 255}), 150);
    EXPECT_GT(count(text, highlighted), 150);
    click(about.x + w / 2, about.y + h - 30 + 8);  // OK
    EXPECT_FALSE(ImGui::IsPopupOpen("About", ImGuiPopupFlags_AnyPopupId));
}

// Each tab of the settings window at the fonts a user can have: nothing in
// it reaches past its body's right edge, where the scrollbar stands.
TEST_F(toolbar_window, every_settings_tab_fits_inside_its_body_at_each_font) {
    const char* const tabs[] = {"Playback & Record", "Performance", "General", "Updates"};
    for (const int size : {12, 16, 20}) {
        config_file::instance().set_int("window.font_size", size);
        window->request_reload();
        ASSERT_NO_FATAL_FAILURE(run_frames(3));
        ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(size));
        choose_menu_entry(2);  // Settings
        ASSERT_TRUE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
        const ImGuiWindow* settings = ImGui::FindWindowByName("Settings");
        ASSERT_TRUE(settings);
        for (int tab = 0; tab < 4; ++tab) {
            SCOPED_TRACE(std::string(tabs[tab]) + " at font size " + std::to_string(size));
            pending_settings_editor().current_tab = tab;
            ASSERT_NO_FATAL_FAILURE(run_frames(3));
            test::keep_screenshot(window->get_window(), "settings_" + std::to_string(tab) + "_" + std::to_string(size));
            const ImGuiWindow* body = nullptr;
            for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (w->ParentWindow == settings && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active) body = w;
            ASSERT_TRUE(body) << "no tab body";
            EXPECT_LE(body->ContentRegionRect.Min.x + body->ContentSize.x, body->InnerClipRect.Max.x)
                << "content " << body->ContentSize.x << " px wide in a body " << body->InnerClipRect.GetWidth();
        }
        click_footer(2);  // Cancel
        ASSERT_FALSE(ImGui::IsPopupOpen("Settings", ImGuiPopupFlags_AnyPopupId));
    }
}

// The web entries on a machine whose URL opener fails (no browser): the
// window says that the page could not be opened and holds the address the
// opener was given, ready to copy; the frames go on with ImGui's stacks in
// balance, and OK puts the notice away.
TEST_F(toolbar_window, a_web_entry_whose_page_cannot_be_opened_offers_its_address) {
    char dir[] = "/tmp/toolbar-opener-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string opener = std::string(dir) + "/opener", asked = std::string(dir) + "/asked";
    ASSERT_TRUE(os::write_file_atomic(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + asked + "'\nexit 3\n"));
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    const std::string previous = set_url_opener(opener);
    struct entry {
        const char* name;
        int index;
        const char* page;  // the address's start
    };
    for (const entry& e : {entry{"Report Issue", 0, "https://source.korvane.example/korvane/flatscope/issues/new?body="},
                           entry{"KV Store", 1, "https://"}}) {
        SCOPED_TRACE(e.name);
        std::remove(asked.c_str());
        ASSERT_NO_THROW(choose_menu_entry(e.index));
        std::string given;
        ASSERT_TRUE(os::read_file(asked, given)) << "the opener was not run";
        EXPECT_EQ(given.rfind(e.page, 0), 0u) << given;
        EXPECT_EQ(unopened_page(), given);
        EXPECT_TRUE(ImGui::IsPopupOpen("Page not opened", ImGuiPopupFlags_AnyPopupId));
        const ImGuiWindow* notice = ImGui::FindWindowByName("Page not opened");
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->Active);
        ASSERT_NO_FATAL_FAILURE(run_frames(3));
        EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0);
        // The address is drawn whole: its lines end left of the field's
        // scrollbar room, and the field's last line holds its end.
        const ImGuiWindow* field = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->ParentWindow == notice && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active) field = w;
        ASSERT_TRUE(field) << "no address field";
        const float strip = ImGui::GetStyle().ScrollbarSize;
        EXPECT_EQ(count({field->Pos.x + field->Size.x - strip, field->Pos.y, strip - 2, field->Size.y}, normal_text), 0)
            << "the address runs to the field's right edge";
        EXPECT_GT(count({field->Pos.x, field->Pos.y + field->Size.y - ImGui::GetTextLineHeight() - 6, field->Size.x,
                         ImGui::GetTextLineHeight()},
                        normal_text),
                  10)
            << "no text on the field's last line";
        // OK is the second button of the bottom row, after "Copy".
        const float font = static_cast<float>(window->get_font_size());
        click(notice->Pos.x + 10 + font * 5 + ImGui::GetStyle().ItemSpacing.x + font * 2.5f,
              notice->Pos.y + notice->Size.y - 10 - ImGui::GetFrameHeight() / 2);
        EXPECT_FALSE(ImGui::IsPopupOpen("Page not opened", ImGuiPopupFlags_AnyPopupId));
        EXPECT_TRUE(unopened_page().empty());
    }
    set_url_opener(previous);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv2

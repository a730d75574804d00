#include "viewer/device_model.h"

#include "gl_context.h"
#include "panel_frame.h"
#include "viewer/ux_window.h"
#include "viewer/viewer_model.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui_internal.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

namespace kv2 {
namespace {

class device_panel : public ::testing::Test {
protected:
    void SetUp() override {
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        viewer = std::make_unique<viewer_model>(ctx, false);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, *viewer, allow_remove);
    }
    // Moves the pointer to (x, y) of the window and presses and releases
    // the left button over the next window frames.
    void click(float x, float y) {
        size_t deferred = 0;
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, x, y);
        for (int i = 0; i < 3; ++i) frame(deferred);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame(deferred);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; ++i) frame(deferred);
    }
    // Whether the device menu popup is open, asked inside the panel window.
    bool menu_open() {
        bool open = false;
        size_t deferred = 0;
        after_panel = [&] { open = ImGui::IsPopupOpen(("device_menu" + model->panel_id).c_str()); };
        frame(deferred);
        after_panel = nullptr;
        return open;
    }
    std::function<void()> after_panel;
    void TearDown() override {
        model.reset();
        viewer.reset();
        window.reset();
    }
    // One window frame with the panel and then its deferred controls drawn.
    bool frame(size_t& deferred) {
        if (!*window) return false;
        deferred = test::draw_panel_frame(*window, *model, *viewer, error, after_panel);
        return true;
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error;
    bool allow_remove = false;
};

TEST_F(device_panel, queues_one_switch_per_sensor_and_with_depth_only_just_the_open_chain_button) {
    size_t deferred = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(deferred));
    EXPECT_EQ(deferred, model->sensor_models.size());
    model->show_depth_only = true;
    model->show_stream_selection = false;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(deferred));
    // The depth section starts open: its post-processing chain button is
    // queued (the tree itself stays closed), no on/off switch.
    ASSERT_FALSE(model->sensor_models.front()->filter_models.empty());
    EXPECT_EQ(deferred, 1u);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(device_panel, walks_the_options_one_per_frame) {
    size_t deferred = 0;
    auto depth = model->sensor_models.front();
    ASSERT_GT(depth->option_ids.size(), 12u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(deferred));
    // Each frame re-reads the next option, or starts over at the first when
    // an option changed meanwhile.
    int steps = 0;
    for (int i = 0; i < 10; ++i) {
        const int before = depth->next_option_index;
        ASSERT_TRUE(frame(deferred));
        const int after = depth->next_option_index;
        if (after == before + 1) ++steps;
        else EXPECT_LE(after, 1) << before;
    }
    EXPECT_GE(steps, 5);
}

// The same panel with the device-changing menu entries.
class device_menu_panel : public device_panel {
protected:
    void SetUp() override {
        allow_remove = true;
        device_panel::SetUp();
    }
    // Row of the menu buttons: the panel window's padding, the 50-pixel
    // header and the row's own offset of 10.
    static constexpr float row_y = 8 + 50 + 10 + 12;
    static float button_x(int index) { return 3 + index * (78 + 8) + 39; }
    // Clicks the first entry of the open menu popup.
    void click_first_entry() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        click(popup->Pos.x + 20, popup->Pos.y + 5 + ImGui::GetTextLineHeight() / 2 + 2);
    }
};

TEST_F(device_menu_panel, the_details_button_shows_the_rows_and_the_menu_opens_its_popup) {
    size_t deferred = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(deferred));
    EXPECT_FALSE(model->show_device_details);
    click(button_x(2), row_y);
    EXPECT_TRUE(model->show_device_details);
    click(button_x(2), row_y);
    EXPECT_FALSE(model->show_device_details);

    EXPECT_FALSE(menu_open());
    click(button_x(3), row_y);
    EXPECT_TRUE(menu_open());
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(device_menu_panel, the_advanced_mode_entry_answers_only_while_no_sensor_streams) {
    auto depth = model->sensor_models.front();
    model->toggle_stream(depth, *viewer, error);
    ASSERT_TRUE(depth->streaming) << error;
    click(button_x(3), row_y);
    ASSERT_TRUE(menu_open());
    click_first_entry();
    EXPECT_FALSE(model->confirm_advanced_mode) << "a disabled entry acted";

    model->toggle_stream(depth, *viewer, error);
    depth->wait_pending_stop();
    if (!menu_open()) click(button_x(3), row_y);
    ASSERT_TRUE(menu_open());
    click_first_entry();
    EXPECT_TRUE(model->confirm_advanced_mode);
}

}  // namespace
}  // namespace kv2

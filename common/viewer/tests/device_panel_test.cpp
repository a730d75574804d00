#include "viewer/core/device_model.h"

#include "gl_context.h"
#include "local_https_server.h"
#include "panel_frame.h"
#include "settings_sandbox.h"
#include "viewer/app/viewer_model.h"
#include "viewer/flows/updates_model.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/fixed_toasts.h"

#include <backends/imgui_impl_glfw.h>
#include <core/config_file.h>
#include <imgui_internal.h>
#include <korvane2/kv2_test_hooks.h>
#include <sw_update/http_downloader.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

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
        const std::function<void()> saved = after_panel;
        after_panel = [&] {
            if (saved) saved();
            open = ImGui::IsPopupOpen(("device_menu" + model->panel_id).c_str());
        };
        frame(deferred);
        after_panel = saved;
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
    // Clicks an entry of the open menu popup, counted from the top.
    void click_entry(size_t index) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        click(popup->Pos.x + 20, popup->Pos.y + 5 + static_cast<float>(index) * row + ImGui::GetTextLineHeight() / 2 + 2);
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
    click_entry(0);
    EXPECT_FALSE(model->confirm_advanced_mode) << "a disabled entry acted";

    model->toggle_stream(depth, *viewer, error);
    depth->wait_pending_stop();
    if (!menu_open()) click(button_x(3), row_y);
    ASSERT_TRUE(menu_open());
    click_entry(0);
    EXPECT_TRUE(model->confirm_advanced_mode);
}

// The panel as flatscope builds it (no device-changing entries) with a
// versions database on a local HTTPS server: "Check For Updates" runs the
// manual check and the updates window opens with the camera's offer.
class device_update_check : public device_menu_panel {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"devices": [{"serial": "95", "firmware": "5.16.0.1"}]})", &e);
        error::handle(e);
        saved_ = config_file::instance();
        http::set_ca_file(server.certificate());
        device_panel::SetUp();
        after_panel = [this] { viewer->updates->draw(viewer->notifications, *window, error); };
    }
    void TearDown() override {
        device_panel::TearDown();
        http::set_ca_file("");
        config_file::instance() = saved_;
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    bool updates_window_shown() const {
        ImGuiWindow* w = ImGui::FindWindowByName("Updates Window");
        return w && w->WasActive;
    }
    test::local_https_server server;
    config_file saved_;
};

TEST_F(device_update_check, opens_the_updates_window_with_the_offer) {
    using json = nlohmann::json;
    const json row = {{"device_name", "*"}, {"component", "FIRMWARE"}, {"policy_type", "ESSENTIAL"},
                      {"version", "5.17.0"}, {"platform", "*"}, {"link", server.url("/files/fw.bin")},
                      {"release_notes_link", ""}, {"description", "Essential fixes"}};
    server.put_file("db.json", json({{"versions", {row}}}).dump());
    config_file::instance().set("update.sw_update_url", server.url("/files/db.json"));
    // An earlier software alert goes; an earlier status toast stays.
    auto alert = std::make_shared<sw_recommended_update_alert_model>("2.58.10.0", "2.59.0", "https://dl.example/sdk");
    auto status = std::make_shared<sw_update_up_to_date_model>();
    model->related_notifications = {alert, status};

    size_t deferred = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(deferred));
    EXPECT_FALSE(updates_window_shown());
    click(button_x(3), row_y);
    ASSERT_TRUE(menu_open());
    const auto entries = model->device_menu_entries(*viewer, error);
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [](const device_menu_entry& x) { return x.label == "Check For Updates"; });
    ASSERT_NE(it, entries.end());
    click_entry(static_cast<size_t>(it - entries.begin()));
    EXPECT_TRUE(alert->dismissed);
    EXPECT_FALSE(status->dismissed);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!updates_window_shown() && std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame(deferred));
    ASSERT_TRUE(updates_window_shown()) << error;
    const auto offers = viewer->updates->pending_profiles();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].owner_model, model.get());
    sw_update::update_description d;
    ASSERT_TRUE(offers[0].profile.get_fw_update(sw_update::ESSENTIAL, d));
    EXPECT_EQ(d.ver.to_string(), "5.17.0");
    EXPECT_FALSE(viewer->updates->close_allowed());  // essential: Close waits for install or waiver
}

}  // namespace
}  // namespace kv2

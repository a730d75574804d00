// "Check For Updates" in the device menu of a panel built as flatscope
// builds it (no device-changing entries), clicked through ImGui's GLFW
// input: the manual check reads the versions database from a local HTTPS
// server and the updates window opens with the camera's offer.
#include "viewer/device_model.h"

#include "viewer/fixed_toasts.h"
#include "viewer/updates_model.h"
#include "viewer/ux_window.h"
#include "viewer/viewer_model.h"

#include "gl_context.h"
#include "local_https_server.h"
#include "settings_sandbox.h"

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

using json = nlohmann::json;

// Fixture that stands up a simulated camera, a local server and a real window. The context is
// built with the fixture, before SetUp describes the camera, so the device list is asked for only
// after that reset.
class device_update_menu : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"devices": [{"serial": "95", "firmware": "5.16.0.1"}]})", &e);
        error::handle(e);
        // A full copy of the process-wide settings, taken before the test points the update URL at
        // its own server; TearDown assigns it back.
        saved_ = config_file::instance();
        http::set_ca_file(server.certificate());
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        viewer = std::make_unique<viewer_model>(ctx, false);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, *viewer, false);
    }
    // The model was built on the viewer and goes first; the window outlives both. The simulation
    // is reset only once the model and its device are released.
    void TearDown() override {
        model.reset();
        viewer.reset();
        window.reset();
        http::set_ca_file("");
        config_file::instance() = saved_;
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    // One window frame: the panel, its deferred controls and the updates
    // window, as the viewer draws them.
    bool frame() {
        // Nothing else in this method starts a new ImGui frame, so the window test has to come
        // before the first ImGui call and run once per frame.
        if (!*window) return false;
        // Pinned to the corner because the clicks use fixed window coordinates.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, static_cast<float>(window->height())));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        std::vector<std::function<void()>> draw_later;
        device_model* to_remove = nullptr;
        // The 50 is the header height that click_menu_entry adds to its y. The callback runs each
        // load at once instead of postponing it.
        model->draw_controls(350, 50, *window, error, to_remove, *viewer, 390, draw_later, true,
                             [](std::function<void()> load) { load(); }, true);
        // Run before End so that the queued controls still draw into the panel window.
        for (auto& action : draw_later) action();
        ImGui::End();
        viewer->updates->draw(viewer->notifications, *window, error);
        return true;
    }
    // The frames before the press let ImGui register the new cursor position. Press and release
    // fall in different frames so that both states are seen, and the last frames let the click
    // take effect.
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, x, y);
        for (int i = 0; i < 3; ++i) frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; ++i) frame();
    }
    // Opens the device menu (the fourth button of the row under the
    // 50-pixel header) and clicks the entry of that label.
    void click_menu_entry(const std::string& label) {
        // Buttons are 78 wide with a gap of 8, so the centre of index 3 is x = 3 + 258 + 39 = 300,
        // and y is 80.
        click(3 + 3 * (78 + 8) + 39, 8 + 50 + 10 + 12);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty()) << "the menu did not open";
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        // The row is looked up in the model's own entry list, so a reordered menu needs no change
        // here as long as each entry takes one text row.
        const auto entries = model->device_menu_entries(*viewer, error);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const device_menu_entry& e) { return e.label == label; });
        ASSERT_NE(it, entries.end()) << label;
        const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        const float index = static_cast<float>(it - entries.begin());
        click(popup->Pos.x + 20, popup->Pos.y + 5 + index * row + ImGui::GetTextLineHeight() / 2);
    }
    bool updates_window_shown() const {
        ImGuiWindow* w = ImGui::FindWindowByName("Updates Window");
        // ImGui copies Active to WasActive when a frame starts, so a newly drawn window is
        // reported one frame late. The lookup gives null until the window has first been created.
        return w && w->WasActive;
    }

    test::local_https_server server;
    config_file saved_;
    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error;
};

TEST_F(device_update_menu, check_for_updates_opens_the_updates_window_with_the_offer) {
    const json row = {{"device_name", "*"}, {"component", "FIRMWARE"}, {"policy_type", "ESSENTIAL"},
                      {"version", "5.17.0"}, {"platform", "*"}, {"link", server.url("/files/fw.bin")},
                      {"release_notes_link", ""}, {"description", "Essential fixes"}};
    server.put_file("db.json", json({{"versions", {row}}}).dump());
    // Has to be set before the click, as the check takes the database address from the settings.
    config_file::instance().set("update.sw_update_url", server.url("/files/db.json"));
    // An earlier software alert goes; an earlier status toast stays.
    auto alert = std::make_shared<sw_recommended_update_alert_model>("2.58.10.0", "2.59.0", "https://dl.example/sdk");
    auto status = std::make_shared<sw_update_up_to_date_model>();
    model->related_notifications = {alert, status};

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_FALSE(updates_window_shown());
    click_menu_entry("Check For Updates");
    // Tested ahead of the wait loop: the old alert must be gone by the time the click's frames are
    // over.
    EXPECT_TRUE(alert->dismissed);
    EXPECT_FALSE(status->dismissed);

    // The window can only appear while frames are drawn, so the wait keeps drawing, for at most 60
    // seconds; the assertion after it tells success from timeout.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!updates_window_shown() && std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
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

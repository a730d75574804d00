// The frame-metadata warning's buttons, pressed through ImGui's GLFW input:
// Enable has the metadata helper write the camera's values (through the
// elevated copy) and lets the toast slide out; Dismiss only drops it.
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/metadata_helper.h"

#include "metadata_registry.h"
#include "toast_window.h"

#include <backends/imgui_impl_glfw.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace kv2 {
namespace {

using json = nlohmann::json;

class metadata_toast : public test::toast_window {
protected:
    void SetUp() override {
        test::toast_window::SetUp();
        const json cam = {{"serial", "41"}, {"product_line", "Arvo"}, {"product_id", "0b3a"}, {"sensors", {"depth"}},
                          {"interface_path", test::metadata_registry::path_template("0b3a", "41ff")}};
        ::setenv("KORVANE_SIM", json({{"devices", {cam}}}).dump().c_str(), 1);
        registry.add_interface(depth);
    }
    void TearDown() override {
        ::unsetenv("KORVANE_SIM");
        test::toast_window::TearDown();
    }
    // Queues a warning and draws until it has slid in.
    std::shared_ptr<metadata_warning_model> shown_warning() {
        auto toast = std::make_shared<metadata_warning_model>();
        list.add_notification_model(toast);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        float last = -1;
        int still = 0;
        while (still < 5 && std::chrono::steady_clock::now() < until) {
            EXPECT_TRUE(frame());
            still = toast->shown_x == last && !toast->sliding ? still + 1 : 0;
            last = toast->shown_x;
        }
        EXPECT_LT(toast->shown_x, static_cast<float>(window->width()));
        return toast;
    }
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, x, y);
        ImGui_ImplGlfw_CursorEnterCallback(w, GLFW_TRUE);
        for (int i = 0; i < 3; ++i) frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        for (int i = 0; i < 3; ++i) frame();
    }
    bool enabled() const { return windows_metadata_helper::instance().is_enabled(test::metadata_registry::path(depth)); }

    test::metadata_registry registry;
    const test::usb_interface depth{"0b3a", "00", "41ff"};
};

TEST_F(metadata_toast, enable_writes_the_values_and_the_toast_slides_out) {
    auto toast = shown_warning();
    EXPECT_FALSE(enabled());
    registry.answer_prompt("yes");
    // Enable: (x + 5, y + height - 25), (width - 115) x 20.
    click(toast->shown_x + 5 + 40, toast->shown_y + static_cast<float>(toast->height) - 25 + 10);
    EXPECT_EQ(registry.prompts_shown(), std::string(METADATA_ENABLER) + "\t--enable_metadata\n");
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(toast->dismissed);
    EXPECT_FALSE(toast->dismissed_by_user);
    EXPECT_TRUE(error_text.empty()) << error_text;
}

TEST_F(metadata_toast, a_failed_enable_reaches_the_error_text_and_the_toast_still_goes) {
    auto toast = shown_warning();
    registry.answer_prompt("yes");
    // A folder where the first value's file would go: that write fails.
    std::filesystem::create_directories(registry.reg.key_folder(registry.parameters_key(depth)) +
                                        "/metadatabuffersizeinkb0.dword");
    click(toast->shown_x + 5 + 40, toast->shown_y + static_cast<float>(toast->height) - 25 + 10);
    EXPECT_EQ(error_text, "Failed to set metadata registry keys!");
    EXPECT_TRUE(toast->dismissed);
    EXPECT_FALSE(toast->dismissed_by_user);
    EXPECT_FALSE(enabled());
}

TEST_F(metadata_toast, dismiss_drops_it_without_asking_for_elevation) {
    auto toast = shown_warning();
    // Dismiss: (x + width - 105, y + height - 25), 100 x 20.
    click(toast->shown_x + static_cast<float>(toast->width) - 105 + 50,
          toast->shown_y + static_cast<float>(toast->height) - 25 + 10);
    // Dismissed by the user, the pinned toast leaves the list at once.
    EXPECT_TRUE(toast->dismissed_by_user);
    const auto left = list.pending_notifications();
    EXPECT_EQ(std::find(left.begin(), left.end(), toast), left.end());
    EXPECT_TRUE(registry.prompts_shown().empty());
    EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace kv2

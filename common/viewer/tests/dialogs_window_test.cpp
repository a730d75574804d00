// The network configuration and HDR preset dialogs and the motion and pose
// readouts drawn in the application window over the simulated camera: what
// must be seen reaches the screen, and every button acts.
#include "viewer/core/device_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/motion_overlays.h"
#include "viewer/core/option_model.h"
#include "viewer/core/stream_model.h"

#include "camera.h"
#include "gl_context.h"
#include "screen_probe.h"
#include "viewer/shell/ux_window.h"

#include <backends/imgui_impl_glfw.h>
#include <core/config_file.h>
#include <imgui_internal.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv2 {
namespace {

constexpr const char* ethernet_camera =
    R"({"name": "Mernak Korvane Ulvor-F5", "product_line": "Ulvor", "connection": "Ethernet", "advanced_mode": true,
        "ip_address": "169.254.20.30", "subnet_mask": "255.255.0.0", "sensors": ["depth", "motion", "pose"]})";

class dialogs_window : public ::testing::Test {
protected:
    void SetUp() override {
        { test::gl_window warm_up; }
        test::use_camera(ethernet_camera);
        // The device model's update check reads a local file that is not there.
        config_file::instance().set("update.sw_update_url", "file:///nonexistent/versions.json");
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        viewer = std::make_unique<viewer_model>(ctx, false);
        model = std::make_unique<device_model>(ctx.query_devices()[0], error, *viewer, true);
        serial = model->device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    }
    void TearDown() override {
        model.reset();
        viewer.reset();
        window.reset();
        test::restore_default_world();
    }
    // One window frame: `draw` inside a full-window ImGui window.
    bool frame(const std::function<void()>& draw) {
        if (!*window) return false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(window->width()), static_cast<float>(window->height())));
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
        draw();
        ImGui::End();
        return true;
    }
    bool dialogs_frame() {
        return frame([&] { model->draw_device_dialogs(*window, error); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(dialogs_frame());
    }
    // Presses and releases the left button at (x, y) over the next frames.
    void click(ImVec2 at) {
        GLFWwindow* w = window->get_window();
        glfwFocusWindow(w);
        glfwSetCursorPos(w, at.x, at.y);
        frames(3);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frames(1);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        frames(3);
    }
    static ImGuiWindow* popup(const std::string& name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        return w && w->Active ? w : nullptr;
    }
    // Centre of the last item drawn in `w`, shifted left by `items_back`
    // items of `width` (items of one row).
    static ImVec2 last_item(ImGuiWindow* w, float width, int items_back = 0) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float right = w->DC.CursorPosPrevLine.x - items_back * (width + spacing);
        return ImVec2(right - width / 2, w->DC.CursorPosPrevLine.y + ImGui::GetFrameHeight() / 2);
    }
    // Pixels of a screen rectangle within `tolerance` of `colour`.
    int pixels_like(float x, float y, int w, int h, std::array<int, 3> colour, int tolerance = 40) {
        int n = 0;
        for (const auto& p : test::screen_pixels(window->get_window(), static_cast<int>(x), static_cast<int>(y), w, h))
            n += std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) <= tolerance;
        return n;
    }
    eth_values stored() const { return dds_config_model(model->device).current; }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::unique_ptr<device_model> model;
    std::string serial;
    std::string error;
};

TEST_F(dialogs_window, the_network_dialog_draws_its_title_and_each_button_acts) {
    ASSERT_TRUE(dialogs_frame());  // past the splash
    dds_config_model& dds = *model->dds_config;
    ASSERT_TRUE(dds.supported);
    const std::string id = "DDS Configuration##" + serial;

    dds.open();
    frames(5);
    ImGuiWindow* w = popup(id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 620);
    const std::array<int, 3> white{255, 255, 255}, background{36, 44, 51};
    EXPECT_GE(pixels_like(w->Pos.x + 200, w->Pos.y + 5, 220, 30, white), 40) << "title";
    EXPECT_GE(pixels_like(w->Pos.x + 10, w->Pos.y + 470, 100, 20, background), 1000) << "popup background";

    // Cancel: closes, writes nothing.
    click(last_item(w, 115, 2));
    EXPECT_EQ(popup(id), nullptr);
    EXPECT_EQ(kv2_test_call_count("kv2_set_eth_dds_domain"), 0);

    // Apply does nothing while nothing changed; Revert undoes an edit.
    dds.open();
    frames(3);
    w = popup(id);
    ASSERT_NE(w, nullptr);
    click(last_item(w, 115));
    EXPECT_NE(popup(id), nullptr);
    EXPECT_EQ(kv2_test_call_count("kv2_set_eth_dds_domain"), 0);
    dds.edited.dds_domain = 99;
    frames(1);
    ImGuiWindow* content = nullptr;
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
        if (c->ParentWindow == w && std::string(c->Name).find("MainContent") != std::string::npos) content = c;
    ASSERT_NE(content, nullptr);
    const float revert_w = ImGui::CalcTextSize("Revert changes").x + 2 * ImGui::GetStyle().FramePadding.x;
    click(last_item(content, revert_w));
    EXPECT_EQ(dds.edited, dds.current);

    // Apply writes, closes and resets the camera.
    dds.no_reset = true;
    dds.edited.dds_domain = 99;
    frames(1);
    click(last_item(w, 115));
    EXPECT_EQ(popup(id), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(stored().dds_domain, 99);

    // Factory Reset restores the stored values.
    dds.open();
    frames(3);
    w = popup(id);
    ASSERT_NE(w, nullptr);
    click(last_item(w, 115, 1));
    EXPECT_EQ(popup(id), nullptr);
    EXPECT_EQ(stored().dds_domain, 0);
    EXPECT_EQ(kv2_test_call_count("kv2_hardware_reset"), 0);
}

TEST_F(dialogs_window, the_hdr_button_opens_the_editor_and_ok_applies_the_edited_preset) {
    ASSERT_TRUE(dialogs_frame());
    ASSERT_TRUE(model->hdr->is_supported());
    std::shared_ptr<subdevice_model> depth;
    for (const auto& s : model->sensor_models)
        if (s->option_models.count(KV2_OPTION_HDR_ENABLED)) depth = s;
    ASSERT_NE(depth, nullptr);
    // The option row's button, then the dialog; the button is the row's last item.
    ImVec2 button{};
    auto row_and_dialogs = [&] {
        depth->option_models.at(KV2_OPTION_HDR_ENABLED).draw_option(false, false, error, viewer->notifications);
        button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        model->draw_device_dialogs(*window, error);
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(row_and_dialogs));
    GLFWwindow* gw = window->get_window();
    glfwFocusWindow(gw);
    glfwSetCursorPos(gw, button.x, button.y);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(row_and_dialogs));
    ImGui_ImplGlfw_MouseButtonCallback(gw, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    ASSERT_TRUE(frame(row_and_dialogs));
    ImGui_ImplGlfw_MouseButtonCallback(gw, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame(row_and_dialogs));
    ImGuiWindow* w = popup("HDR Configuration");
    ASSERT_NE(w, nullptr) << error;
    EXPECT_EQ(error, "");
    // The yellow headings are drawn.
    EXPECT_GE(pixels_like(w->Pos.x + 5, w->Pos.y, 300, 200, {255, 255, 128}, 80), 20) << "Preset Items heading";

    // Load defaults (the first of the last row in the container) puts the
    // built-in preset back.
    model->hdr->edited_preset.items[0].gain = 99;
    frames(1);
    ImGuiWindow* container = nullptr;
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
        if (c->ParentWindow == w && std::string(c->Name).find("HDR Container") != std::string::npos) container = c;
    ASSERT_NE(container, nullptr);
    click(last_item(container, 120, 2));
    EXPECT_TRUE(hdr_model::presets_equal(model->hdr->edited_preset, hdr_model::builtin_preset()));

    // Apply sends the edited preset and keeps the dialog open.
    model->hdr->edited_preset.items[1].exposure = 25000;
    int sent = kv2_test_call_count("kv2_load_json");
    frames(1);
    click(last_item(w, 120, 1));
    EXPECT_NE(popup("HDR Configuration"), nullptr);
    EXPECT_EQ(kv2_test_call_count("kv2_load_json"), sent + 1);
    EXPECT_EQ(model->hdr->device_preset.items[1].exposure, 25000);

    model->hdr->edited_preset.items[1].exposure = 20000;
    sent = kv2_test_call_count("kv2_load_json");
    frames(2);
    w = popup("HDR Configuration");
    ASSERT_NE(w, nullptr);
    // OK is the first of the three bottom buttons, Cancel the last item.
    click(last_item(w, 120, 2));
    EXPECT_EQ(popup("HDR Configuration"), nullptr);
    EXPECT_EQ(kv2_test_call_count("kv2_load_json"), sent + 1);
    hdr_model fresh(model->device);
    fresh.load_from_device();
    ASSERT_EQ(fresh.device_preset.items.size(), 2u);
    EXPECT_EQ(fresh.device_preset.items[1].exposure, 20000);

    // Cancel closes without sending.
    model->hdr->open();
    frames(3);
    w = popup("HDR Configuration");
    ASSERT_NE(w, nullptr);
    model->hdr->edited_preset.items[1].exposure = 30000;
    frames(1);
    click(last_item(w, 120));
    EXPECT_EQ(popup("HDR Configuration"), nullptr);
    EXPECT_EQ(kv2_test_call_count("kv2_load_json"), sent + 1);
}

TEST_F(dialogs_window, motion_and_pose_readouts_reach_the_screen_under_the_mouse) {
    ASSERT_TRUE(dialogs_frame());
    stream_model gyro, pose;
    pose.details_visible = true;
    {
        const test::frame_grabber g(test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200));
        gyro.upload_frame(g.next());
    }
    {
        const test::frame_grabber p(test::find_stream(ctx, KV2_STREAM_POSE, KV2_FORMAT_6DOF, 0, 0, 200));
        pose.upload_frame(p.next());
    }
    const rect left{20, 100, 400, 300}, right{500, 100, 600, 300};
    mouse_info mouse;
    auto draw = [&] {
        draw_motion_readouts(gyro, left, mouse, *viewer);
        draw_motion_readouts(pose, right, mouse, *viewer);
    };
    mouse.cursor = {5, 5};  // over neither
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame(draw));
    const std::array<int, 3> red{233, 0, 0}, green{32, 224, 32};
    EXPECT_LT(pixels_like(left.x + 10, left.y + 5, 30, 20, red), 3);
    mouse.cursor = {left.x + 50, left.y + 50};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame(draw));
    EXPECT_GE(pixels_like(left.x + 10, left.y + 5, 30, 20, red), 10) << "the X row's red label";
    mouse.cursor = {right.x + 50, right.y + 50};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame(draw));
    // Tile view: Translation and Rotation only, at the pose block's top
    // offset of 30, values green for a tracking confidence of 3.
    EXPECT_GE(pixels_like(right.x + 105, right.y + 35, 200, 36, green), 20) << "green pose values";
    EXPECT_LT(pixels_like(right.x + 105, right.y + 72, 200, 40, green), 3) << "no third row in the tile view";
}

}  // namespace
}  // namespace kv2

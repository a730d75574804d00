// The updates window inside the application window: offers from a versions
// database, Close blocked by an essential offer, download, install and retry
// against a local HTTPS server, driven through ImGui's GLFW input.
#include "viewer/flows/updates_model.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/flows/firmware_update_manager.h"
#include "viewer/shell/ux_window.h"

#include "gl_context.h"
#include "local_https_server.h"
#include "screen_probe.h"
#include "settings_sandbox.h"

#include <backends/imgui_impl_glfw.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace kv2 {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

// Builds an image for product 0B3A, the product id that SetUp gives the simulated camera, so the
// two must be changed together.
std::string firmware_image(const char* version) {
    kv2_error* e = nullptr;
    const kv2_raw_data_buffer* b = kv2_test_make_firmware_image("0B3A", version, 1, 100000, &e);
    error::handle(e);
    const unsigned char* p = kv2_get_raw_data(b, &e);
    // Copied with an explicit length, because an image may contain zero bytes, and before the
    // buffer that p points into is deleted.
    std::string bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(kv2_get_raw_data_size(b, &e)));
    kv2_delete_raw_data(b);
    return bytes;
}

// One row of the versions database. The link is only text here, so it may name a file the server
// does not have yet; the download retry test relies on that.
json offer(const std::string& component, const std::string& policy, const std::string& version, const std::string& link) {
    return {{"device_name", "*"}, {"component", component}, {"policy_type", policy}, {"version", version},
            {"platform", "*"}, {"link", link}, {"release_notes_link", "https://notes.example/" + version},
            {"description", "Stability fixes"}};
}

// Runs the real updates window against a simulated camera and a local server. A test serves a
// database through offer_rows, draws frames, clicks at computed positions and follows
// fw_update_state. The server and ctx are declared first, so they outlive the window and the
// models.
class updates_window : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(
            R"({"devices": [{"serial": "90", "product_id": "0B3A", "firmware": "5.16.0.1", "recovery_delay_ms": 100, "restart_delay_ms": 100}]})",
            &e);
        // The fixture has a string member also called error, but a name before :: is looked up
        // only among types and namespaces, so this still reaches the library's class.
        error::handle(e);
        http::set_ca_file(server.certificate());
        { test::gl_window warm_up; }
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        // Converting the window to bool runs a frame, so this line does work besides checking.
        ASSERT_TRUE(static_cast<bool>(*window));  // past the splash
        viewer = std::make_unique<viewer_model>(ctx, false);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, *viewer, false);
    }
    // Released in the reverse order of creation: the model was given a reference to the viewer,
    // and both were made while the window existed.
    void TearDown() override {
        model.reset();
        viewer.reset();
        window.reset();
        http::set_ca_file("");
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    // Offers the rows to the window as the update check would.
    void offer_rows(const std::vector<json>& rows) {
        server.put_file("db.json", json({{"versions", json(rows)}}).dump());
        sw_update::dev_updates_profile profile(model->device, server.url("/files/db.json"), false);
        // Starts as true, so the assertion below passes only if retrieve_updates clears it. What
        // is asserted is the value after the FIRMWARE call, the last to receive the flag.
        bool unavailable = true;
        profile.retrieve_updates(sw_update::LIBKORVANE, unavailable);
        profile.retrieve_updates(sw_update::FIRMWARE, unavailable);
        ASSERT_FALSE(unavailable);
        viewer->updates->update_profile({profile.get_update_profile(), ctx, model.get()}, true);
    }
    void run_frames(int n) {
        // Each round first starts a window frame and then draws the updates window into it. A
        // failed assertion leaves only this helper, not the test that called it.
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(static_cast<bool>(*window));
            std::string err;
            viewer->updates->draw(viewer->notifications, *window, err);
        }
    }
    template <class P>
    bool frames_until(P done, seconds limit = seconds(40)) {
        // The condition is tested before the first frame, so a state already reached returns at
        // once without drawing. The time limit turns a stuck update into a failed assertion
        // instead of a hang.
        const auto until = steady_clock::now() + limit;
        while (!done()) {
            if (steady_clock::now() > until) return false;
            run_frames(1);
        }
        return true;
    }
    void click(float x, float y) {
        GLFWwindow* w = window->get_window();
        glfwSetCursorPos(w, x, y);
        // Tells ImGui that the cursor is inside the window, as the real mouse may be elsewhere.
        ImGui_ImplGlfw_CursorEnterCallback(w, GLFW_TRUE);
        run_frames(2);
        // Press and release get a frame each: an ImGui button fires on release, after a frame in
        // which it saw the press.
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        run_frames(1);
        ImGui_ImplGlfw_MouseButtonCallback(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        run_frames(1);
    }
    // Window-relative positions of the modal.
    float left() const { return 0.2f * static_cast<float>(window->width()); }
    // The modal is taken as 600 high and centred, but never above the window's top edge: a height
    // of 800 gives 100, a height of 500 gives 0.
    float top() const { return std::max(0.f, static_cast<float>(window->height()) - 600) * 0.5f; }
    float width() const { return 0.6f * static_cast<float>(window->width()); }
    // These offsets repeat the window's layout and must follow it if it changes. In a 1280 x 800
    // window, Close is clicked at x = 256 + 768 - 145 + 60 = 939 and y = 100 + 575 + 10 = 685.
    void click_close() { click(left() + width() - 145 + 60, top() + 575 + 10); }
    void click_waiver() { click(left() + 5 + 10, top() + 575 + 10); }
    // The firmware section's bar and buttons.
    float origin_y() const {
        // The section starts below the title, so its origin moves with the height of the large
        // font and the style's spacing.
        return top() + 5 + window->get_large_font()->FontSize + ImGui::GetStyle().ItemSpacing.y + 5;
    }
    void click_install() { click(left() + 5 + width() - 150 + 60, origin_y() + 600 - 115 + 20); }
    void click_retry() { click(left() + 5 + 10 + 100, origin_y() + 600 - 95 + 12); }
    // Counts light pixels in a rectangle given in window coordinates. The screen is read in
    // framebuffer pixels, so at a scale of 2 a 200 x 20 area covers 400 x 40 of them.
    long lit(float x, float y, float w, float h) {
        const float s = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
        const auto px = test::screen_pixels(window->get_window(), static_cast<int>(x * s), static_cast<int>(y * s),
                                            static_cast<int>(w * s), static_cast<int>(h * s));
        return std::count_if(px.begin(), px.end(), [](const std::array<int, 3>& p) {
            return p[0] > 200 && p[1] > 200 && p[2] > 200;
        });
    }

    test::local_https_server server;
    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<viewer_model> viewer;
    std::shared_ptr<device_model> model;
    std::string error;
};

TEST(updates_offers, stale_offers_are_dropped_and_the_first_of_a_policy_decides) {
    using namespace sw_update;
    auto d = [](const char* v, update_policy_type p) {
        update_description u;
        u.ver = version(v);
        u.policy = p;
        u.display_name = u.ver.to_string() + " (" + to_string(p) + ")";
        return u;
    };
    const version current("5.16.0.1");
    const auto both = updates_model::select_offers({{RECOMMENDED, d("5.17.0", RECOMMENDED)}, {ESSENTIAL, d("5.18.0", ESSENTIAL)}}, current);
    EXPECT_TRUE(both.essential);
    EXPECT_TRUE(both.recommended);
    ASSERT_EQ(both.list.size(), 2u);
    EXPECT_EQ(both.list[0].ver, version("5.17.0"));  // lowest first
    // The essential offer equals the installed version, which already counts as stale, so it
    // neither stays in the list nor sets the essential flag.
    const auto stale = updates_model::select_offers({{ESSENTIAL, d("5.16.0.1", ESSENTIAL)}, {RECOMMENDED, d("5.17.0", RECOMMENDED)}}, current);
    EXPECT_FALSE(stale.essential);
    EXPECT_TRUE(stale.recommended);
    ASSERT_EQ(stale.list.size(), 1u);
    const auto experimental = updates_model::select_offers({{EXPERIMENTAL, d("6.0.0", EXPERIMENTAL)}}, current);
    // An experimental offer sets neither flag.
    EXPECT_FALSE(experimental.essential || experimental.recommended);
}

TEST_F(updates_window, an_essential_offer_blocks_close_until_the_waiver_is_ticked) {
    offer_rows({offer("FIRMWARE", "ESSENTIAL", "5.17.0", server.url("/files/fw.bin"))});
    run_frames(3);
    EXPECT_FALSE(viewer->updates->close_allowed());
    // The title and the essential notice are drawn in light text.
    EXPECT_GT(lit(left() + width() / 2 - 100, top() + 5, 200, 20), 30);
    // This click is refused: the profile stays, and the window starts to emphasise the waiver.
    click_close();
    EXPECT_TRUE(viewer->updates->has_profiles());
    EXPECT_TRUE(viewer->updates->emphasize_waiver);
    click_waiver();
    EXPECT_TRUE(viewer->updates->ignore_essential);
    EXPECT_TRUE(viewer->updates->close_allowed());
    // An accepted close also resets the waiver and its emphasis, so a tick given for these offers
    // does not carry over to later ones.
    click_close();
    EXPECT_FALSE(viewer->updates->has_profiles());
    EXPECT_FALSE(viewer->updates->ignore_essential);
    EXPECT_FALSE(viewer->updates->emphasize_waiver);
}

TEST_F(updates_window, a_failed_download_is_retried_and_the_camera_is_updated) {
    // fw.bin is not on the server yet, so the first download has to fail.
    offer_rows({offer("FIRMWARE", "RECOMMENDED", "5.17.3.0", server.url("/files/fw.bin"))});
    run_frames(3);
    EXPECT_TRUE(viewer->updates->close_allowed());  // only recommended
    click_install();
    // State 4 is where the failed download ends up. The file is put on the server only after that,
    // so the retry is the first attempt that can find it.
    ASSERT_TRUE(frames_until([&] { return viewer->updates->fw_update_state == 4; }));
    server.put_file("fw.bin", firmware_image("5.17.3.0"));
    run_frames(2);
    click_retry();
    // The retry starts the download itself, then the update runs.
    ASSERT_TRUE(frames_until([&] { return viewer->updates->fw_update_state == 2; }));
    click_close();  // refused while the update runs
    EXPECT_TRUE(viewer->updates->has_profiles());
    // Also stops at state 5, the failed write of the next test, so a failure is reported with the
    // manager's log instead of running into the time limit.
    ASSERT_TRUE(frames_until([&] {
        const int s = viewer->updates->fw_update_state;
        return s == 3 || s == 5 || s == 0;
    }));
    ASSERT_TRUE(viewer->updates->update_manager);
    EXPECT_TRUE(viewer->updates->update_manager->done) << viewer->updates->update_manager->get_log();
    // Queried anew, because the camera restarts during the update and its firmware version is read
    // after it has come back.
    const device_list devices = ctx.query_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_STREQ(devices[0].get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION), "5.17.3.0");
}

// The write fails once at 40 %, after the camera entered recovery mode: the
// retry finds the recovery device, writes there and the camera comes back
// with the new firmware.
TEST_F(updates_window, a_write_that_failed_in_recovery_mode_is_retried_on_the_recovery_device) {
    server.put_file("fw.bin", firmware_image("5.17.3.0"));
    offer_rows({offer("FIRMWARE", "RECOMMENDED", "5.17.3.0", server.url("/files/fw.bin"))});
    kv2_test_error_injection fault{};
    fault.function = "kv2_update_firmware_cpp";
    fault.type = KV2_EXCEPTION_TYPE_BACKEND;
    fault.message = "flash write interrupted";
    // One failure only: the first write uses it up and the retry goes through.
    fault.count = 1;
    kv2_test_inject_error(&fault);
    run_frames(3);
    click_install();
    ASSERT_TRUE(frames_until([&] {
        return viewer->updates->fw_update_state == 5 || viewer->updates->fw_update_state == 3;
    }));
    // The wait above accepts state 3 as well, so a run in which the fault never struck fails here
    // at once.
    ASSERT_EQ(viewer->updates->fw_update_state, 5);
    const auto failed = viewer->updates->update_manager;
    EXPECT_NE(failed->last_error().find("flash write interrupted"), std::string::npos);
    // The write itself failed, on the recovery device (it starts at 40 %).
    EXPECT_NE(failed->get_log().find("Recovery device connected, starting update"), std::string::npos)
        << failed->get_log();
    {
        // The inner block lets go of this device list before the retry starts.
        const device_list devices = ctx.query_devices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_TRUE(update_device(devices[0])) << "the camera is not in recovery mode";
    }

    run_frames(2);
    click_retry();
    // Waits for the running state first. State 5 is still set from the failed attempt, and the
    // wait below would accept it before the retry had begun.
    ASSERT_TRUE(frames_until([&] { return viewer->updates->fw_update_state == 2; }));
    ASSERT_TRUE(frames_until([&] {
        const int s = viewer->updates->fw_update_state;
        return s == 3 || s == 5 || s == 0;
    }));
    EXPECT_TRUE(viewer->updates->update_manager->done) << viewer->updates->update_manager->get_log();
    const device_list devices = ctx.query_devices();
    ASSERT_EQ(devices.size(), 1u);
    // The camera has left recovery mode, so it no longer converts to an update device.
    EXPECT_FALSE(update_device(devices[0]));
    EXPECT_STREQ(devices[0].get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION), "5.17.3.0");
}

}  // namespace
}  // namespace kv2

// The calibration entries of the device menu, chosen with the pointer on
// simulated cameras of both series: which toasts each entry makes, which
// entries a camera gets, and the recovery of the flash's firmware logs.
#include "viewer/flows/autocalib_notification_model.h"
#include "viewer/flows/device_flows.h"
#include "viewer/flows/dravo_calibration.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include "calibration_camera.h"
#include "gl_context.h"

#include <core/config_file.h>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <fstream>

namespace kv2 {
namespace {

// Clicks through the real menu with ImGui input in a GL window. A test opens a simulated camera,
// chooses an entry by its row, and then inspects the pending toasts, the model's related
// notifications or the log.
class calibration_menu : public ::testing::Test {
protected:
    void open(const std::string& description) {
        // The new camera is built before the assignment releases an old one, so a test that opens
        // several calls TearDown in between.
        camera = std::make_unique<test::calibration_camera>(description);
        for (int i = 0; i < 3; ++i) frame();  // a new window takes input from its second frame
    }
    // Tests also call this by hand inside their loops. The framework then calls it once more, when
    // there is no camera, and the empty list covers that case.
    void TearDown() override {
        for (auto& s : camera ? camera->model->sensor_models : std::vector<std::shared_ptr<subdevice_model>>{})
            if (s->streaming) {
                s->stop_streaming(camera->viewer.notifications);
                // Stopping finishes in the background, so it is awaited before the camera is
                // destroyed.
                s->wait_pending_stop();
            }
        camera.reset();
    }
    void frame() {
        imgui.begin();
        // The fixed position and the missing title bar put the first entry right under the window
        // padding, as choose() assumes.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        draw_calibration_menu(*camera->model, camera->viewer, error);
        ImGui::End();
        imgui.end();
    }
    // Presses and releases the pointer over the entry at `row` (0 the first).
    void choose(int row) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Aims at the middle of the row. With padding 8, font size 13 and spacing 4, row 2 is at 8
        // + 2 * 17 + 6.5 = 48.5.
        const float y = style.WindowPadding.y + static_cast<float>(row) * (ImGui::GetFontSize() + style.ItemSpacing.y) +
                        ImGui::GetFontSize() / 2;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(style.WindowPadding.x + 10, y);
        // Hovering, pressing and releasing each need a frame of their own, because ImGui compares
        // the pointer's state between frames to recognise a click.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        // Moves the pointer off the window so that no entry stays hovered in later frames.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
    }
    template <class T>
    std::vector<std::shared_ptr<T>> pending() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& n : camera->viewer.notifications->pending_notifications())
            if (auto t = std::dynamic_pointer_cast<T>(n)) out.push_back(t);
        return out;
    }
    size_t related() const { return camera->model->related_notifications.size(); }
    // The log lines since the camera was opened.
    std::vector<std::string> log_texts() const { return texts(log_entries()); }
    // The recovery's lines: from the menu's source file or a parsed entry's.
    std::vector<log_entry> log_entries() const {
        std::vector<log_entry> out;
        // Other parts of the viewer log as well; filtering by source file keeps the line counts
        // exact.
        for (const auto& e : camera->viewer.notifications->output.entries())
            if (e.file == "common/device-model" || e.file == "depth_ctrl.c") out.push_back(e);
        return out;
    }
    static std::vector<std::string> texts(const std::vector<log_entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.text);
        return out;
    }

    test::gl_window gl;
    test::imgui_context imgui;
    std::unique_ptr<test::calibration_camera> camera;
    std::string error;
};

// Older series, entries: on-chip 0, focal length 1, tare 2, calibration data 3, flash logs 4.
TEST_F(calibration_menu, the_older_series_toasts_by_product_and_port) {
    // The three counts are the toasts expected of each kind. The page is compared only when a
    // wizard is expected.
    struct entry_case {
        const char* what;
        const char* device;
        int row;
        size_t wizards, disclaimers, limitations;
        int page;
    } cases[] = {
        {"on-chip with the disclaimer", R"("product_id": "0AD3", "usb_type": "2.1")", 0, 1, 1, 0, 7},
        {"focal length on USB 2: the limitation alone", R"("product_id": "0AD3", "usb_type": "2.1")", 1, 0, 0, 1, 0},
        {"focal length on USB 3 with its preview", R"("product_id": "0B5C")", 1, 1, 0, 0, 12},
        {"tare", R"("product_id": "0B3A")", 2, 1, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case supplies only the device's fields; the rest of the JSON is added around them.
        open(std::string(R"({"seed": 7, "devices": [{)") + c.device + "}]}");
        choose(c.row);
        EXPECT_EQ(error, "");
        const auto wizards = pending<autocalib_notification_model>();
        ASSERT_EQ(wizards.size(), c.wizards);
        EXPECT_EQ(pending<ucal_disclaimer_model>().size(), c.disclaimers);
        EXPECT_EQ(pending<fl_cal_limitation_model>().size(), c.limitations);
        // Only wizards are tied to the device model; disclaimers and limitations are merely
        // pending.
        EXPECT_EQ(related(), c.wizards);
        if (c.wizards) {
            EXPECT_EQ(wizards[0]->process_state, c.page);
            EXPECT_TRUE(wizards[0]->show_alongside_pinned);
        }
        if (c.page == 12) {
            // The preview: the two infrared streams at 1280 x 720.
            auto depth = camera->depth;
            EXPECT_TRUE(depth->streaming);
            int infrared = 0;
            for (const auto& p : depth->sensor->get_active_streams())
                if (p.stream_type() == KV2_STREAM_INFRARED && video_stream_profile(p).width() == 1280) ++infrared;
            EXPECT_EQ(infrared, 2);
        }
        // Stops the preview before the next case opens its camera.
        TearDown();
    }
}

// The second choice dismisses the first toast but leaves it in the list, so two related entries
// remain and only the later one is live.
TEST_F(calibration_menu, choosing_again_replaces_the_earlier_toast_and_calibration_data_opens_the_window) {
    open(R"({"seed": 7})");
    choose(0);
    choose(0);
    const auto wizards = pending<autocalib_notification_model>();
    ASSERT_EQ(related(), 2u);
    EXPECT_TRUE(camera->model->related_notifications[0]->dismissed);
    EXPECT_FALSE(camera->model->related_notifications[1]->dismissed);
    ASSERT_TRUE(camera->model->calibration);
    // The calibration window's model already exists at this point; only its own entry asks it to
    // open.
    EXPECT_FALSE(camera->model->calibration->open_requested);
    choose(3);
    EXPECT_TRUE(camera->model->calibration->open_requested);
}

// Covers three ways for a click to have no effect: a disabled entry, an entry blocked by a running
// stream, and a row below the last entry.
TEST_F(calibration_menu, entries_that_do_not_act) {
    struct idle_case {
        const char* what;
        const char* description;
        bool colour_streams;
        std::vector<int> rows;
    } cases[] = {
        {"no self-calibrating sensor: two disabled entries", R"({"seed": 7, "devices": [{"firmware": "5.10.0.0"}]})",
         false, {0, 1, 2}},
        {"on-chip and tare while colour streams", R"({"seed": 7})", true, {0, 2}},
        {"the newer series has two entries only", R"({"seed": 7, "devices": [{"product_line": "Dravo"}]})", false,
         {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.description);
        if (c.colour_streams) {
            auto colour = camera->model->first_colour_sensor();
            ASSERT_TRUE(colour);
            camera->model->toggle_stream(colour, camera->viewer, error);
            // Fatal, because without the running stream the entries would act and the case would
            // test nothing.
            ASSERT_TRUE(colour->streaming) << error;
        }
        for (int row : c.rows) choose(row);
        // (An old firmware gets its update alert meanwhile.)
        EXPECT_TRUE(pending<autocalib_notification_model>().empty());
        EXPECT_TRUE(pending<dravo_autocalib_notification_model>().empty());
        EXPECT_TRUE(pending<ucal_disclaimer_model>().empty());
        EXPECT_TRUE(pending<fl_cal_limitation_model>().empty());
        EXPECT_EQ(related(), 0u);
        EXPECT_EQ(error, "");
        TearDown();
    }
}

// The camera's name decides which wizard opens: the G3 gets the newer one and the F5 the older
// one. The F5 also has a third entry, which leads to the tare page 5 as on the older series.
TEST_F(calibration_menu, the_newer_series_runs_and_dry_runs) {
    struct dravo_case {
        const char* name;
        int row;
        bool older_wizard;
        int page;
    } cases[] = {{"Mernak Korvane Dravo-G3", 0, false, 0},
                 {"Mernak Korvane Dravo-G3", 1, false, 4},
                 {"Mernak Korvane Dravo-F5", 0, true, 0},
                 {"Mernak Korvane Dravo-F5", 2, true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " row " << c.row);
        open(std::string(R"({"seed": 7, "devices": [{"product_line": "Dravo", "name": ")") + c.name + "\"}]}");
        choose(c.row);
        EXPECT_EQ(error, "");
        ASSERT_EQ(related(), 1u);
        auto toast = std::dynamic_pointer_cast<process_notification_model>(camera->model->related_notifications[0]);
        ASSERT_TRUE(toast);
        // Together the two casts demand that the toast is of the expected type and not of the
        // other one.
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<autocalib_notification_model>(toast)), c.older_wizard);
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<dravo_autocalib_notification_model>(toast)),
                  !c.older_wizard);
        EXPECT_EQ(toast->process_state, c.page);
        TearDown();
    }
}

// Recovers the same logs with three descriptions: a missing file, a valid one and a malformed one.
// The log is never cleared, so each stage checks the lines after those of the stage before.
TEST_F(calibration_menu, flash_logs_become_log_lines) {
    open(R"({"seed": 7})");
    const test_support::scratch_folder folder("flash-logs");
    const std::string xml_path = folder.file("flash_logs_format.xml");
    auto configure = [&](const std::string& xml) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the recovery reads it.
        std::ofstream(xml_path) << xml;
        config_file::instance().set("viewer_model.hwlogger_xml", xml_path);
    };
    configure("");
    // Replaces the path just configured with one that doesn't exist, which is the case under test.
    config_file::instance().set("viewer_model.hwlogger_xml", folder.file("no such file.xml"));
    choose(4);  // without a description: bytes
    auto lines = log_texts();
    // Three records, one line of bytes for each.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a5 01 00 02 01 00 78 00 01 00 00 00 e8 03 00 00 00 00 00 00 ");

    configure(R"(<Format><Event id="1" numberOfArguments="1" format="Frame counter {0}"/>)"
              R"(<Thread id="0" Name="MAIN"/><File id="1" Name="depth_ctrl.c"/></Format>)");
    // Called directly from here on; the menu entry itself was exercised above.
    recover_flash_logs(*camera->model, camera->viewer);
    lines = log_texts();
    ASSERT_EQ(lines.size(), 6u);
    // The thread's name and the text come from the description, with {0} replaced by the event's
    // first argument.
    EXPECT_EQ(lines[3], "FW-LOG [MAIN] Frame counter 0");
    const auto entries = log_entries();
    EXPECT_EQ(entries[3].file, "depth_ctrl.c");
    EXPECT_EQ(entries[3].line, 120);
    EXPECT_EQ(entries[4].file, "common/device-model");  // an event the description lacks

    configure("<Format>");
    recover_flash_logs(*camera->model, camera->viewer);
    lines = log_texts();
    // A description that can't be parsed adds one error line and then the three records as bytes:
    // 6 + 1 + 3 = 10.
    ASSERT_EQ(lines.size(), 10u);
    // A result of 0 from rfind means that the line starts with this text; the parser's own words
    // after it are left open.
    EXPECT_EQ(lines[6].rfind("Invalid Hardware Logger XML at '" + xml_path + "': ", 0), 0u) << lines[6];
    EXPECT_EQ(log_entries()[6].line, 3418);
    EXPECT_EQ(lines[7].substr(0, 3), "a5 ");
    std::remove(xml_path.c_str());
}

}  // namespace
}  // namespace kv2

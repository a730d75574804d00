// The newer series' self-calibration on the simulated camera: the product
// line check, the options set before a run, a run, a dry run and an abort
// through the toast's pages, and the restart after a completed run.
#include "viewer/flows/dravo_calibration.h"

#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"

#include "calibration_camera.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// The members text goes inside the device object right after its last field, so it is either empty
// or starts with a comma: `, "name": "X"` adds a name, while an empty text gives a plain camera.
std::string dravo(const std::string& members) {
    return R"({"seed": 5, "devices": [{"product_line": "Dravo", "right_rotation_error_deg": [0.3, 0, 0.2])" +
           members + "}]}";
}

// Each test builds its camera, manager and toast with open(). Tests that loop over cases also call
// TearDown() themselves at the end of a pass, and gtest calls it once more after the body, so it
// has to work with all three pointers already null.
class dravo_test : public ::testing::Test {
protected:
    void open(const std::string& description) {
        // The order matters: the manager is built from the camera's viewer, depth model and
        // device, and the toast from the manager.
        camera = std::make_unique<test::calibration_camera>(description);
        manager = std::make_shared<dravo_on_chip_calib_manager>(camera->viewer, camera->depth, *camera->model,
                                                                camera->dev);
        toast = std::make_shared<dravo_autocalib_notification_model>("", manager, false);
    }
    void TearDown() override {
        // Cleared first, so that an error a test left injected cannot make the abort below fail.
        kv2_test_clear_injected_errors();
        // A run still waiting in the camera ends with the abort.
        if (manager && manager->started && !manager->done && !manager->failed) {
            manager->action = 2;
            manager->send_abort();
        }
        // The job gets its chance to end before the objects go, which are then released in the
        // reverse order of open().
        wait_for_job();
        toast.reset();
        manager.reset();
        camera.reset();
    }
    // The UI thread's frames, until the job is done or failed (at most 20 s).
    void wait_for_job() {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        // Returns at once when there is no manager or no run was started. Running into the time
        // limit is not reported here, so the tests check the manager's or the toast's state
        // afterwards.
        while (manager && manager->started && !manager->done && !manager->failed &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
    }
    std::vector<uint8_t> table() const { return auto_calibrated_device(camera->dev).get_calibration_table(); }
    float option(kv2_option o) const { return camera->depth->sensor->get_option(o); }

    std::unique_ptr<test::calibration_camera> camera;
    std::shared_ptr<dravo_on_chip_calib_manager> manager;
    std::shared_ptr<dravo_autocalib_notification_model> toast;
};

TEST_F(dravo_test, the_manager_takes_only_the_newer_series) {
    camera = std::make_unique<test::calibration_camera>(R"({"seed": 5})");
    try {
        // The constructor itself has to throw; a local manager leaves the fixture's own pointer
        // null.
        dravo_on_chip_calib_manager m(camera->viewer, camera->depth, *camera->model, camera->dev);
        FAIL() << "an older-series camera was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "This Calibration Process cannot be processed with this device");
    }
    camera.reset();
    open(dravo(""));
    EXPECT_EQ(manager->process_name, "Dravo On-Chip Calibration");
    EXPECT_EQ(toast->content_height(), 60);
}

TEST_F(dravo_test, preparing_sets_preset_projector_and_auto_exposure_except_the_preset_of_the_f5) {
    struct name_case {
        const char* name;
        float preset_after;
    } cases[] = {{"Mernak Korvane Dravo-G3", 1}, {"Mernak Korvane Dravo-F5", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(dravo(std::string(R"(, "name": ")") + c.name + "\""));
        auto& s = *camera->depth->sensor;
        // All three options start at 0, so a 1 read afterwards shows that prepare_calibration()
        // set it, and a preset still at 0 shows that it was left alone.
        s.set_option(KV2_OPTION_VISUAL_PRESET, 0);
        s.set_option(KV2_OPTION_EMITTER_ENABLED, 0);
        s.set_option(KV2_OPTION_ENABLE_AUTO_EXPOSURE, 0);
        manager->prepare_calibration();
        EXPECT_EQ(option(KV2_OPTION_VISUAL_PRESET), c.preset_after);
        EXPECT_EQ(option(KV2_OPTION_EMITTER_ENABLED), 1);
        EXPECT_EQ(option(KV2_OPTION_ENABLE_AUTO_EXPOSURE), 1);
        TearDown();
    }
}

TEST_F(dravo_test, a_run_and_a_dry_run_through_the_pages) {
    // Pressing calibrate on page 0 gives action 0, which changes the table; on page 4 it gives
    // action 1, which runs to the end but leaves the table as it was.
    struct run_case {
        int page;
        int action;
        bool table_changes;
    } cases[] = {{0, 0, true}, {4, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        open(dravo(""));
        const auto before = table();
        toast->process_state = c.page;
        toast->press_calibrate();
        EXPECT_EQ(toast->process_state, 3);
        EXPECT_FALSE(toast->can_dismiss);
        EXPECT_EQ(manager->action, c.action);
        wait_for_job();
        // The finished job does not turn the page by itself in this test: follow_manager() carries
        // the manager's result over to the toast, here from page 3 to page 2.
        toast->follow_manager();
        ASSERT_EQ(toast->process_state, 2) << manager->last_error();
        EXPECT_TRUE(toast->can_dismiss);
        EXPECT_EQ(manager->progress, 100);
        EXPECT_EQ(table() != before, c.table_changes);
        TearDown();
    }
}

TEST_F(dravo_test, a_run_that_stops_short_of_its_end_fails_without_a_text) {
    open(dravo(""));
    manager->run_time_limit_ms = 300;  // the camera needs longer
    toast->press_calibrate();
    wait_for_job();
    toast->follow_manager();
    EXPECT_EQ(toast->process_state, 1);
    EXPECT_TRUE(manager->failed);
    // Progress is fractional: the run has to stop between 99 and 100, a range no whole number
    // falls in.
    EXPECT_LT(manager->progress, 100);
    EXPECT_GT(manager->progress, 99);
    EXPECT_EQ(toast->error_text, "");
}

TEST_F(dravo_test, abort_stops_the_running_calibration) {
    open(dravo(""));
    const auto before = table();
    toast->press_calibrate();
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (manager->progress < 10 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    ASSERT_GE(manager->progress, 10);  // the camera is working
    // Aborting takes two steps: press_abort() only opens page 5, and abort_now() sends the command
    // and moves on to page 6.
    toast->press_abort();
    EXPECT_EQ(toast->process_state, 5);
    toast->abort_now();
    EXPECT_EQ(toast->process_state, 6);
    EXPECT_EQ(manager->action, 2);
    EXPECT_TRUE(toast->aborted_ok);
    wait_for_job();
    // An aborted run ends as failed, yet follow_manager() must not replace the abort page with the
    // failure page 1.
    EXPECT_TRUE(manager->failed);
    toast->follow_manager();
    EXPECT_EQ(toast->process_state, 6);  // the abort page stays
    EXPECT_EQ(table(), before);
    EXPECT_EQ(toast->content_height(), 90);

    // Nothing left to abort: the camera does not confirm.
    toast->process_state = 5;
    toast->abort_now();
    // The flag was true from the first abort, so this also shows that abort_now() sets it anew
    // each time.
    EXPECT_FALSE(toast->aborted_ok);

    // The abort command fails.
    kv2_test_error_injection fault{};
    // The abort goes through the same library call as a calibration run. With a count of 1 only
    // the next such call fails, and its "no answer" must reach the caller as the toast's own
    // message.
    fault.function = "kv2_run_on_chip_calibration_cpp";
    fault.type = KV2_EXCEPTION_TYPE_BACKEND;
    fault.message = "no answer";
    fault.count = 1;
    kv2_test_inject_error(&fault);
    toast->process_state = 5;
    try {
        toast->abort_now();
        FAIL() << "a failed abort went unreported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Abort could not be performed!");
    }
}

TEST_F(dravo_test, the_depth_mapping_camera_restarts_once_after_a_completed_run) {
    // A restart needs both the right product and a run that was not an abort: 0B6B restarts after
    // action 0 but not after action 2, and 0B5A does not restart even after action 0.
    struct restart_case {
        const char* product;
        int action;
        int resets;
    } cases[] = {{"0B6B", 0, 1}, {"0B6B", 2, 0}, {"0B5A", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " action " << c.action);
        // The camera stays away after its restart: nothing comes back once the test has ended.
        open(dravo(std::string(R"(, "restart_delay_ms": -1, "product_id": ")") + c.product + "\""));
        kv2_test_clear_injected_errors();  // the call counts start over
        manager->action = c.action;
        // No calibration runs here; the completed page is set by hand.
        toast->process_state = 2;
        toast->reset_after_completion();
        // The second call must add no restart, so the count stays at 1 in the first case.
        toast->reset_after_completion();
        EXPECT_EQ(kv2_test_call_count("kv2_hardware_reset"), c.resets);
        EXPECT_EQ(toast->reset_done, c.resets == 1);
        TearDown();
    }
}

}  // namespace
}  // namespace kv2

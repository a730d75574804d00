// The calibration wizard's pages: the moves of the page table on the
// manager's events and the user's choices, the health ratings, and the
// tables that reach the camera.
#include "viewer/flows/autocalib_notification_model.h"

#include "viewer/app/viewer_model.h"
#include "viewer/blocks/calibration_tables.h"
#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"

#include "calibration_camera.h"
#include "settings_sandbox.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kv2 {
namespace {

// The sign is ignored, and a value exactly on a limit falls in the worse class: 0.25 can be
// improved, 0.75 requires calibration.
TEST(health_rating, limits_at_a_quarter_and_three_quarters) {
    const std::pair<float, const char*> cases[] = {{0.0f, "(Good)"},
                                                   {0.2499f, "(Good)"},
                                                   {-0.2499f, "(Good)"},
                                                   {0.25f, "(Can be Improved)"},
                                                   {0.7499f, "(Can be Improved)"},
                                                   {0.75f, "(Requires Calibration)"},
                                                   {-1.5f, "(Requires Calibration)"}};
    for (const auto& c : cases) EXPECT_EQ(health_rating(c.first), c.second) << c.first;
}

// The sign is decided after rounding: at four decimals -0.00004 becomes plain 0.0000, while
// -0.00006 rounds to -0.0001 and keeps its minus.
TEST(result_number_text, rounds_to_its_decimals_and_shows_no_sign_on_zero) {
    const struct {
        float value;
        int decimals;
        const char* unit;
        const char* text;
    } cases[] = {{-0.00001f, 4, "%", "0.0000%"},   {-0.00004f, 4, "%", "0.0000%"}, {-0.00006f, 4, "%", "-0.0001%"},
                 {0.00004f, 4, "%", "0.0000%"},    {-0.004f, 2, "", "0.00"},       {-0.3f, 2, "", "-0.30"},
                 {12.3456f, 3, " deg", "12.346 deg"}, {-0.0f, 3, " %", "0.000 %"}};
    for (const auto& c : cases)
        EXPECT_EQ(result_number_text(c.value, c.decimals, c.unit), c.text) << c.value << " to " << c.decimals;
}

// Puts a wizard on a simulated camera with a manager whose run is never started. The tests set the
// page and the manager's outcome by hand, call the wizard, and then read the table back from the
// camera.
class wizard_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera comes first because the manager is built from its viewer, sensor and model,
        // and the toast from the manager. TearDown releases them in reverse.
        camera = std::make_unique<test::calibration_camera>(R"({"seed": 3})");
        manager = std::make_shared<on_chip_calib_manager>(camera->viewer, camera->depth, *camera->model, camera->dev);
        toast = std::make_shared<autocalib_notification_model>("", manager, false);
        // A finished run: the table before and a signed new one.
        manager->old_calib = camera_table();
        manager->new_calib = manager->old_calib;
        // The changed baseline makes the two tables differ, so a comparison shows which one the
        // camera holds. The checksum is stored afterwards because it has to cover the new value.
        set_table_float(manager->new_calib, arvo_table::baseline, 50.2f);
        store_table_crc(manager->new_calib);
    }
    void TearDown() override {
        toast.reset();
        manager.reset();
        camera.reset();
    }
    // Reads from the device each time, so the tests see what was really written and not the
    // manager's copy.
    std::vector<uint8_t> camera_table() const { return auto_calibrated_device(camera->dev).get_calibration_table(); }
    enum outcome { done, failed, failed_then_done };
    // Reports a run's end as the wizard would see it: done alone, a failure alone, or a failure
    // followed by done.
    void finish(outcome o) {
        if (o != done) manager->fail("the run failed");
        // Runs that record their own failure still go on to their end.
        if (o != failed) manager->done = true;
    }

    std::unique_ptr<test::calibration_camera> camera;
    std::shared_ptr<on_chip_calib_manager> manager;
    std::shared_ptr<autocalib_notification_model> toast;
};

// A success moves page 3 to 4 and page 9 to 10; a failure moves them to 1 and 11. A recorded
// failure wins even if the run is also marked done. While the toast is expanded, a failure on page
// 3 leaves the page as it is.
TEST_F(wizard_test, manager_events_move_the_running_pages) {
    struct event_case {
        int page;
        outcome how;
        bool expanded;
        int to;
    } cases[] = {{3, done, false, 4},  {3, failed, false, 1},  {3, failed_then_done, false, 1},
                 {3, failed, true, 3}, {9, done, false, 10},   {9, failed, false, 11},
                 {9, failed_then_done, false, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " outcome " << c.how);
        // Taken anew for each case, since the first one leaves the new table on the camera.
        const auto before = camera_table();
        // Clears the outcome of the previous case, which would otherwise move the page again.
        manager->reset();
        toast->process_state = c.page;
        toast->expanded = c.expanded;
        finish(c.how);
        toast->follow_manager();
        EXPECT_EQ(toast->process_state, c.to);
        if (c.to == 1 || c.to == 11) {
            EXPECT_EQ(toast->failure_text, "the run failed");
            EXPECT_EQ(camera_table(), before);  // a failed run applies no table
        }
        if (c.to == 4) { EXPECT_EQ(camera_table(), manager->new_calib); }  // the new table is applied
    }
    // Ground truth done: back to the tare page it came from, as a tare run.
    toast->saved_state = 6;
    toast->process_state = 10;
    toast->follow_manager();
    // The page comes from saved_state, so a ground truth run returns to whichever tare page
    // started it.
    EXPECT_EQ(toast->process_state, 6);
    EXPECT_EQ(manager->calib_kind, 3);
}

TEST_F(wizard_test, original_then_dismiss_leaves_the_original_table) {
    toast->process_state = 3;
    finish(done);
    // This puts the new table on the camera, so the original seen below must have been written
    // back by choose_table.
    toast->follow_manager();
    toast->choose_table(false);
    EXPECT_EQ(camera_table(), manager->old_calib);
    const std::string before = toast->use_new_calibration ? "new" : "original";
    EXPECT_EQ(before, "original");
    // Closing with the original chosen dismisses the toast, returns to page 0 and resets the
    // manager.
    toast->close_result();  // "Keep Original"
    EXPECT_TRUE(toast->dismissed);
    EXPECT_EQ(toast->process_state, 0);
    EXPECT_EQ(camera_table(), manager->old_calib);
    EXPECT_FALSE(manager->done);  // reset for the next run
}

TEST_F(wizard_test, apply_new_writes_the_new_table_and_completes) {
    toast->process_state = 3;
    finish(done);
    toast->follow_manager();
    // Switching to the original and back shows that each choice writes its table at once, before
    // the result is closed.
    toast->choose_table(false);
    toast->choose_table(true);
    EXPECT_EQ(camera_table(), manager->new_calib);
    toast->close_result();  // "Apply New"
    // Unlike keeping the original, applying goes on to the completion page, which the user can't
    // dismiss.
    EXPECT_EQ(toast->process_state, 2);
    EXPECT_FALSE(toast->pinned);
    EXPECT_FALSE(toast->can_dismiss);
    EXPECT_EQ(camera_table(), manager->new_calib);  // and flashed: the camera refuses to flash an unsigned table
}

// Pages 5 and 6 are the same tare step with its options hidden or shown.
TEST_F(wizard_test, tare_pages_toggle_and_keep_their_page_when_dismissed) {
    toast->process_state = 5;
    toast->toggle_options();
    EXPECT_EQ(toast->process_state, 6);
    toast->toggle_options();
    EXPECT_EQ(toast->process_state, 5);
    // The argument marks the dismissal as the user's own; the page stays, unlike after closing a
    // result.
    toast->dismiss(true);
    EXPECT_EQ(toast->process_state, 5);
    EXPECT_TRUE(toast->dismissed_by_user);

    toast->process_state = 6;
    // Leaving for the ground truth page stores the current page, which press_back needs to return
    // to 6 and not to 5.
    toast->press_get();
    EXPECT_EQ(toast->process_state, 8);
    EXPECT_EQ(toast->saved_state, 6);
    // Set to another kind first, so that the 3 checked below must come from press_back.
    manager->calib_kind = 4;
    toast->press_back();
    EXPECT_EQ(toast->process_state, 6);
    EXPECT_EQ(manager->calib_kind, 3);
}

// Watches the file's inode to detect writes: saving replaces the settings file, so an unchanged
// inode means that nothing was saved.
TEST_F(wizard_test, ground_truth_is_written_when_it_changes_only) {
    const std::string file = test::settings_file();
    auto inode = [&] {
        struct stat st {};
        stat(file.c_str(), &st);
        return st.st_ino;
    };
    toast->set_ground_truth(1350.0f);
    EXPECT_EQ(config_file::instance().get("viewer_model.ground_truth_r").str(), "1350");
    EXPECT_EQ(manager->ground_truth, 1350.0f);
    const auto written = inode();
    // Repeats what drawing does in each frame, handing back the shown value. Saving every time
    // would rewrite the file in each frame.
    for (int frame = 0; frame < 5; ++frame) toast->set_ground_truth(toast->shown_ground_truth());
    EXPECT_EQ(inode(), written);  // the settings file was not replaced
    toast->set_ground_truth(1400.0f);
    EXPECT_NE(inode(), written);
}

}  // namespace
}  // namespace kv2

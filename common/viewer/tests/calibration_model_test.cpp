// The calibration window's actions on the simulated camera: live edits,
// JSON round trip, refusal of a broken file, factory restore and the written
// table's CRC.
#include "viewer/blocks/calibration_model.h"

#include "settings_sandbox.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace kv2 {
namespace {

// Runs the calibration model without a window, against a simulated camera reset with a fixed seed
// for each test. The tests change bytes in the model's own table, call the action a button would
// call, then read the table back from the camera and compare the two. The file dialog is replaced
// by a function returning `chosen`, so a test picks a file by setting that string first. Files go
// to a fresh temporary folder which is removed at the end.
class calibration_model_test : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"seed": 1})", &e);
        error::handle(e);
        dev = ctx.query_devices()[0];
        model = std::make_unique<calibration_model>(dev, nullptr);
        model->choose_file = [this](int) { return chosen; };
        char dir[] = "/tmp/calwindow-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        path = folder + "/table.json";
        model->open();
    }
    void TearDown() override {
        std::remove(path.c_str());
        rmdir(folder.c_str());
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        error::handle(e);
    }
    std::vector<uint8_t> camera_table() const { return auto_calibrated_device(dev).get_calibration_table(); }

    context ctx;
    device dev;
    std::unique_ptr<calibration_model> model;
    std::string chosen, folder, path;
};

TEST_F(calibration_model_test, edits_reach_the_camera_and_files_round_trip) {
    ASSERT_TRUE(model->is_arvo);
    const auto factory = camera_table();
    EXPECT_EQ(model->calibration, factory);
    set_table_float(model->calibration, arvo_table::baseline, 50.5f);
    model->apply_live({});
    EXPECT_EQ(table_float(camera_table(), arvo_table::baseline), 50.5f);

    chosen = path;
    model->save();
    // Moves the table in memory away from the saved 50.5, so the check after loading can pass only
    // if the value came from the file.
    set_table_float(model->calibration, arvo_table::baseline, 49.0f);
    bool changed = false;
    model->load(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(table_float(model->calibration, arvo_table::baseline), 50.5f);

    // A cancelled dialog still sends the table.
    chosen.clear();
    // Cleared again so that a true value can only come from the second load.
    changed = false;
    model->load(changed);
    EXPECT_TRUE(changed);

    // The list item of 640 x 400 edits the entry of code 12.
    model->selected_resolution = 10;
    EXPECT_EQ(model->selected_resolution_code(), 12);
}

TEST_F(calibration_model_test, a_broken_file_is_refused_and_the_table_left_alone) {
    set_table_float(model->calibration, arvo_table::baseline, 50.25f);
    model->apply_live({});
    const auto working = model->calibration;
    const auto live = camera_table();
    // The first text fails to parse; the second is valid JSON with one key out of the many needed.
    // Its baseline of 50 differs from the 50.25 in use, so a load that applied keys before finding
    // one missing would show up in the comparisons below.
    for (const std::string text : {"{ not json", "{\"baseline\": \"50\"}"}) {
        std::ofstream(path) << text;
        chosen = path;
        bool changed = false;
        EXPECT_THROW(model->load(changed), std::runtime_error) << text;
        EXPECT_FALSE(changed);
        EXPECT_EQ(model->calibration, working);
        EXPECT_EQ(camera_table(), live);
    }
}

TEST_F(calibration_model_test, write_signs_the_table_and_factory_restores_it) {
    const auto factory = camera_table();
    set_table_float(model->calibration, arvo_table::baseline, 51.0f);
    model->write_table();
    const auto written = camera_table();
    EXPECT_EQ(written, model->calibration);
    EXPECT_EQ(model->original, model->calibration);
    uint32_t stored;
    std::memcpy(&stored, written.data() + 12, 4);
    // The checksum covers 512 - 16 = 496 bytes and is stored in the four bytes before them,
    // outside its own range.
    EXPECT_EQ(stored, static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), written.data() + 16, 512 - 16)));

    bool changed = false;
    model->restore_factory(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(camera_table(), factory);
    EXPECT_EQ(model->calibration, factory);
    EXPECT_EQ(model->original, factory);
}

TEST_F(calibration_model_test, accepting_writes_is_remembered) {
    model->set_accept_writing(true);
    EXPECT_EQ(config_file::instance().get("calibration.enable_writing").str(), "1");
    // A second model is built because the first one's member would be true even if nothing had
    // been stored.
    EXPECT_TRUE(calibration_model(dev, nullptr).accept_writing);
    model->set_accept_writing(false);
    EXPECT_FALSE(calibration_model(dev, nullptr).accept_writing);
}

}  // namespace
}  // namespace kv2

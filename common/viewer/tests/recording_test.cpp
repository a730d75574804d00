// The record button's actions over the simulated camera, and playback time texts.
#include "viewer/core/recording.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/toasts/notifications_model.h"

#include "settings_sandbox.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <test_support/requires.h>

namespace kv2 {
namespace {

std::string bag_version(const std::string& file) {
    std::string out;
    FILE* p = popen(("rosbag info " + file + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        if (std::string(buf).rfind("version:", 0) == 0) out = std::string(buf).substr(8);
    pclose(p);
    out.erase(0, out.find_first_not_of(' '));
    out.erase(out.find_last_not_of(" \n") + 1);
    return out;
}

class recording_test : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        error::handle(e);
        dir = std::filesystem::temp_directory_path() / ("kv2_viewer_record_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error_text, viewer, false);
    }
    void TearDown() override {
        model.reset();
        config_file::instance().remove("record.compression");
        std::filesystem::remove_all(dir);
    }
    bool flags_are(bool on) const {
        for (const auto& s : model->sensor_models)
            if (s->recording != on) return false;
        return !model->sensor_models.empty();
    }

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error_text;
    std::shared_ptr<device_model> model;
    std::filesystem::path dir;
};

TEST_F(recording_test, start_then_stop_writes_a_bag_file_and_posts_its_name) {
    if (!test_support::have_program("rosbag")) TEST_SKIP_MISSING("rosbag (python3-rosbag)");
    const std::string file = (dir / "a.bag").string();
    model->start_recording(file, error_text);
    ASSERT_TRUE(error_text.empty()) << error_text;
    EXPECT_TRUE(model->is_recording);
    EXPECT_TRUE(flags_are(true));
    // A second start while recording keeps the first file.
    model->start_recording((dir / "b.bag").string(), error_text);
    EXPECT_EQ(model->recorder->filename(), file);
    model->stop_recording(viewer);
    EXPECT_FALSE(model->is_recording);
    EXPECT_FALSE(model->recorder);
    EXPECT_TRUE(flags_are(false));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.bag"));
    EXPECT_EQ(bag_version(file), "2.0");
    bool posted = false;
    for (const auto& n : viewer.notifications->pending_notifications())
        posted |= n->text == "Saved recording to:\n" + file && n->severity == 1 && n->category == 4;
    EXPECT_TRUE(posted);
}

// A start that cannot write says so in plain words, and why.
TEST_F(recording_test, failed_start_reports_and_leaves_the_device_not_recording) {
    std::ofstream(dir / "plain-file") << "x";
    const struct {
        std::filesystem::path file;
        const char* why;
    } cases[] = {
        {dir / "missing" / "a.bag", "the folder does not exist"},
        {dir / "plain-file" / "a.bag", "it is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        error_text.clear();
        model->start_recording(c.file.string(), error_text);
        EXPECT_EQ(error_text.rfind("Cannot record: " + c.file.string() + " cannot be written (" + c.why + ")", 0), 0u)
            << error_text;
        EXPECT_EQ(error_text.find("kv2_create_record_device"), std::string::npos) << error_text;
        EXPECT_FALSE(model->is_recording);
        EXPECT_FALSE(model->recorder);
        EXPECT_TRUE(flags_are(false));
    }
}

TEST(playback_time_text, hours_minutes_seconds_and_milliseconds) {
    const struct {
        uint64_t ns;
        const char* text;
    } cases[] = {
        {0, "0:00:00.000"},
        {3723004000000ull, "1:02:03.004"},
        {59999999999ull, "0:00:59.999"},
        {60000000000ull, "0:01:00.000"},
        {90000000000000ull, "25:00:00.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_playback_time(c.ns), c.text) << c.ns;
}

TEST(playback_seek_bar, percent_of_the_duration_clamped_and_zero_when_stopped_or_empty) {
    const struct {
        uint64_t position, duration;
        bool stopped;
        int percent;
    } cases[] = {
        {0, 5000000000ull, false, 0},
        {2500000000ull, 5000000000ull, false, 50},
        {4999999999ull, 5000000000ull, false, 99},
        {7000000000ull, 5000000000ull, false, 100},  // beyond the end
        {2500000000ull, 5000000000ull, true, 0},     // stopped
        {0, 0, false, 0},                            // a recording of no length
        {10, 0, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playback_progress_percent(c.position, c.duration, c.stopped), c.percent)
            << c.position << " of " << c.duration;
}

TEST(playback_step, one_frame_period_at_the_highest_rate) {
    const struct {
        double fps;
        uint64_t ns;
    } cases[] = {{30, 33333333ull}, {60, 16666666ull}, {6, 166666666ull}, {90, 11111111ull}, {0, 1000000ull}};
    for (const auto& c : cases) EXPECT_EQ(playback_frame_step(c.fps), c.ns) << c.fps;
}

}  // namespace
}  // namespace kv2

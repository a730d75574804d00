// The on-chip calibration job on the simulated camera: the parameter texts
// sent to the camera, the exposure limit, the time limits of host-assisted
// runs and the failures of the runs that record their own.
#include "viewer/flows/on_chip_calib_manager.h"

#include "viewer/app/viewer_model.h"
#include "viewer/blocks/texture_buffer.h"
#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"

#include "calibration_camera.h"
#include "camera.h"
#include "gl_context.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// The texts are compared character by character, so key spelling, key order, spaces and line
// breaks all belong to what is checked.
TEST(calibration_json, texts_of_the_run_kinds_with_the_defaults) {
    calibration_parameters p;
    EXPECT_EQ(calibration_json(p),
              "{\n \"calib type\":0,\n \"host assistance\":0,\n \"speed\":2,\n \"average step count\":20,\n"
              " \"scan parameter\":0,\n \"step count\":20,\n \"apply preset\":1,\n \"accuracy\":2,\n"
              " \"scan only\":0,\n \"interactive scan\":0}");
    // Host assistance changes two fields: its own, and "scan only", which goes from 0 to 1 with
    // it.
    p.host_assistance = 1;
    EXPECT_EQ(calibration_json(p),
              "{\n \"calib type\":0,\n \"host assistance\":1,\n \"speed\":2,\n \"average step count\":20,\n"
              " \"scan parameter\":0,\n \"step count\":20,\n \"apply preset\":1,\n \"accuracy\":2,\n"
              " \"scan only\":1,\n \"interactive scan\":0}");
    p = calibration_parameters{};
    // The kind is not sent as it stands: 3 becomes "calib type" 2, while the default kind above is
    // sent as 0. This kind also adds the "fl" and "fy" fields near the front and a "depth" field
    // at the end.
    p.calib_kind = 3;
    EXPECT_EQ(calibration_json(p),
              "{\n \"calib type\":2,\n \"host assistance\":0,\n \"fl step count\":51,\n \"fy scan range\":40,\n"
              " \"keep new value after sucessful scan\":1,\n \"fl data sampling\":1,\n \"adjust both sides\":0,\n"
              " \"fl scan location\":0,\n \"fy scan direction\":0,\n \"white wall mode\":0,\n \"speed\":2,\n"
              " \"average step count\":20,\n \"scan parameter\":0,\n \"step count\":20,\n \"apply preset\":1,\n"
              " \"accuracy\":2,\n \"scan only\":0,\n \"interactive scan\":0,\n \"depth\":0}");
}

const char* const kExposureError =
    "Exposure value is limiting the fps,\nfor the algorithm to be able to converge,\nplease reduce exposure value.";
const char* const kTimedOut = "Operation timed-out!\nCalibration process did not converge on time";

// Gives each test a fresh simulated camera and a manager built on it, so options and errors left
// by one test do not reach the next.
class calib_manager_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The rotation error gives the calibration something to correct. The firmware version
        // matters too: construction_reads_the_camera expects tare health support because of it.
        camera = std::make_unique<test::calibration_camera>(
            R"({"seed": 2, "devices": [{"right_rotation_error_deg": [0.3, 0, 0.2], "firmware": "5.16.0.1"}]})");
        // The manager is built from the camera's viewer, depth model and device, so the camera has
        // to exist first.
        manager = std::make_shared<on_chip_calib_manager>(viewer(), depth(), *camera->model, dev());
    }
    void TearDown() override {
        // Released before the camera, in the reverse order of SetUp, because the manager was given
        // references into it.
        manager.reset();
        camera.reset();
    }
    viewer_model& viewer() { return camera->viewer; }
    device& dev() { return camera->dev; }
    std::shared_ptr<subdevice_model>& depth() { return camera->depth; }
    // The test thread stands in for the UI thread.
    invoker direct() {
        // Runs the action at once on the calling thread, so whatever the job hands over is
        // finished when the call returns.
        return [](std::function<void()> action) { action(); };
    }
    // Returns an empty string when nothing is thrown, which lets the tests compare success and
    // failure through one value.
    std::string error_of(const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    stream_profile selected_depth_profile() {
        for (const auto& p : depth()->collect_selected_profiles(false))
            if (p.stream_type() == KV2_STREAM_DEPTH) return p;
        // Throwing here ends a test with a clear reason instead of letting it go on with an empty
        // profile.
        throw std::runtime_error("no depth profile selected");
    }

    std::unique_ptr<test::calibration_camera> camera;
    std::shared_ptr<on_chip_calib_manager> manager;
};

TEST_F(calib_manager_test, exposure_limit_stops_a_run_unless_auto_exposure_is_on) {
    struct exposure_case {
        float auto_exposure, exposure;
        // The limit is inclusive: 15500 still passes and 15501 is the first value that stops the
        // run.
        bool stops;
    } cases[] = {{0, 15500, false}, {0, 15501, true}, {1, 20000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure);
        depth()->sensor->set_option(KV2_OPTION_ENABLE_AUTO_EXPOSURE, c.auto_exposure);
        // Exposure is set by hand only while auto exposure is off; in the third case the number
        // just labels the trace.
        if (c.auto_exposure == 0) depth()->sensor->set_option(KV2_OPTION_EXPOSURE, c.exposure);
        const std::string error = error_of([&] { manager->calibrate(direct()); });
        if (c.stops) {
            EXPECT_EQ(error, kExposureError);
        } else {
            // Past the check the camera itself refuses: nothing streams.
            EXPECT_NE(error, kExposureError);
            EXPECT_NE(error.find("depth stream"), std::string::npos) << error;
        }
    }
}

TEST_F(calib_manager_test, host_assisted_runs_end_at_their_time_limit) {
    // The texture upload below makes OpenGL calls, so a window with a current context has to exist
    // first.
    test::gl_window window;
    const stream_profile profile = selected_depth_profile();
    test::frame_grabber grabber({dev(), depth()->sensor, profile});
    const frame shown = grabber.next();
    // Fills in the depth stream's view as if it were streaming, keyed by the profile's unique id,
    // with a texture that holds a real frame.
    auto& view = viewer().streams[profile.unique_id()];
    view.start_profile = profile;
    view.texture = std::make_shared<texture_buffer>();
    view.texture->upload(shown);
    // The UI thread keeps the view fed.
    invoker ui = [&](std::function<void()> action) {
        // Each action the job hands over also renews the arrival time, so the view looks live
        // however long the run takes.
        view.last_arrival = std::chrono::steady_clock::now();
        action();
    };
    struct limit_case {
        int kind;
        std::chrono::milliseconds per_pass;
        bool times_out;
    } cases[] = {
        {1, 1000ms, false},  // 8 frames in 8 s
        {1, 7000ms, true},   // beyond 20 s after 3 passes
        {1, 2900ms, true},   // the table comes in the pass that ends beyond the limit
        {3, 1500ms, true},   // tare allows 10 s
        {3, 1000ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.per_pass.count());
        manager->calib_kind = c.kind;
        manager->host_assistance = 1;
        // The same manager serves all cases, so old results are wiped; otherwise the table of a
        // run that converged could pass for that of the next.
        manager->health = manager->health_1 = -1;
        manager->new_calib.clear();
        const auto base = std::chrono::steady_clock::now();
        int calls = 0;
        // A made-up clock: calls++ yields the old count, so the first reading is base itself and
        // each later one adds per_pass. With 7000 ms the fourth reading is 21 s, past the limit of
        // 20 s, and no real time is spent waiting.
        manager->steady_now = [&] { return base + c.per_pass * calls++; };
        const std::string error = error_of([&] { manager->calibrate(ui); });
        if (c.times_out) {
            EXPECT_EQ(error, kTimedOut);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(manager->new_calib.size(), 512u);
            // Health is checked for kind 1 alone; for kind 3 the constant 1.0 takes its place and
            // the check passes.
            EXPECT_GT(c.kind == 1 ? manager->health : 1.0f, 0.75f);
        }
        // A run cut short leaves the camera's session open: end it.
        while (c.times_out) {
            float h[2];
            const auto rest = auto_calibrated_device(dev()).process_calibration_frame(shown, h, nullptr, 5000);
            // A non-empty result is the finished table, which ends the session, so the next case
            // can start its own. Runs that converged skip the loop because times_out is false.
            if (!rest.empty()) break;
        }
    }
}

// These three runs do not throw to the caller. They leave their outcome in failed and
// last_error(), and reset() clears both between the parts.
TEST_F(calib_manager_test, runs_that_record_their_own_failures) {
    // Focal length: the infrared streams never deliver.
    manager->calib_kind = 5;
    // No stream is set up under these ids, so the wait for frames cannot succeed.
    manager->uid = 901;
    manager->uid2 = 902;
    manager->calibrate_focal_length(direct());
    EXPECT_TRUE(manager->failed);
    EXPECT_FALSE(manager->last_error().empty());
    // The specific reason has to survive: the general failure text must not replace what the wait
    // reported.
    EXPECT_EQ(manager->last_error().find("Focal length calibration failed!"), std::string::npos);
    const std::string wait_error = manager->last_error();

    // Ground truth on an infrared stream that never delivers: the first
    // empty wait ends the run with the wait's own text, as above, instead
    // of 99 waits of 5 s each.
    manager->reset();
    manager->calib_kind = 4;
    manager->uid = 903;
    manager->get_ground_truth(direct());
    EXPECT_TRUE(manager->failed);
    EXPECT_EQ(manager->last_error(), wait_error);

    // UV mapping: the camera finds no infrared or colour frames among what
    // it is handed, and returns no table.
    manager->reset();
    manager->calib_kind = 6;
    manager->uid = 1;
    manager->uid2 = 2;
    manager->color_uid = 3;
    std::vector<frame_queue> queues;
    for (int key : {1, 2, 3}) {
        // The queue map belongs to the viewer, so it is changed under the viewer's mutex, taken
        // anew for each key.
        std::lock_guard<std::mutex> lock(viewer().streams_mutex);
        // The queue is stored under the key the manager looks up, and the copy kept here is what
        // the feeder fills without the lock.
        queues.push_back(viewer().post_processing.queues.emplace(key, frame_queue(1)).first->second);
    }
    test::frame_grabber grabber({dev(), depth()->sensor, selected_depth_profile()});
    // Atomic because the feeder thread reads it while the test thread clears it.
    std::atomic<bool> feeding{true};
    // The calibration runs on the test thread, so frames have to come from another one. All three
    // queues get depth frames, which is why none of them holds what the camera needs.
    std::thread feeder([&] {
        while (feeding)
            for (auto& q : queues) q.enqueue(grabber.next());
    });
    manager->calibrate_uv_map(direct());
    feeding = false;
    // Joined before the queues and the grabber go out of scope, as the feeder uses both;
    // destroying a thread that is still joinable would end the program.
    feeder.join();
    EXPECT_TRUE(manager->failed);
    EXPECT_EQ(manager->last_error(),
              "UV-Mapping calibration failed!\nPlease adjust the camera position\nand make sure the specific target "
              "is\ninside the ROI of the camera images!");
}

// Kind 1, no host assistance and a ground truth of 1200 are the starting values that the other
// tests of this fixture build on or replace.
TEST_F(calib_manager_test, construction_reads_the_camera) {
    EXPECT_EQ(manager->device_name, dev().get_info(KV2_CAMERA_INFO_NAME));
    EXPECT_EQ(manager->host_assistance, 0);
    EXPECT_TRUE(manager->tare_health_supported);  // 5.16.0.1 is newer than 05.12.14.100
    EXPECT_TRUE(manager->px_py_only);
    EXPECT_EQ(manager->calib_kind, 1);
    EXPECT_EQ(manager->ground_truth, 1200.0f);
}

}  // namespace
}  // namespace kv2

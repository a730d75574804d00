// The scene's motion on the camera's clock: which step of a path or of a
// target sequence a frame shows follows from its timestamp alone.
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <test_support/scratch_folder.h>

#include "sim_support.h"

namespace {

class scene_motion_test : public sim_fixture {
protected:
    // The stereo sensor's 640 x 480 Z16 depth at 30 fps of the first device,
    // with its intrinsics; start() opens and starts it, stop() ends it.
    struct depth_stream {
        owner<kv2_device> dev;
        owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
        owner<kv2_sensor> stereo{nullptr, kv2_delete_sensor};
        owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
        const kv2_stream_profile* profile = nullptr;
        kv2_intrinsics in{};
        owner<kv2_frame_queue> queue{nullptr, kv2_delete_frame_queue};

        // The depth at the pixel of the direction (x / z, y / z).
        int pixel_x(double direction) const { return static_cast<int>(std::lround(in.fx * direction + in.ppx)); }
        int pixel_y(double direction) const { return static_cast<int>(std::lround(in.fy * direction + in.ppy)); }
    };
    depth_stream open_depth() {
        depth_stream d{first_device()};
        d.sensors.reset(KV2_OK(kv2_query_sensors(d.dev.get(), &e)));
        d.stereo.reset(KV2_OK(kv2_create_sensor(d.sensors.get(), 0, &e)));
        d.profile = find_profile(d.stereo.get(), KV2_STREAM_DEPTH, 0, 640, 480, KV2_FORMAT_Z16, 30, d.keep);
        if (d.profile) KV2_OK_VOID(kv2_get_video_stream_intrinsics(d.profile, &d.in, &e));
        return d;
    }
    void start(depth_stream& d, int queue_size) {
        KV2_OK_VOID(kv2_open(d.stereo.get(), d.profile, &e));
        d.queue.reset(KV2_OK(kv2_create_frame_queue(queue_size, &e)));
        KV2_OK_VOID(kv2_start_queue(d.stereo.get(), d.queue.get(), &e));
    }
    void stop(depth_stream& d) {
        KV2_OK_VOID(kv2_stop(d.stereo.get(), &e));
        KV2_OK_VOID(kv2_close(d.stereo.get(), &e));
        d.queue.reset();
    }
    // The depth of one frame at pixel (x, y).
    int depth_at(const frame_owner& f, int x, int y) {
        const auto* depth = static_cast<const uint16_t*>(KV2_OK(kv2_get_frame_data(f.f, &e)));
        const int stride = KV2_OK(kv2_get_frame_stride_in_bytes(f.f, &e)) / 2;
        return depth[y * stride + x];
    }
};

constexpr double kPi = 3.14159265358979323846;

struct expected_step {
    double hold_ms;
    double depth_mm;  // at the probed pixel, from the scene's geometry
};

TEST_F(scene_motion_test, each_frame_shows_the_step_its_timestamp_falls_in) {
    // A bare wall 1500 mm ahead, facing the camera, with no noise and no holes.
    const std::string still = R"("distance_mm": 1500, "tilt_x_deg": 0, "tilt_y_deg": 0, "disparity_noise_px": 0,
                                 "hole_fraction": 0)";
    struct motion_case {
        const char* name;
        std::string scene;
        double probe[2];  // the probed direction: x / z and y / z
        std::vector<expected_step> steps;
    } cases[] = {
        // A 20 mm thick box stands 800 mm ahead in the middle. Shifted 500 mm
        // aside it leaves the wall in view; the wall turned 25 degrees about
        // y meets the axis at 1500 / cos 25.
        {"path",
         "{" + still + R"(, "boxes": [{"centre_mm": [0, 0, 800], "size_mm": [200, 200, 20]}],
          "motion": {"path": [{"hold_ms": 250}, {"hold_ms": 200, "shift_mm": [500, 0]},
                              {"hold_ms": 150, "shift_mm": [500, 0], "turn_deg": [0, 25, 0]}]}})",
         {0, 0},
         {{250, 790}, {200, 1500}, {150, 1500 / std::cos(25 * kPi / 180)}}},
        // The target held up 100 mm below the axis at two distances; the
        // probe's ray meets its panel at both (55 mm from its centre at 700).
        {"target poses",
         "{" + still + R"(, "target": {"offset_mm": [0, 100]},
          "motion": {"target_poses": [{"hold_ms": 300, "distance_mm": 450}, {"hold_ms": 200, "distance_mm": 700}]}})",
         {0, 100.0 / 450},
         {{300, 450}, {200, 700}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV2_OK_VOID(kv2_test_reset_simulation(("{\"scene\": " + c.scene + "}").c_str(), &e));
        depth_stream d = open_depth();
        ASSERT_NE(d.profile, nullptr);
        const int px = d.pixel_x(c.probe[0]), py = d.pixel_y(c.probe[1]);
        start(d, 64);
        double period = 0;
        for (const auto& s : c.steps) period += s.hold_ms;
        std::vector<int> seen(c.steps.size(), 0);
        // Two and a half loops: every step is seen, and again after the loop.
        for (int n = 0; n < 45; ++n) {
            frame_owner f(KV2_OK(kv2_wait_for_frame(d.queue.get(), 10000, &e)));
            const double t = KV2_OK(kv2_get_frame_timestamp(f.f, &e));  // ms since the camera started
            double into = std::fmod(t, period);
            size_t step = 0;
            while (step + 1 < c.steps.size() && into >= c.steps[step].hold_ms) into -= c.steps[step++].hold_ms;
            // Frames within a millisecond of a change are left out.
            if (into < 1 || c.steps[step].hold_ms - into < 1) continue;
            EXPECT_NEAR(depth_at(f, px, py), c.steps[step].depth_mm, 3) << "frame at " << t << " ms, step " << step;
            ++seen[step];
        }
        stop(d);
        for (size_t s = 0; s < seen.size(); ++s) EXPECT_GE(seen[s], 2) << "step " << s;
    }
}

// A hand-held sweep loops over the same views: each is ray cast once, in
// the first loop, however many views the loop holds, and the later loops
// only add their noise. The SDK's debug log names each view it casts.
TEST_F(scene_motion_test, a_looping_path_casts_each_of_its_views_once) {
    test_support::scratch_folder folder("kv2-motion");
    const std::string log = folder.file("debug.log");
    KV2_OK_VOID(kv2_log_to_file(KV2_LOG_SEVERITY_DEBUG, log.c_str(), &e));
    // Sixteen places of a box before the wall, more than a dozen views.
    std::string path;
    for (int k = 0; k < 16; ++k)
        path += std::string(k ? ", " : "") + "{\"hold_ms\": 100, \"shift_mm\": [" + std::to_string(40 * k - 320) + ", 0]}";
    KV2_OK_VOID(kv2_test_reset_simulation(
        (R"({"scene": {"boxes": [{"centre_mm": [0, 0, 800], "size_mm": [200, 200, 20]}], "motion": {"path": [)" + path +
         "]}}}")
            .c_str(),
        &e));
    auto dev = first_device();
    const opened_sensor opened = open_sensor(dev.get(), 0, KV2_STREAM_DEPTH, 0, 256, 144, KV2_FORMAT_Z16, 90);
    kv2_sensor* stereo = opened.sensor.get();
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(8, &e)), kv2_delete_frame_queue);
    KV2_OK_VOID(kv2_start_queue(stereo, q.get(), &e));
    // Three loops of the camera's clock.
    double first = -1, last = 0;
    while (last - first < 3 * 16 * 100) {
        frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 10000, &e)));
        last = KV2_OK(kv2_get_frame_timestamp(f.f, &e));
        if (first < 0) first = last;
    }
    KV2_OK_VOID(kv2_stop(stereo, &e));
    KV2_OK_VOID(kv2_close(stereo, &e));
    KV2_OK_VOID(kv2_log_to_file(KV2_LOG_SEVERITY_NONE, log.c_str(), &e));

    std::ifstream in(log);
    std::map<std::string, int> casts;
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find("ray cast for scene "); at != std::string::npos) ++casts[line.substr(at)];
    EXPECT_GE(casts.size(), 16u);
    for (const auto& c : casts) EXPECT_EQ(c.second, 1) << c.first;
}

TEST_F(scene_motion_test, a_motion_given_later_starts_then_and_null_stops_it) {
    KV2_OK_VOID(kv2_test_reset_simulation(R"({"scene": {"disparity_noise_px": 0, "hole_fraction": 0}})", &e));
    // Given 1.5 s after the camera started, the motion counts from then: the
    // first pose holds for its first second (counted from the camera's
    // start, the second pose would hold from 1 s to 4 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    KV2_OK_VOID(kv2_test_set_scene(nullptr, R"({"motion": {"target_poses": [{"hold_ms": 1000, "distance_mm": 300},
                                                {"hold_ms": 3000, "distance_mm": 600}]}})", &e));
    depth_stream d = open_depth();
    ASSERT_NE(d.profile, nullptr);
    const auto centre_depth = [&] {
        start(d, 4);
        frame_owner f(KV2_OK(kv2_wait_for_frame(d.queue.get(), 10000, &e)));
        const int v = depth_at(f, static_cast<int>(d.in.ppx), static_cast<int>(d.in.ppy));
        f = frame_owner();
        stop(d);
        return v;
    };
    EXPECT_NEAR(centre_depth(), 300, 3);
    // Stopped: the last members given stay (the default target 500 mm ahead).
    KV2_OK_VOID(kv2_test_set_scene(nullptr, R"({"motion": null, "target": {"distance_mm": 500}})", &e));
    EXPECT_NEAR(centre_depth(), 500, 3);
}

TEST_F(scene_motion_test, bad_motions_are_refused) {
    const char* bad[] = {
        R"({"motion": []})",
        R"({"motion": {"paths": []}})",
        R"({"motion": {"path": [{"shift_mm": [10, 0]}]}})",
        R"({"motion": {"path": [{"hold_ms": 0, "shift_mm": [10, 0]}]}})",
        R"({"motion": {"path": [{"hold_ms": 100, "tilt_x_deg": 3}]}})",
        R"({"motion": {"path": [{"hold_ms": 100, "turn_deg": [0, 90, 0]}]}})",
        R"({"motion": {"target_poses": [{"hold_ms": 100, "distance_mm": 20}]}})",
        R"({"motion": {"target_poses": {"hold_ms": 100}}})",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EQ(KV2_FAILS_WITH(kv2_test_set_scene(nullptr, b, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    }
}

}  // namespace

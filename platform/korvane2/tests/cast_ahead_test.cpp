// A moving scene's views are ray cast ahead of its motion, off the frame
// thread: with every cast slowed down, frames still leave the camera as
// they are made, and each shows the step its timestamp falls in.
#include "sim_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// A box 600 mm ahead in front of the wall at 1000 mm; the sweep holds it at
// the centre, then 500 mm aside (the wall seen there), 1500 ms each.
constexpr double kHoldMs = 1500;
const char kSweep[] =
    R"({"seed": 4, "noise": "per_scene", "scene": {"distance_mm": 1000, "tilt_x_deg": 0, "tilt_y_deg": 0,)"
    R"( "hole_fraction": 0, "boxes": [{"centre_mm": [0, 0, 600], "size_mm": [300, 300, 20], "texture_mm": 20}],)"
    R"( "motion": {"path": [{"hold_ms": 1500, "shift_mm": [0, 0]}, {"hold_ms": 1500, "shift_mm": [500, 0]}]}},)"
    R"( "devices": [{"sensors": ["depth"]}]})";

struct seen {
    double timestamp_ms;       // hardware clock: since the camera started
    double arrival_minus_ms;   // host arrival time less the timestamp, steady clock
    double centre_mm;
};

class CastAhead : public sim_fixture {
protected:
    void TearDown() override {
        kv2_test_set_cast_delay_ms(0);
        sim_fixture::TearDown();
    }
    // The frames of `depth` for `ms`, each with its median depth at the
    // centre, and when each was taken off the queue (ms after the start).
    std::vector<seen> stream(kv2_sensor* depth, double ms, std::vector<double>* taken = nullptr) {
        owner<kv2_frame_queue> queue(KV2_OK(kv2_create_frame_queue(64, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_queue(depth, queue.get(), &e));
        std::vector<seen> frames;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(static_cast<int>(ms))) {
            kv2_frame* f = nullptr;
            if (!KV2_OK(kv2_poll_for_frame(queue.get(), &f, &e))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            frame_owner own(f);
            const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double t = KV2_OK(kv2_get_frame_timestamp(f, &e));
            const auto* z = static_cast<const uint16_t*>(KV2_OK(kv2_get_frame_data(f, &e)));
            const float units = KV2_OK(kv2_depth_frame_get_units(f, &e)) * 1000;
            std::vector<double> centre;
            for (int y = 110; y < 130; ++y)
                for (int x = 202; x < 222; ++x)
                    if (z[y * 424 + x]) centre.push_back(z[y * 424 + x] * units);
            EXPECT_GT(centre.size(), 200u);
            if (centre.empty()) break;
            std::nth_element(centre.begin(), centre.begin() + centre.size() / 2, centre.end());
            frames.push_back({t, now - t, centre[centre.size() / 2]});
            if (taken) taken->push_back(now);
        }
        KV2_OK_VOID(kv2_stop(depth, &e));
        return frames;
    }
};

TEST_F(CastAhead, FramesLeaveAsTheyAreMadeAndShowTheirStep) {
    KV2_OK_VOID(kv2_test_reset_simulation(kSweep, &e));
    auto dev = first_device();
    const opened_sensor opened = open_sensor(dev.get(), 0, KV2_STREAM_DEPTH, 0, 424, 240, KV2_FORMAT_Z16, 30);
    kv2_sensor* depth = opened.sensor.get();
    // Every view from here on (the second step's first) takes a second to cast.
    kv2_test_set_cast_delay_ms(1000);
    const std::vector<seen> frames = stream(depth, 3.5 * kHoldMs);
    KV2_OK_VOID(kv2_close(depth, &e));

    // The frames span both steps and the change back.
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames.front().timestamp_ms, kHoldMs);
    EXPECT_GT(frames.back().timestamp_ms, 2 * kHoldMs + 100);
    // Each shows the box (600 mm) in the first step, the wall (1000 mm) in the second.
    for (const seen& s : frames) {
        const bool box_step = static_cast<long long>(std::floor(s.timestamp_ms / kHoldMs)) % 2 == 0;
        EXPECT_NEAR(s.centre_mm, box_step ? 600 : 1000, 15) << "frame at " << s.timestamp_ms << " ms";
    }
    // Each left the camera about when it was made: no frame waited for the
    // second's cast (the earliest arrival marks the camera's clock offset).
    double offset = frames.front().arrival_minus_ms, late = offset;
    for (const seen& s : frames) {
        offset = std::min(offset, s.arrival_minus_ms);
        late = std::max(late, s.arrival_minus_ms);
    }
    EXPECT_LT(late - offset, 500) << "a frame left the camera late";
}

// A host slower to cast than the scene moves: six places of 250 ms each,
// every view taking 800 ms to cast (two at a time). The stream waits for
// the first round's views before its first frame; from then on its frames
// come at its rate, without gaps, each showing its own step.
TEST_F(CastAhead, ASlowHostStreamsEveryStepAfterTheFirstRoundIsCast) {
    constexpr double kStepMs = 250;
    // The box at the centre on even steps, moved aside (the wall seen) on
    // odd ones; each step a view of its own.
    KV2_OK_VOID(kv2_test_reset_simulation(
        R"({"seed": 4, "noise": "per_scene", "scene": {"distance_mm": 1000, "tilt_x_deg": 0, "tilt_y_deg": 0,)"
        R"( "hole_fraction": 0, "boxes": [{"centre_mm": [0, 0, 600], "size_mm": [300, 300, 20], "texture_mm": 20}],)"
        R"( "motion": {"path": [{"hold_ms": 250, "shift_mm": [0, 0]}, {"hold_ms": 250, "shift_mm": [500, 0]},)"
        R"( {"hold_ms": 250, "shift_mm": [2, 0]}, {"hold_ms": 250, "shift_mm": [502, 0]},)"
        R"( {"hold_ms": 250, "shift_mm": [4, 0]}, {"hold_ms": 250, "shift_mm": [504, 0]}]}},)"
        R"( "devices": [{"sensors": ["depth"]}]})",
        &e));
    auto dev = first_device();
    const opened_sensor opened = open_sensor(dev.get(), 0, KV2_STREAM_DEPTH, 0, 424, 240, KV2_FORMAT_Z16, 30);
    kv2_test_set_cast_delay_ms(800);
    std::vector<double> taken;
    const std::vector<seen> frames = stream(opened.sensor.get(), 7000, &taken);
    KV2_OK_VOID(kv2_close(opened.sensor.get(), &e));

    ASSERT_GT(frames.size(), 60u);
    // Two rounds and more after the first frame.
    EXPECT_GT(frames.back().timestamp_ms - frames.front().timestamp_ms, 12 * kStepMs);
    for (const seen& s : frames) {
        const bool box_step = static_cast<long long>(std::floor(s.timestamp_ms / kStepMs)) % 2 == 0;
        EXPECT_NEAR(s.centre_mm, box_step ? 600 : 1000, 15) << "frame at " << s.timestamp_ms << " ms";
    }
    // At 30 fps, no frame missing between the first and the last.
    double longest = 0;
    for (size_t i = 1; i < frames.size(); ++i) longest = std::max(longest, frames[i].timestamp_ms - frames[i - 1].timestamp_ms);
    EXPECT_LT(longest, 100) << "a gap in the stream";
    double late = 0;
    for (size_t i = 1; i < taken.size(); ++i) late = std::max(late, taken[i] - taken[i - 1]);
    EXPECT_LT(late, 250) << "frames came in bursts";
}

}  // namespace

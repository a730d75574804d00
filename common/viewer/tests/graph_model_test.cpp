// The motion graph's sampling: one sample per 50 ms of its own stream type,
// none while paused, and a reset back to flat lines.
#include "viewer/blocks/graph_model.h"

#include "camera.h"

#include <core/clock.h>

#include <gtest/gtest.h>

#include <chrono>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

TEST(graph_model, samples_every_fifty_milliseconds_of_its_own_stream_only) {
    context ctx;
    const frame gyro = test::frame_grabber(test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200)).next();
    const frame accel = test::frame_grabber(test::find_stream(ctx, KV2_STREAM_ACCEL, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 100)).next();
    manual_clock clock;
    graph_model g("Accel graph", KV2_STREAM_ACCEL, true, clock);
    for (char axis : {'x', 'y', 'z', 'n'}) {
        const auto s = g.series(axis);
        ASSERT_EQ(s.size(), 300u);
        EXPECT_EQ(s.back(), 0.0f);
    }

    // Frames 10 ms apart over 200 ms: four samples.
    for (int i = 0; i < 20; ++i) {
        clock.advance(10ms);
        g.process(accel);
        g.process(gyro);  // another stream type: ignored
    }
    const kv2_vector v = motion_frame(accel).get_motion_data();
    auto y = g.series('y');
    ASSERT_EQ(y.size(), 300u);
    EXPECT_EQ(y[295], 0.0f);
    for (size_t i = 296; i < 300; ++i) EXPECT_FLOAT_EQ(y[i], v.y) << i;
    EXPECT_NEAR(g.series('n').back(), std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1e-4);

    g.pause();
    clock.advance(500ms);
    g.process(accel);
    EXPECT_EQ(g.series('y')[295], 0.0f) << "nothing while paused";
    g.resume();
    g.process(accel);
    EXPECT_FLOAT_EQ(g.series('y')[295], v.y);

    g.reset();
    const auto flat = g.series('y');
    EXPECT_EQ(flat, std::vector<float>(300, 0.0f));
}

}  // namespace
}  // namespace kv2

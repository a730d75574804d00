/*
 * Checks how an animated integer moves from a start to a target over a span of ticks, holds its
 * end values outside that span and takes a new target midway.
 */
#include "viewer/shell/animated_int.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

TEST(animated_int, eases_from_start_to_target) {
    const animated_int::ticks start = 1'000'000, duration = 2'000'000;  // 200 ms
    const animated_int height(100, 300, start, duration);
    EXPECT_EQ(height.get(start), 100);
    EXPECT_EQ(height.get(start - 5000), 100);
    EXPECT_EQ(height.get(start + duration / 2), 200);
    // A quarter of the way, s = 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625, and 100 + 200 * s = 131.25
    // is cut to 131.
    EXPECT_EQ(height.get(start + duration / 4), 131);  // s = 0.15625
    EXPECT_EQ(height.get(start + duration), 300);
    EXPECT_EQ(height.get(start + 10 * duration), 300);
}

TEST(animated_int, a_duration_under_ten_ticks_is_finished) {
    for (animated_int::ticks duration : {0, 1, 9})
        EXPECT_EQ(animated_int(5, 50, 100, duration).get(100), 50) << duration;
}

TEST(animated_int, animate_to_restarts_from_the_current_value) {
    animated_int value(0, 0, 0, 0);
    // The duration is 100 seconds, so the clock read by get() has hardly moved the value.
    value.animate_to(80, 1'000'000'000);
    EXPECT_EQ(value.get(), 0);
    EXPECT_EQ(value.target(), 80);
}

}  // namespace
}  // namespace kv2

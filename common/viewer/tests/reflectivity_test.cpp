// The reflectivity estimate and its stabiliser.
#include "viewer/blocks/reflectivity.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kv2 {
namespace {

TEST(reflectivity_estimate, samples_fill_the_history_only_inside_the_image) {
    reflectivity r;
    for (int i = 0; i < 20; ++i) {
        r.add_depth_sample(4096, 640, 10);
        r.add_depth_sample(4096, 10, 480);
        r.add_depth_sample(4096, -1, 10);
    }
    EXPECT_EQ(r.get_samples_ratio(), 0.0f);
    EXPECT_THROW(r.get_reflectivity(100, 6000, 200), std::logic_error);
    for (int i = 0; i < 50; ++i) r.add_depth_sample(4096, 320, 240);
    EXPECT_EQ(static_cast<int>(r.get_samples_ratio() * 7), 3);
    for (int i = 0; i < 60; ++i) r.add_depth_sample(4096, 320, 240);
    EXPECT_TRUE(r.is_history_full());
    r.reset_history();
    EXPECT_EQ(r.get_samples_ratio(), 0.0f);
}

TEST(reflectivity_estimate, classes_follow_the_ir_and_spread_estimates) {
    // Centre pixel: the sample is the depth value x 16000 / 65536, rounded.
    // 4096 gives 1000, so m = 1.
    struct row {
        const char* what;
        int samples;
        bool alternate;  // 4096 and 4112 in turn: a spread of 2 instead of 0
        float noise, range, ir;
        float expected;  // 0: N/A
    };
    const row rows[] = {
        // Fewer than 95 samples: only the IR estimate. signal 200 ->
        // L = 6.75 e^-2.4 x 9/9 = 0.6124, A = 0.85 / 0.375 = 2.27 -> 0.95.
        {"few samples, bright target", 60, false, 0, 9, 200, 0.85f},
        // A dimmer reference: L = 6.75 e^-0.6 x 9 / 9 = 3.704, A = 0.85 / 13.72 = 0.062.
        {"few samples, dark target", 60, false, 0, 9, 50, 0.1f},
        // Noise above 149 (raw noise x 0.0625) and a zero spread: no estimate.
        {"too noisy and no spread", 100, false, 2400, 9, 200, 0.0f},
        // Spread 2 (b = 1): K = (2.25 ln 2 + 1.56) x 9/9 = 3.12, B = 0.85 / 9.73 = 0.087.
        {"spread only", 100, true, 2400, 9, 200, 0.1f},
    };
    for (const row& c : rows) {
        reflectivity r;
        for (int i = 0; i < c.samples; ++i) r.add_depth_sample(c.alternate && i % 2 ? 4112.f : 4096.f, 320, 240);
        if (c.expected == 0) {
            EXPECT_THROW(r.get_reflectivity(c.noise, c.range, c.ir), std::logic_error) << c.what;
        } else {
            EXPECT_FLOAT_EQ(r.get_reflectivity(c.noise, c.range, c.ir), c.expected) << c.what;
        }
    }
}

TEST(stabilized_value, a_class_shows_once_it_holds_and_the_old_one_stays_while_present) {
    stabilized_value s(10);
    EXPECT_THROW(s.get(0.75f), std::runtime_error);
    for (int i = 0; i < 8; ++i) s.add(0.4f);
    for (int i = 0; i < 2; ++i) s.add(0.55f);
    EXPECT_FLOAT_EQ(s.get(0.75f), 0.4f);
    for (int i = 0; i < 4; ++i) s.add(0.55f);  // now six of 0.55, four of 0.4
    EXPECT_FLOAT_EQ(s.get(0.75f), 0.4f);
    for (int i = 0; i < 4; ++i) s.add(0.55f);  // 0.4 is gone
    EXPECT_FLOAT_EQ(s.get(0.75f), 0.55f);

    for (float bad : {0.0f, 1.5f}) {
        try {
            s.get(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "illegal stabilization percentage " + std::to_string(bad));
        }
    }
}

}  // namespace
}  // namespace kv2

// The rows of the motion and pose readouts.
#include "viewer/core/motion_overlays.h"

#include "viewer/shell/theme.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

// The 3-4-0 input makes the fourth value a whole number, sqrt(9 + 16 + 0) = 5, so its text can be
// compared exactly.
TEST(motion_rows, three_axes_and_their_norm) {
    const auto rows = motion_rows(3, 4, 0, "Meter/Sec^2");
    ASSERT_EQ(rows.size(), 4u);
    const char* names[] = {"X", "Y", "Z", "N"};
    const char* tips[] = {"Vector X", "Vector Y", "Vector Z", "||V|| = SQRT(X^2 + Y^2 + Z^2)"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].description, tips[i]);
        // The three axes carry the caller's unit text unchanged, while the fourth row holds the
        // word Norm in its units field.
        EXPECT_EQ(rows[i].units, i < 3 ? "Meter/Sec^2" : "Norm");
    }
    EXPECT_EQ(signed_fixed(rows[3].value, 3), "+5.000");
    // The sign is that of the value before rounding: -0.0004 becomes zero at three decimals and
    // still prints its minus.
    EXPECT_EQ(signed_fixed(-0.0004f, 3), "-0.000");
    EXPECT_EQ(rows[1].name_colour.y, 1.f);
    EXPECT_FLOAT_EQ(rows[1].selection_colour.y, 100 / 255.f);
}

// Fields not set here, both accelerations among them, stay zero because of the {} initialiser;
// callers vary just the confidence.
kv2_pose sample_pose(uint32_t confidence) {
    kv2_pose p{};
    p.translation = {1, -0.5f, 0.25f};
    p.velocity = {0.1f, 0, 0};
    p.rotation = {0, 0.5f, 0, 0.866f};
    p.angular_velocity = {0, 0.25f, 0};
    p.tracker_confidence = confidence;
    return p;
}

TEST(pose_rows, order_units_and_which_rows_the_tile_view_keeps) {
    const auto rows = pose_rows(sample_pose(3), true);
    const char* labels[] = {"Confidence",  "Velocity",    "Angular Velocity", "Acceleration",
                            "Angular Acceleration", "Translation", "Rotation"};
    ASSERT_EQ(rows.size(), 7u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        // Translation and rotation sit at indexes 5 and 6, so a row inserted before them shifts
        // this check as well as the label table.
        EXPECT_EQ(rows[i].always_shown, i >= 5) << labels[i];
    }
    EXPECT_EQ(pose_value_text(rows[0]), "High");
    EXPECT_EQ(pose_value_text(rows[5]), "[+1.000, -0.500, +0.250]");
    EXPECT_EQ(rows[5].units, "(meters)");
    EXPECT_EQ(pose_value_text(rows[6]), "[+0.000, +0.500, +0.000, +0.866]");
    EXPECT_EQ(rows[1].units, "(meters/Sec)");
    EXPECT_EQ(rows[4].units, "(Radians/Sec^2)");
}

TEST(pose_rows, feet_convert_lengths_but_not_angles) {
    const auto rows = pose_rows(sample_pose(0), false);
    // One metre is about 3.28084 feet: 1 gives 3.281, -0.5 gives -1.640 and 0.25 gives 0.820.
    EXPECT_EQ(pose_value_text(rows[5]), "[+3.281, -1.640, +0.820]");
    EXPECT_EQ(rows[5].units, "(feet)");
    EXPECT_EQ(pose_value_text(rows[1]), "[+0.328, +0.000, +0.000]");
    // Radians have no length in them, so 0.25 stays 0.25 although the pose is shown in feet.
    EXPECT_EQ(pose_value_text(rows[2]), "[+0.000, +0.250, +0.000]");
    EXPECT_EQ(pose_value_text(rows[0]), "Failed");
}

TEST(pose_rows, values_are_coloured_by_tracker_confidence) {
    struct row {
        uint32_t confidence;
        float4 colour;
    };
    // The last row covers a confidence outside 0 to 3: 7 falls back to the same grey as 0.
    const row rows[] = {{0, {0.5f, 0.5f, 0.5f, 1}},
                        {1, color_from_rgba8(233, 0, 0, 255)},
                        {2, color_from_rgba8(229, 195, 101, 255)},
                        {3, color_from_rgba8(32, 224, 32, 255)},
                        {7, {0.5f, 0.5f, 0.5f, 1}}};
    for (const row& r : rows) {
        const float4 c = pose_confidence_colour(r.confidence);
        EXPECT_EQ(c.x, r.colour.x) << r.confidence;
        EXPECT_EQ(c.y, r.colour.y) << r.confidence;
        EXPECT_EQ(c.z, r.colour.z) << r.confidence;
    }
}

}  // namespace
}  // namespace kv2

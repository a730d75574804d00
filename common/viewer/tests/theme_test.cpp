/*
 * Pins the theme's constants and small lookups to fixed numbers, so a changed colour, table size
 * or fallback shows up as a failed test; the tests share no state and need no window.
 */
#include "viewer/shell/theme.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

// 174 / 255 = 0.6824 and 239 / 255 = 0.9373; the tolerance of 1e-4 is far below one byte step,
// about 0.0039.
TEST(theme, colours_are_bytes_over_255) {
    EXPECT_FLOAT_EQ(light_blue.x, 0.f);
    EXPECT_NEAR(light_blue.y, 0.6824f, 1e-4);
    EXPECT_NEAR(light_blue.z, 0.9373f, 1e-4);
    EXPECT_FLOAT_EQ(light_blue.w, 1.f);
    EXPECT_NEAR(translucent_dark.w, 0.6667f, 1e-4);
    EXPECT_EQ(slate_grey, slate_grey_alt);
    EXPECT_EQ(transparent, (float4{0, 0, 0, 0}));
}

TEST(theme, lighten_clamps_each_channel) {
    const float4 c{0.95f, 0.5f, 0.05f, 1.f};
    // 0.95 + 0.1 is cut to 1, and 0.05 - 0.1 to 0.
    const float4 up = lighten_color(c, 0.1f);
    EXPECT_FLOAT_EQ(up.x, 1.f);
    EXPECT_FLOAT_EQ(up.y, 0.6f);
    EXPECT_FLOAT_EQ(up.w, 1.f);
    EXPECT_FLOAT_EQ(lighten_color(c, -0.1f).z, 0.f);
}

TEST(theme, label_colour_table) {
    const auto table = make_id_color_table();
    EXPECT_EQ(table.size(), 13u);
    EXPECT_EQ(table.at(7), (float3{1.f, 0.65f, 0.2f}));
    EXPECT_EQ(table.at(6), (float3{0.f, 0.f, 1.f}));
    EXPECT_EQ(table.count(13), 0u);
}

TEST(theme, rectified_resolutions_without_entry_read_zero) {
    EXPECT_EQ(rectified_resolutions().size(), 14u);
    EXPECT_EQ(rectified_resolution(8).width, 1280);
    EXPECT_EQ(rectified_resolution(8).height, 800);
    // An id without an entry reads as 0 x 0 instead of throwing.
    for (uint16_t id : {10, 11, 16}) {
        EXPECT_EQ(rectified_resolution(id).width, 0) << id;
        EXPECT_EQ(rectified_resolution(id).height, 0) << id;
    }
}

TEST(theme, missing_file_marker_is_discarded) {
    EXPECT_TRUE(missing_file_marker().is_discarded());
}

}  // namespace
}  // namespace kv2

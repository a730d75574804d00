#include "viewer/core/stream_header.h"
#include "viewer/core/subdevice_model.h"

#include <gtest/gtest.h>

#include <string>

namespace kv2 {
namespace {

TEST(stream_title_test, shortens_in_steps_to_the_room_left_by_the_buttons) {
    const std::string n = "Korvane Depth Camera 410", s = "123456789012", m = "Stereo Module", t = "Depth";
    const std::string full = "Korvane Depth Camera 410 s.n:123456789012 | Stereo Module, Depth stream";
    // Counted characters: 54 for the full title, 33 without the name's
    // prefix, 13 with the short serial, 3 for the last word alone.
    const struct {
        float room;
        const char* shown;
    } cases[] = {
        {648, "Korvane Depth Camera 410 s.n:123456789012 | Stereo Module, Depth stream"},
        {647, "410 s.n:123456789012 | Stereo Module Depth stream"},
        {396, "410 s.n:123456789012 | Stereo Module Depth stream"},
        {395, "410 s.n:..012 Depth stream"},
        {156, "410 s.n:..012 Depth stream"},
        {155, "410 Depth stream"},
        {36, "410 Depth stream"},
        {35, ""},
        {-10, ""},
    };
    for (const auto& c : cases) {
        const stream_title title = fit_stream_title(n, s, m, t, c.room);
        EXPECT_EQ(title.shown, c.shown) << c.room;
        EXPECT_EQ(title.full, full);
    }
    // A serial of fewer than five characters shortens to "..".
    EXPECT_EQ(fit_stream_title(n, "1234", m, t, 12 * 13).shown, "410 s.n:.. Depth stream");
}

TEST(stream_header_test, budgets_one_button_per_condition) {
    const struct {
        bool can_close;
        size_t views;
        int type, format;
        float zoom_w;
        int expected;
    } cases[] = {
        {false, 1, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 1, 4},
        {true, 1, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 1, 5},
        {true, 2, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 1, 6},
        {true, 2, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 1, 7},
        {false, 1, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 1, 5},
        {false, 1, KV2_STREAM_OCCUPANCY, KV2_FORMAT_RAW8, 1, 5},
        {false, 1, KV2_STREAM_OCCUPANCY, KV2_FORMAT_RAW8, 0.5f, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(header_button_count(c.can_close, c.views, c.type, c.format, c.zoom_w), c.expected)
            << c.type << " " << c.views;
}

TEST(stream_footer_test, rounds_the_usable_range_down_to_steps_of_one_and_a_half_metres) {
    const struct {
        float range, shown;
    } cases[] = {{10.4f, 9.0f}, {4.4f, 3.0f}, {1.0f, 1.5f}, {7.4f, 6.0f}, {1.5f, 1.5f}, {0, 1.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(shown_usable_range(c.range), c.shown) << c.range;
}

TEST(stream_footer_test, the_box_grows_in_steps_of_20_pixels_to_its_longest_line) {
    const rect tile{100, 50, 640, 480};
    const struct {
        const char* text;
        bool two_lines;
        rect box;
    } cases[] = {
        {"0123456789", false, {105, 495, 100, 30}},   // 80 px: a full 20 more
        {"0123456789a", false, {105, 495, 100, 30}},  // 88 px
        {"abc\ndefgh", true, {105, 480, 60, 45}},     // the 6 characters from the break
        {"abcdefg\nhi", true, {105, 480, 80, 45}},    // the 8 up to and with the break
    };
    for (const auto& c : cases) EXPECT_EQ(footer_box(tile, c.text, c.two_lines), c.box) << c.text;
}

TEST(stream_footer_test, distances_switch_to_millimetres_below_20_cm_and_back_above_30_cm) {
    millimetre_readout() = false;
    const struct {
        float d;
        bool metric;
        const char* text;
    } steps[] = {
        {0.5f, true, " = 0.500 meters"},
        {0.15f, true, " = 150.000 millimeters"},
        {0.25f, true, " = 250.000 millimeters"},
        {0.3f, true, " = 300.000 millimeters"},
        {0.35f, true, " = 0.350 meters"},
        {0.25f, true, " = 0.250 meters"},
        {0, true, " = 0.000 meters"},
        {0.3048f, false, " = 1.000 feet"},
    };
    for (const auto& s : steps) EXPECT_EQ(distance_text(s.d, s.metric), s.text) << s.d;
    millimetre_readout() = false;
}

TEST(stream_tile_test, places_the_overview_and_the_metrics_region) {
    // 141 pixels on the longer side, 10 from the right and 27 from the bottom.
    EXPECT_EQ(zoom_overview_box({0, 0, 640, 480}), (rect{489, 347.25f, 141, 105.75f}));
    EXPECT_EQ(zoom_overview_box({0, 0, 480, 640}), (rect{364.25f, 472, 105.75f, 141}));
    // A tile too small for the box: the usable area.
    EXPECT_EQ(zoom_overview_box({0, 0, 100, 100}), (rect{10, 27, 80, 46}));

    const region_of_interest roi{160, 120, 480, 360};
    const rect tile{10, 20, 320, 240};
    EXPECT_EQ(roi_on_screen(roi, {640, 480}, {0, 0, 1, 1}, tile), (rect{90, 80, 160, 120}));
    // Zoomed into the bottom-right quarter: clamped to the tile.
    EXPECT_EQ(roi_on_screen(roi, {640, 480}, {0.5f, 0.5f, 0.5f, 0.5f}, tile), (rect{10, 20, 160, 120}));
    // No frame size yet: the region collapses to the tile's corner.
    EXPECT_EQ(roi_on_screen(roi, {0, 0}, {0, 0, 1, 1}, tile), (rect{10, 20, 0, 0}));
}

}  // namespace
}  // namespace kv2

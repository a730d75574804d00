// The text readouts of streams without a picture: the motion block (three
// axes and their norm) and the pose block (up to seven rows of tracking
// data), and how the 2D view feeds them from a view's newest frame.
#pragma once

#include "viewer/shell/float_types.h"
#include "viewer/shell/ux_window.h"

#include <korvane2/kv2_types.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace kv2 {

class stream_model;
class viewer_state;

struct motion_row {
    std::string name;
    float value = 0;
    std::string units;
    std::string description;
    float4 name_colour;
    float4 selection_colour;
    int indent = 0;
};

struct pose_row {
    static constexpr float unused = FLT_MAX;  // a spare slot; ends the value list
    std::string label;
    std::array<float, 4> values{unused, unused, unused, unused};
    std::string text_value;
    uint8_t precision = 3;
    bool is_signed = true;
    std::string units;
    std::string description;
    int fullscreen_indent = 50;
    bool always_shown = false;
    bool units_in_column = true;
    bool keep_colour = false;
};

// The four rows of a motion block: X, Y, Z in the caller's units, then the
// Euclidean norm.
std::vector<motion_row> motion_rows(float x, float y, float z, const std::string& units);
// The seven rows of a pose block; lengths in metres or, with `metric` off,
// in feet.
std::vector<pose_row> pose_rows(const kv2_pose& pose, bool metric);
// The row's text: its text value, or "[" + the values up to the first
// spare, fixed with the precision and an explicit sign, joined by ", " + "]".
std::string pose_value_text(const pose_row& row);
// A value's text in a motion row: fixed, 3 decimals, explicit sign.
std::string signed_fixed(float v, int decimals);
// Colour of the pose values for a tracker confidence.
float4 pose_confidence_colour(uint32_t confidence);

// The motion or pose readout of a visible view from the newest frame of its
// first texture queue (gyro, accelerometer, combined motion, pose).
void draw_motion_readouts(stream_model& view, const rect& picture, const mouse_info& mouse, viewer_state& viewer);

}  // namespace kv2

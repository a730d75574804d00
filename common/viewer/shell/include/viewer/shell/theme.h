// Theme colours and constant tables shared by every panel, window and 3D
// overlay. Fixed for the whole run.
#pragma once

#include "viewer/shell/float_types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>

namespace kv2 {

// The four 8-bit values divided by 255. The flag is not read.
constexpr float4 color_from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool = false) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
}

// Adds `amount` to red, green and blue; every channel clamped to [0, 1].
float4 lighten_color(const float4& c, float amount);

inline constexpr float4 light_grey = color_from_rgba8(230, 230, 230, 255);
inline constexpr float4 black = color_from_rgba8(0, 0, 0, 255);
inline constexpr float4 slate_grey = color_from_rgba8(62, 77, 89, 255);
inline constexpr float4 charcoal = color_from_rgba8(30, 30, 30, 255);
inline constexpr float4 dark_red = color_from_rgba8(200, 46, 54, 255);
inline constexpr float4 translucent_dark = color_from_rgba8(27, 33, 37, 170);
inline constexpr float4 near_black = color_from_rgba8(9, 11, 13, 255);
inline constexpr float4 dark_slate = color_from_rgba8(33, 40, 46, 255);
inline constexpr float4 bright_green = color_from_rgba8(32, 224, 32, 255);
inline constexpr float4 slate_grey_alt = color_from_rgba8(62, 77, 89, 255);
inline constexpr float4 dark_navy = color_from_rgba8(36, 44, 54, 255);
inline constexpr float4 light_blue = color_from_rgba8(0, 174, 239, 255);
inline constexpr float4 pale_blue = color_from_rgba8(195, 213, 229, 255);
inline constexpr float4 pink = color_from_rgba8(255, 146, 154, 255);
inline constexpr float4 orange = color_from_rgba8(255, 157, 0, 255);
inline constexpr float4 red = color_from_rgba8(233, 0, 0, 255);
inline constexpr float4 bright_red = color_from_rgba8(255, 46, 54, 255);
inline constexpr float4 blue = color_from_rgba8(0, 115, 200, 255);
inline constexpr float4 darkest_navy = color_from_rgba8(14, 17, 20, 255);
inline constexpr float4 teal_grey = color_from_rgba8(54, 66, 67, 255);
inline constexpr float4 dark_blue_grey = color_from_rgba8(36, 44, 51, 255);
inline constexpr float4 grey_blue = color_from_rgba8(80, 99, 115, 255);
inline constexpr float4 dark_grey_blue = color_from_rgba8(27, 33, 38, 255);
inline constexpr float4 transparent = color_from_rgba8(0, 0, 0, 0);
inline constexpr float4 white = color_from_rgba8(255, 255, 255, 255);
inline constexpr float4 sand_yellow = color_from_rgba8(229, 195, 101, 255);
inline constexpr float4 light_yellow = color_from_rgba8(255, 253, 191, 255);

// Colours of labelled point-cloud labels; a label without an entry is drawn
// black. A new map on each call.
std::map<int, float3> make_id_color_table();

// Name of the program's logger.
inline constexpr const char* logger_id = "libkorvane";

// What the JSON file reader returns for a file it cannot open.
const nlohmann::json& missing_file_marker();

struct resolution {
    int32_t width = 0;
    int32_t height = 0;
};

// Calibration-table resolutions by id; ids 10 and 11 have no entry.
const std::map<uint16_t, resolution>& rectified_resolutions();

// The resolution of `id`, 0 x 0 when it has no entry.
resolution rectified_resolution(uint16_t id);

}  // namespace kv2

// The layout rules of a stream tile's title bar, readout box and overlays:
// which title fits, how many buttons the bar holds, where the metrics region
// and the zoom overview go, and how the readouts are worded.
#pragma once

#include "viewer/shell/float_types.h"
#include "viewer/shell/stream_tiling.h"

#include <string>

namespace kv2 {

struct region_of_interest;

struct stream_title {
    std::string shown;  // what fits the bar
    std::string full;   // the tooltip when `shown` differs
};

// The longest form of "<device> s.n:<serial> | <sensor>, <stream> stream"
// whose counted characters, at 12 pixels each, fit `room` pixels.
stream_title fit_stream_title(const std::string& device_name, const std::string& serial,
                              const std::string& sensor_name, const std::string& stream_name, float room);

// Buttons of the title bar, 32 pixels each.
int header_button_count(bool can_close, size_t view_count, int stream_type, int format, float zoom_width);

// The maximum usable range as shown: whole steps of 1.5 m between 1.5 and 9.
float shown_usable_range(float range_m);

// The metrics region on the tile, with (W, H) the frame the region refers to
// and `zoom` the shown part of it; clamped to the tile.
rect roi_on_screen(const region_of_interest& roi, float2 frame, const rect& zoom, const rect& tile);

// The readout box at the bottom left of a tile for a text.
rect footer_box(const rect& tile, const std::string& text, bool two_lines);

// " = <d> meters", " = <d> millimeters" or " = <d> feet", 3 decimals. In
// metric units the process-wide millimetre flag switches on below 0.2 m and
// off above 0.3 m.
std::string distance_text(float distance_m, bool metric);
bool& millimetre_readout();

}  // namespace kv2

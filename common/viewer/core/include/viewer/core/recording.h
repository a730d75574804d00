// Recording a live device into a file, and the texts of playback times.
#pragma once

#include <kvwrap/kvwrap.h>

#include <cstdint>
#include <string>

namespace kv2 {

// A record device over a live device: whatever the device streams is also
// written to the file, which is finished when the last owner lets go.
class recorder : public device {
public:
    // `compression`: -1 the device's default, 0 off, 1 on.
    recorder(const device& live, const std::string& file, int compression);
    std::string filename() const;
};

// "H:MM:SS.mmm" of a playback time in nanoseconds; 1:02:03.004 for one hour,
// two minutes and 3.004 seconds.
std::string format_playback_time(uint64_t ns);

// The seek bar's position in percent: position / duration limited to 0..1,
// times 100, truncated; 0 while stopped and for a recording of no length.
int playback_progress_percent(uint64_t position, uint64_t duration, bool stopped);

// The step buttons' seek in nanoseconds: one frame period at `highest_fps`,
// 1 ms when no stream is shown (rate 0).
uint64_t playback_frame_step(double highest_fps);

// The speed of the speed combo's entry 0..4 (0.25, 0.5, 1, 1.5, 2); another
// index raises "Speed #<index> is unhandled".
float playback_speed(int index);

class viewer_state;
// The highest frame rate among the profiles of the viewer's stream views (0
// without any).
double highest_stream_rate(const viewer_state& viewer);

}  // namespace kv2

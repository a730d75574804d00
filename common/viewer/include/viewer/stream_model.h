// One stream view: the texture buffer that shows a stream profile's frames,
// the picture size, the arrival timing that tells a live stream from a
// stalled one, and the last frame's numbers and metadata.
#pragma once

#include "viewer/float_types.h"
#include "viewer/texture_buffer.h"

#include <core/event_ratio_window.h>
#include <kvwrap/kvwrap.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace kv2 {

class subdevice_model;
class viewer_model;

class stream_model {
public:
    using clock = std::chrono::steady_clock;

    stream_model();

    // Attaches the view to a sensor model and one of its profiles.
    void begin_stream(std::shared_ptr<subdevice_model> d, const stream_profile& p, const viewer_model& viewer);

    // A sensor model that is paused or streaming, or plays back a recording.
    bool is_stream_visible() const;
    // False once more than half of the last 1.5 s of checks found the
    // newest frame older than the view's two limits together.
    bool is_stream_alive();

    // Records the frame's numbers and uploads it; empty while paused (unless
    // the device plays back a recording). Under the viewer's streams_mutex.
    std::shared_ptr<texture_buffer> upload_frame(frame f);
    void upload_texture(frame f, kv2_format preferred = KV2_FORMAT_ANY);

    // Frames per second over the last arrivals; 0 before two arrived.
    double get_fps() const;

    std::shared_ptr<texture_buffer> texture;
    float2 size{640, 480};
    float2 original_size{640, 480};
    stream_profile profile;
    stream_profile original_profile;
    std::shared_ptr<subdevice_model> dev;
    clock::time_point last_frame;
    double timestamp = 0;
    unsigned long long frame_number = 0;
    kv2_timestamp_domain timestamp_domain = KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    std::map<int, long long> frame_md;  // metadata id -> value of the last frame
    float frame_timeout_ms = 700;       // the two limits of the liveness test
    float min_timeout_ms = 167;
    float2 top_overlay{0, 0};
    float2 bottom_overlay{0, 0};
    bool show_metadata = false;
    bool show_stream_details = false;

private:
    event_ratio_window not_alive_{std::chrono::milliseconds(1500)};
    std::deque<clock::time_point> arrivals_;
};

}  // namespace kv2

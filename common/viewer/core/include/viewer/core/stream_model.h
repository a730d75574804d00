// One stream view: the texture buffer that shows a stream profile's frames,
// the picture sizes, the arrival timing that tells a live stream from a
// stalled one, the last frame's numbers and metadata, the display toggles,
// zoom and pan, and the auto-exposure region editing of its tile. UI thread.
#pragma once

#include "viewer/blocks/reflectivity.h"
#include "viewer/blocks/texture_buffer.h"
#include "viewer/shell/float_types.h"
#include "viewer/shell/ux_window.h"

#include <core/clock.h>
#include <core/event_ratio_window.h>
#include <kvwrap/kvwrap.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

struct ImFont;

namespace kv2 {

class subdevice_model;
class viewer_state;
class graph_model;
struct details_row;
class reflectivity;

using rectf = rect;
using mouse_state = mouse_info;

// A frame rate from (time in ms, frame counter) samples: every fifth sample
// measures the span since the previous measured one.
class rate_meter {
public:
    void add_sample(double time_ms, uint64_t counter);
    // Frames per second; 0 until a span was measured.
    double rate() const;

private:
    int calls_ = 0;
    double time_span_ = 0;
    double last_time_ = 0;
    uint64_t frame_span_ = 0;
    uint64_t last_counter_ = 0;
    mutable std::mutex mutex_;
};

// A value that moves from `start` to `end` along a smooth step over its
// duration. Times are system-clock ticks of 100 ns.
class eased_value {
public:
    static constexpr int64_t default_duration = 2'000'000;  // 200 ms

    eased_value(float start = 0, float end = 0, int64_t duration_ticks = default_duration);

    float get() const { return get_at(now_ticks()); }
    float get_at(int64_t now) const;
    // Restarts from the current value towards `target`.
    void retarget(float target) { retarget_at(target, now_ticks()); }
    void retarget_at(float target, int64_t now);
    float end_value() const { return end_; }

    static int64_t now_ticks();

private:
    float start_;
    float end_;
    int64_t start_time_;
    int64_t duration_;
};

struct metadata_entry {
    bool supported = false;
    int64_t value = 0;
};

class stream_model {
public:
    using time_point = clock_source::time_point;
    static constexpr int metadata_count = 131;

    explicit stream_model(const clock_source& clock = clock_source::steady());
    stream_model(const stream_model&) = delete;
    stream_model& operator=(const stream_model&) = delete;

    // Attaches the view to a sensor model and one of its profiles.
    void begin_stream(std::shared_ptr<subdevice_model> d, stream_profile p, const viewer_state& viewer);

    // Records the frame's numbers and uploads it; null while the sensor is
    // paused (unless its device plays back a recording).
    std::shared_ptr<texture_buffer> upload_frame(frame f);

    // The metadata overlay over `rect` (see metadata_overlay.h).
    void draw_metadata(double timestamp, int clock_domain, uint64_t frame_number, stream_profile profile,
                       float2 hw_size, const rectf& rect);
    std::vector<details_row> collect_details(double timestamp, int clock_domain, uint64_t frame_number,
                                                    const stream_profile& profile, float2 hw_size) const;
    void add_safety_descriptions(std::map<int, std::string>& table) const;
    void add_embedded_filter_description(std::map<int, std::string>& table) const;

    // Saves the view's frame beside `path` (see snapshot.h): the PNG of the
    // frame as drawn, and the raw dump and frame file of the frame received.
    void save_snapshot(const std::string& path, viewer_state& viewer);

    // False once more than half of the last 1.5 s of checks found the newest
    // frame older than frame_timeout_ms + timeout_margin_ms. Records a sample.
    bool is_stream_alive();
    // The sensor model is paused or streaming.
    bool is_stream_visible() const;

    void ensure_motion_graph(int stream_type);

    // Edits (while the sensor model's roi_selection_mode is on) and draws the
    // auto-exposure region on the tile.
    void update_ae_roi(const rectf& tile, const mouse_state& mouse, std::string& error_message);

    // Moves the sensor model's zoom rectangle by the mouse (pan, or zoom by
    // the factor about the cursor) and returns it.
    rectf compute_zoom_rect(const rectf& tile, const mouse_state& mouse, bool panning, float zoom_factor);

    // The frame area, title bar and readout box of the tile.
    void draw_metrics_roi(const rectf& tile, const mouse_state& mouse, std::string& error_message);
    void draw_stream_header(ImFont* font, const rectf& tile, viewer_state& viewer);
    void draw_stream_footer(ImFont* font, const rectf& tile, const mouse_state& mouse,
                            std::map<int, stream_model>& streams, viewer_state& viewer);
    // The motion block over the view (see motion_overlays.h): drawn only
    // while the mouse is over it and the metadata overlay is off; returns
    // its height (0 when nothing was drawn).
    float show_motion_info(const rectf& r, const std::array<float, 3>& xyz, const mouse_state& mouse,
                           const std::string& units, const std::string& title = {}, float top = 0);
    void show_pose_info(const rectf& r, const kv2_pose& pose, bool fullscreen, float top, const viewer_state& viewer);

    std::shared_ptr<texture_buffer> texture;
    float2 frame_size{0, 0};
    float2 hardware_size{0, 0};
    stream_profile start_profile;
    stream_profile last_profile;
    time_point last_arrival{};
    double last_timestamp = 0;
    uint64_t last_frame_number = 0;
    int last_clock_domain = 1;
    rate_meter hardware_fps;
    rate_meter viewer_fps;
    int render_count = 0;
    rectf ae_roi_screen_rect{};
    float roi_fraction = 0.4f;
    std::array<metadata_entry, metadata_count> metadata_snapshot{};
    bool ae_roi_dragging = false;
    std::shared_ptr<subdevice_model> sensor_model;
    float frame_timeout_ms = 15000;
    float timeout_margin_ms = 167;
    bool pan_active = false;
    float2 pan_anchor{0, 0};
    rectf zoom_rect{0, 0, 1, 1};
    bool details_visible = false;
    rectf details_rect{};
    event_ratio_window lateness_window;
    bool ruler_visible = true;
    bool metadata_visible = false;
    bool safety_zones_visible = true;
    std::shared_ptr<graph_model> motion_graph;
    bool graph_visible = false;
    bool graph_decided = false;
    eased_value details_height{0, 0};
    int reflectivity_pixel_x = 0, reflectivity_pixel_y = 0;
    std::shared_ptr<reflectivity> reflectivity_estimator;
    stabilized_value reflectivity_stable{10};
    // Appends the reflectivity of pixel (x, y) to the footer text: false,
    // writing nothing, without an infrared and a depth view or a sensor
    // without a maximum usable range.
    bool draw_reflectivity(int x, int y, const depth_sensor& sensor, std::map<int, stream_model>& streams,
                           std::ostringstream& text, bool same_line);

private:
    bool sensor_paused() const;
    bool sensor_is_playback() const;
    void draw_region_of_interest(const rectf& tile);

    const clock_source* clock_;
};

}  // namespace kv2

/*
 * Keeps the state of one stream's view, from arriving frames to the part of the picture on screen.
 * begin_stream ties the view to a sensor and profile; upload_frame then records each frame's size,
 * time and metadata, feeds the rate meters and passes the frame to the texture. is_stream_alive
 * judges from the arrival times whether frames still come. Zoom and exposure region live in the
 * sensor model, so views of the same sensor share them. compute_zoom_rect returns the new zoom,
 * and the caller has to store it in zoom_rect before update_ae_roi uses it.
 */
#include "viewer/core/stream_model.h"

#include "viewer/blocks/graph_model.h"

#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"

#include <core/config_file.h>
#include <core/error_message.h>

#include <GLFW/glfw3.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kv2 {

namespace {

// std::clamp with the upper bound winning when the bounds cross.
float bound(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool inside(const rectf& r, float2 p) { return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h; }

}  // namespace

// ---- rate meter and eased value ---------------------------------------------

void rate_meter::add_sample(double time_ms, uint64_t counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Four calls out of five are only counted; the fifth becomes a sample, which evens out jitter
    // between single frames.
    if (++calls_ <= 4) return;
    calls_ = 0;
    // The first sample has nothing to compare with, and a counter that stood still or went back,
    // as after a restart, would wrap the unsigned difference. In both cases the old spans stay and
    // only the baseline moves.
    if (last_time_ != 0 && last_counter_ < counter) {
        frame_span_ = counter - last_counter_;
        time_span_ = time_ms - last_time_;
    }
    last_time_ = time_ms;
    last_counter_ = counter;
}

double rate_meter::rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no measured span the rate is 0 instead of a division by zero. Otherwise 5 frames in 200
    // ms give 5 * 1000 / 200 = 25.
    if (std::fabs(time_span_) < DBL_EPSILON) return 0;
    return static_cast<double>(frame_span_) * 1000.0 / time_span_;
}

eased_value::eased_value(float start, float end, int64_t duration_ticks)
    : start_(start), end_(end), start_time_(now_ticks()), duration_(duration_ticks) {}

int64_t eased_value::now_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    // A tick is 100 nanoseconds, so a duration of one second is 10,000,000 ticks.
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

float eased_value::get_at(int64_t now) const {
    const int64_t whole = duration_ / 10;
    // Works in whole microseconds; a duration below 10 ticks counts as already finished and yields
    // the end value.
    float t = whole != 0 ? static_cast<float>((now - start_time_) / 10) / static_cast<float>(whole) : 1.f;
    t = std::clamp(t, 0.f, 1.f);
    // Smoothstep, slow at both ends. From 0 to 32, a quarter of the way in time, s is 0.15625 and
    // the value 5; halfway it is 16.
    const float s = std::clamp(t * t * (3 - 2 * t), 0.f, 1.f);
    return (1 - s) * start_ + s * end_;
}

void eased_value::retarget_at(float target, int64_t now) {
    // Has to come first, because get_at still needs the old end and start time. Starting from the
    // present value avoids a jump when the target changes midway.
    start_ = get_at(now);
    end_ = target;
    start_time_ = now;
}

// ---- the view ---------------------------------------------------------------

stream_model::stream_model(const clock_source& clock)
    : texture(std::make_shared<texture_buffer>()),
      lateness_window(std::chrono::milliseconds(1500), clock),
      clock_(&clock) {
    const config_file& settings = config_file::instance();
    details_visible = settings.get_or_default("viewer_model.show_stream_details", false);
    ruler_visible = settings.get_or_default("viewer_model.show_map_ruler", true);
    safety_zones_visible = settings.get_or_default("viewer_model.show_safety_zones_2d", true);
}

bool stream_model::sensor_paused() const { return sensor_model && sensor_model->paused.load(); }

bool stream_model::sensor_is_playback() const { return sensor_model && sensor_model->device.is<playback>(); }

void stream_model::begin_stream(std::shared_ptr<subdevice_model> d, stream_profile p, const viewer_state&) {
    // The pointer is moved from, so the code below tests sensor_model and not d.
    sensor_model = std::move(d);
    start_profile = p;
    last_profile = p;
    if (sensor_model) {
        texture->colorizer = sensor_model->colorizer_block;
        texture->yuy_decoder = sensor_model->yuy_decoder_block;
        texture->m420_decoder = sensor_model->m420_decoder_block;
        texture->y411_decoder = sensor_model->y411_decoder_block;
    }
    // Profiles that are not video leave both sizes as they were.
    if (const video_stream_profile vp(p); vp) {
        frame_size = {static_cast<float>(vp.width()), static_cast<float>(vp.height())};
        hardware_size = frame_size;
    }
    // Late checks from an earlier run would otherwise count against the new stream.
    lateness_window.reset();
    if (p.stream_type() == KV2_STREAM_SAFETY) metadata_visible = true;
}

std::shared_ptr<texture_buffer> stream_model::upload_frame(frame f) {
    // Frames of a paused live sensor are dropped before any state changes, so the view keeps its
    // last values. Playback frames pass even then.
    if (sensor_paused() && !sensor_is_playback()) return nullptr;
    last_arrival = clock_->now();

    if (const video_frame vf = f) {
        frame_size = {static_cast<float>(vf.get_width()), static_cast<float>(vf.get_height())};
    } else {
        // Frames without a picture get a nominal size, so code that scales by it has something to
        // work with.
        frame_size = {640, 480};
    }
    last_profile = f.get_profile();
    last_frame_number = f.get_frame_number();
    last_clock_domain = static_cast<int>(f.get_frame_timestamp_domain());
    last_timestamp = f.get_timestamp();

    hardware_fps.add_sample(last_timestamp, last_frame_number);
    // Counts the uploads against the viewer's clock in milliseconds, whereas hardware_fps uses the
    // frame's own timestamp and number.
    viewer_fps.add_sample(glfwGetTime() * 1000, static_cast<uint64_t>(render_count++));

    for (int id = 0; id < metadata_count; ++id) {
        const auto md = static_cast<kv2_frame_metadata_value>(id);
        if (f.supports_frame_metadata(md)) {
            metadata_snapshot[id] = {true, f.get_frame_metadata(md)};
        } else {
            // The old value stays in the entry, so readers have to look at supported first.
            metadata_snapshot[id].supported = false;
        }
    }

    ensure_motion_graph(last_profile.stream_type());
    // Gives the frame away, so everything that reads f has to come before this.
    texture->upload(std::move(f), 0);
    return texture;
}

bool stream_model::is_stream_alive() {
    if (sensor_paused() || (sensor_model && sensor_model->streaming && sensor_is_playback())) {
        // Refreshing the arrival time here keeps the length of a pause from counting as lateness
        // after resuming.
        last_arrival = clock_->now();
        return true;
    }
    const auto now = clock_->now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_arrival).count();
    // Each call adds one verdict to the window of 1500 ms. The stream counts as alive until more
    // than half of them are late, so a single delay does not end it.
    lateness_window.add_value(static_cast<float>(elapsed) > frame_timeout_ms + timeout_margin_ms);
    return lateness_window.ratio() <= 0.5f;
}

bool stream_model::is_stream_visible() const {
    if (!sensor_model) return false;
    return sensor_model->paused.load() || sensor_model->streaming.load();
}

void stream_model::ensure_motion_graph(int stream_type) {
    // Decided once, by the first frame; streams that are neither gyro nor accelerometer keep a
    // null graph.
    if (graph_decided) return;
    graph_decided = true;
    if (stream_type == KV2_STREAM_GYRO) motion_graph = std::make_shared<graph_model>("Gyro graph", stream_type, true);
    if (stream_type == KV2_STREAM_ACCEL) motion_graph = std::make_shared<graph_model>("Accel graph", stream_type, true);
}

rectf stream_model::compute_zoom_rect(const rectf& tile, const mouse_state& mouse, bool panning, float f) {
    if (!sensor_model) return zoom_rect;
    // Outside the tile the mouse changes nothing, but the view still picks up the sensor's current
    // zoom.
    if (!inside(tile, mouse.cursor)) return sensor_model->zoom_rect;

    // Computes in the tile's pixels, where the cursor is, and converts back to fractions at the
    // end, so the stored zoom does not depend on the tile's size.
    rectf r = sensor_model->zoom_rect.denormalize_from(tile);
    const auto fit_or_fill = [&tile](rectf& q) {
        if (q.w > tile.w || q.h > tile.h) {
            q = tile;
        } else {
            q.x = bound(q.x, tile.x, tile.x + tile.w - q.w);
            q.y = bound(q.y, tile.y, tile.y + tile.h - q.h);
        }
    };

    if (panning) {
        const float dx = mouse.cursor.x - pan_anchor.x, dy = mouse.cursor.y - pan_anchor.y;
        if (std::sqrt(dx * dx + dy * dy) != 0) {
            if (r.w > tile.w || r.h > tile.h) {
                r = tile;
            } else {
                // The window moves against the drag, so the picture follows the cursor, 1.1 times
                // as far in tile units.
                r.x = bound(r.x - 1.1f * dx, tile.x, tile.x + tile.w - r.w);
                r.y = bound(r.y - 1.1f * dy, tile.y, tile.y + tile.h - r.h);
            }
        }
    }

    if (f < 1) {
        const float w = r.w * f, h = r.h * f;
        // Stops the zoom near 40 pixels without changing the shape. A 40 by 30 window times 0.9 is
        // 36 by 27; the box is 40 by 40 and wide is 53.3, so the result is 40 by 30 again.
        const float box_w = std::max(w, 40.f), box_h = std::max(h, 40.f);
        const float wide = h > 0 ? w * box_h / h : box_w;
        float new_w, new_h;
        if (box_w < wide) {
            new_w = box_w;
            new_h = box_w / wide * box_h;
        } else {
            new_w = wide;
            new_h = box_h;
        }
        // Centres the smaller window on the cursor; the bounds below then keep it within the old
        // one. At 640 wide and factor 0.9 the width is 576, so x can lie between 0 and 64.
        const float cx = std::floor(std::floor(box_w - new_w) / 2 + mouse.cursor.x - w / 2);
        const float cy = std::floor(std::floor(box_h - new_h) / 2 + mouse.cursor.y - h / 2);
        if (new_w <= r.w && new_h <= r.h) {
            r = {bound(cx, r.x, r.x + r.w - new_w), bound(cy, r.y, r.y + r.h - new_h), new_w, new_h};
        }
        fit_or_fill(r);
    } else if (f > 1) {
        const float w = r.w * f, h = r.h * f;
        // Zooming out grows about the window's own centre, not the cursor, and once either side
        // exceeds the tile the whole picture is shown.
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        if (w > tile.w || h > tile.h) {
            r = tile;
        } else {
            r = {cx - w / 2, cy - h / 2, w, h};
            r.x = std::max(r.x, tile.x);
            r.y = std::max(r.y, tile.y);
            if (r.x + r.w > tile.x + tile.w) r.x = tile.x + tile.w - r.w;
            if (r.y + r.h > tile.y + tile.h) r.y = tile.y + tile.h - r.h;
        }
    }

    sensor_model->zoom_rect = r.normalize_to(tile);
    return sensor_model->zoom_rect;
}

void stream_model::update_ae_roi(const rectf& tile, const mouse_state& mouse, std::string& error_message) {
    if (!sensor_model || !sensor_model->roi_selection_mode || !sensor_model->sensor) return;
    const float2 cursor = mouse.cursor;
    const bool in_tile = inside(tile, cursor);
    const roi_sensor roi(*sensor_model->sensor);

    // The button may already be down when the cursor enters the tile; the drag then starts at that
    // point.
    if (!ae_roi_dragging && mouse.mouse_down[0] && in_tile) {
        ae_roi_screen_rect = {cursor.x, cursor.y, 0, 0};
        ae_roi_dragging = true;
    }

    if (ae_roi_dragging && in_tile) {
        // Either extent turns negative when the drag goes left or up.
        ae_roi_screen_rect.w = cursor.x - ae_roi_screen_rect.x;
        ae_roi_screen_rect.h = cursor.y - ae_roi_screen_rect.y;
        if (!mouse.mouse_down[0]) {
            ae_roi_dragging = false;
            const rectf& s = ae_roi_screen_rect;
            try {
                // Squaring accepts negative extents. A click without movement on either axis goes
                // to the other branch and restores the default region.
                if (s.w * s.w > 0 && s.h * s.h > 0) {
                    const rectf shown = zoom_rect.denormalize_from({0, 0, hardware_size.x, hardware_size.y});
                    const rectf region = s.normalize_to(tile).denormalize_from(shown);
                    sensor_model->ae_roi_rect = region;
                    if (roi) {
                        // Puts the corners in order. On a 640 by 360 tile showing a full 1280 by
                        // 720 frame, a drag from (320, 180) to (160, 90) gives x 320 to 640 and y
                        // 180 to 360.
                        roi.set_region_of_interest(static_cast<int>(std::min(region.x, region.x + region.w)),
                                                   static_cast<int>(std::min(region.y, region.y + region.h)),
                                                   static_cast<int>(std::max(region.x, region.x + region.w)),
                                                   static_cast<int>(std::max(region.y, region.y + region.h)));
                    }
                } else {
                    if (roi) {
                        const int width = static_cast<int>(frame_size.x), height = static_cast<int>(frame_size.y);
                        // The default leaves out an eighth on each side: 640 by 480 gives (80, 60)
                        // to (559, 419), the last pixel included.
                        const int min_x = width / 8, min_y = height / 8;
                        roi.set_region_of_interest(min_x, min_y, width - min_x - 1, height - min_y - 1);
                    }
                    ae_roi_screen_rect = {};
                    sensor_model->ae_roi_rect = {};
                }
            } catch (const error& e) {
                error_message = format_error_message(e);
            }
            // One release ends the selection, even if the sensor refused the region.
            sensor_model->roi_selection_mode = false;
        }
    } else if (ae_roi_dragging) {
        // The cursor left the tile: the drag is dropped.
        ae_roi_dragging = false;
    } else {
        // With no drag going on, the stored region is mapped back through the current zoom, so the
        // outline stays on the same part of the picture while the user zooms or pans.
        const rectf shown = zoom_rect.denormalize_from({0, 0, hardware_size.x, hardware_size.y});
        const rectf& region = sensor_model->ae_roi_rect;
        const auto q = [](float v, float extent) { return extent > 0 ? v / extent : 0.f; };
        const float u = q(region.x - shown.x, shown.w), v = q(region.y - shown.y, shown.h);
        const float a = q(region.w, shown.w), b = q(region.h, shown.h);
        const float x0 = bound(tile.x + tile.w * u, tile.x, tile.x + tile.w);
        const float y0 = bound(tile.y + tile.h * v, tile.y, tile.y + tile.h);
        const float x1 = bound(tile.x + tile.w * (u + a), tile.x, tile.x + tile.w);
        const float y1 = bound(tile.y + tile.h * (v + b), tile.y, tile.y + tile.h);
        ae_roi_screen_rect = {x0, y0, x1 - x0, y1 - y0};
    }

    const rectf& r = ae_roi_screen_rect;
    glColor3f(1, 1, 1);
    // Saves the enable flags alone, so the stipple switch is undone below while the white colour
    // and line width stay set.
    glPushAttrib(GL_ENABLE_BIT);
    glLineWidth(1);
    glLineStipple(1, 0xAAAA);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINE_STRIP);
    glVertex2f(r.x, r.y);
    glVertex2f(r.x + r.w, r.y);
    glVertex2f(r.x + r.w, r.y + r.h);
    glVertex2f(r.x, r.y + r.h);
    glVertex2f(r.x, r.y);
    glEnd();
    glPopAttrib();
}

}  // namespace kv2

// Stream views: creation and reuse per stream profile, dropping the views of
// stopped sensors, the point cloud's depth source and the per-frame draw.
#include "viewer/app/viewer_model.h"

#include "viewer/shell/sdk_call.h"
#include "viewer/shell/ux_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace kv2 {

namespace {

// Keeps the set of stream views and decides which frames feed the 3D view. add_stream_view and
// drop_inactive_streams change views and processing queues together under streams_mutex. The
// source tests compare a frame's stream id, and the id of the stream it was made from, with the
// selected ids, where -1 means no selection. draw then shows the 2D or the 3D view and handles the
// space key, which pauses or resumes the streams.
void set_playback_paused(const subdevice_model& model, bool pause) {
    auto* call = pause ? kv2_playback_device_pause : kv2_playback_device_resume;
    detail::sdk_call([&](kv2_error** e) { call(model.device.get().get(), e); });
}

// The frames of a frameset in order, or the frame itself.
std::vector<frame> split(const frame& f) {
    // An empty frame gives an empty list, so the pickers below then return an empty frame.
    std::vector<frame> parts;
    if (frameset set = f) {
        for (frame part : set) parts.push_back(part);
    } else if (f) {
        parts.push_back(f);
    }
    return parts;
}

// Set until the first drawn frame reset the 3D camera.
bool camera_not_yet_reset = true;

}  // namespace

void viewer_model::add_stream_view(std::shared_ptr<subdevice_model> dev, const stream_profile& profile) {
    const int uid = profile.unique_id();
    {
        std::lock_guard<std::mutex> lock(streams_mutex);
        // operator[] creates the view on first use and finds the existing one when the stream
        // starts again.
        streams[uid].begin_stream(std::move(dev), profile, *this);
        // A queue that is already there is kept; a new one holds 5 frames.
        if (!post_processing.queues.count(uid)) post_processing.queues.emplace(uid, frame_queue(5, false));
    }
    // Outside the lock: stopping joins a worker that may be waiting for it.
    post_processing.start();
}

void viewer_model::drop_inactive_streams() {
    std::lock_guard<std::mutex> lock(streams_mutex);
    // Ids are collected first and erased in a second loop, because erasing inside a range-for over
    // the map would invalidate its iterator.
    std::vector<int> gone;
    for (auto& [id, view] : streams) {
        if (view.is_stream_visible()) continue;
        gone.push_back(id);
        if (id == selected_depth_source_uid) post_processing.depth_stream_active = false;
    }
    for (int id : gone) {
        if (id == selected_depth_source_uid) {
            // The cloud came from the stream that is going, so it goes too. With the selection
            // back at -1, is_depth_source accepts depth frames of other streams again.
            last_points = points();
            last_points_count = 0;
            selected_depth_source_uid = -1;
        }
        if (id == selected_labeled_source_uid) {
            last_labeled_points = frame();
            last_labeled_points_count = 0;
        }
        if (id == selected_texture_source_uid) {
            last_texture.reset();
            selected_texture_source_uid = -1;
        }
        // No pointer may outlive the view it points to.
        if (maximized_stream == &streams.at(id)) {
            maximized_stream = nullptr;
            fullscreen = false;
        }
        streams.erase(id);
        // View and queue go together, as add_stream_view made them.
        post_processing.queues.erase(id);
    }
}

int viewer_model::origin_of(int uid, int missing) {
    // The mutex is not recursive, so a caller must not already hold streams_mutex. That rules out
    // calls from within add_stream_view or drop_inactive_streams.
    std::lock_guard<std::mutex> lock(streams_mutex);
    const auto it = streams_origin.find(uid);
    return it == streams_origin.end() ? missing : it->second;
}

bool viewer_model::is_depth_source(const frame& f) {
    const stream_profile p = f.get_profile();
    const int uid = p.unique_id();
    const int origin = origin_of(uid, 0);
    // A processed frame counts as its origin: with 4 selected, a frame of stream 12 made from 4 is
    // accepted.
    if (selected_depth_source_uid == uid || selected_depth_source_uid == origin) return true;
    return selected_depth_source_uid == -1 && p.stream_type() == KV2_STREAM_DEPTH;
}

bool viewer_model::is_texture_source(const frame& f) {
    const stream_profile p = f.get_profile();
    // Frames in these formats are refused even when no texture source is selected.
    switch (p.format()) {
    case KV2_FORMAT_ANY:
    case KV2_FORMAT_XYZ32F:
    case KV2_FORMAT_MOTION_RAW:
    case KV2_FORMAT_MOTION_XYZ32F:
    case KV2_FORMAT_GPIO_RAW:
    case KV2_FORMAT_6DOF:
    case KV2_FORMAT_COMBINED_MOTION: return false;
    default: break;
    }
    const int uid = p.unique_id();
    const int origin = origin_of(uid, -2);
    return selected_texture_source_uid == -1 || selected_texture_source_uid == uid ||
           selected_texture_source_uid == origin;
}

// Returns the first match in frameset order, or an empty frame when nothing matches.
frame viewer_model::pick_depth_source(frame f) {
    for (frame& part : split(f))
        if (is_depth_source(part)) return part;
    return frame();
}

frame viewer_model::pick_texture_source(frame f) {
    for (frame& part : split(f))
        if (is_texture_source(part)) return part;
    return frame();
}

// Used when views are updated. It refuses labeled point clouds by stream type before
// is_texture_source, which looks at formats and ids, is asked.
bool viewer_model::accepts_as_texture(frame f) {
    const stream_profile p = f.get_profile();
    if (p.stream_type() == KV2_STREAM_LABELED_POINT_CLOUD) return false;
    if (selected_texture_source_uid == -1 && p.format() == KV2_FORMAT_Z16) return true;
    if (p.format() == KV2_FORMAT_ANY) return false;
    return is_texture_source(f);
}

void draw_pause_marker(ImFont* font, float x, float y) {
    draw_overlay_icon(font, "\xef\x81\x8c", x, y, ImVec4(1, 1, 1, 1), "");  // U+F04C
}

void viewer_model::draw(const rect& viewer_rect, ux_window& window, bool show_hint, std::string& error_message,
                        std::shared_ptr<texture_buffer> texture, const points& pts, uint64_t points_count,
                        const frame& labeled, uint64_t labeled_count) {
    if (!notification_expanded) updates->draw(notifications, window, error_message);

    if (camera_not_yet_reset) {
        update_3d_camera(window, viewer_rect, true);
        camera_not_yet_reset = false;
    }

    if (is_3d_view) {
        if (paused) draw_pause_marker(window.get_large_font(), panel_width + 15, panel_y + 15 + 60);
        draw_3d_header(window, viewer_rect, paused, error_message);
        update_3d_camera(window, viewer_rect);
        measurement.update_input(window, viewer_rect);
        // Turns window units into framebuffer pixels, which differ on high-density screens: 400 in
        // a window 1280 wide with a framebuffer of 2560 gives 800. A window of size zero gives 0
        // instead of a division by zero.
        const auto scaled = [](float v, int window_size, int framebuffer_size) {
            if (window_size <= 0 || framebuffer_size == 0) return 0.f;
            return v / static_cast<float>(window_size) * static_cast<float>(framebuffer_size);
        };
        const rect viewport{scaled(viewer_rect.x, window.width(), window.framebuf_width()),
                            scaled(viewer_rect.y, window.height(), window.framebuf_height()),
                            scaled(viewer_rect.w, window.width(), window.framebuf_width()),
                            scaled(viewer_rect.h, window.height(), window.framebuf_height())};
        render_3d_view(viewport, window, std::move(texture), pts, points_count, labeled, labeled_count);
        const float2 mouse = window.get_mouse().cursor;
        // Only while the pointer is on the view itself: not over a window
        // above it (a toast, a hint, a dialog) nor behind a modal one.
        measurement.show_tooltip(mouse.x >= viewer_rect.x && mouse.x < viewer_rect.x + viewer_rect.w &&
                                 mouse.y >= viewer_rect.y + 60 && mouse.y < viewer_rect.y + viewer_rect.h &&
                                 ImGui::IsWindowHovered());
    } else {
        render_2d_view(viewer_rect, window, notifications->output.default_output_height.get(), window.get_font(),
                       window.get_large_font(), show_hint, window.get_mouse().cursor, error_message);
    }

    // Keys for the whole viewer do nothing while a text field has the keyboard.
    if (!ImGui::GetIO().WantCaptureKeyboard && ImGui::IsKeyPressed(GLFW_KEY_SPACE, true)) {
        // `paused` is flipped only after the loop, so each view is handled by the same old value.
        // Playback gets !paused, the state being entered: when running, it is told to pause.
        for (auto& [id, view] : streams) {
            if (!view.sensor_model) continue;
            if (paused)
                view.sensor_model->resume();
            else
                view.sensor_model->pause();
            if (view.sensor_model->is_playback()) set_playback_paused(*view.sensor_model, !paused);
        }
        paused = !paused;
    }
}

}  // namespace kv2

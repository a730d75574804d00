// The 2D view: the stream tiles, their layout transition, and each tile's
// picture, title and missing-frames warning.
#include "viewer/app/viewer_model.h"

#include "viewer/core/device_model.h"
#include "viewer/core/motion_overlays.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace kv2 {

namespace {

// Height of the title strip above a tile's picture. calc_layout leaves this room in both the
// fullscreen and the tiled case, and render_2d_view extends the tile's outline upward by the same
// amount, so both depend on this one value.
constexpr float header_height = 32;

// The first corner is sent again at the end because a line strip doesn't close itself. Colour and
// line width come from the current GL state, so callers set them first.
void outline(const rect& r) {
    glBegin(GL_LINE_STRIP);
    glVertex2f(r.x, r.y);
    glVertex2f(r.x, r.y + r.h);
    glVertex2f(r.x + r.w, r.y + r.h);
    glVertex2f(r.x + r.w, r.y);
    glVertex2f(r.x, r.y);
    glEnd();
}

// Draws a sensor's detected objects over its picture: an outline in the object's palette colour,
// plus distance and name labels where they fit. A sensor without a detection record draws nothing
// and leaves the palette as it was.
void draw_objects(subdevice_model& sensor, object_palette& palette, bool depth_view, const rect& picture) {
    if (!sensor.detection_record) return;
    atomic_objects_in_frame& record = *sensor.detection_record;
    // Held to the end of the function, because both loops read the shared object list in place.
    std::lock_guard<std::mutex> lock(record.mutex);
    std::vector<uint64_t> ids;
    for (const auto& o : record.objects) ids.push_back(o.id);
    // Colours of objects that have gone are released before any are handed out below, so an object
    // new in this frame can take a slot freed in the same frame.
    palette.keep_only(ids);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const auto& o : record.objects) {
        const float* r = depth_view ? o.depth_rect : o.color_rect;
        // Object rectangles are fractions of the picture: x, y, width, height. With picture.x 100
        // and picture.w 600, r[0] = 0.25 and r[2] = 0.5 give x = 250 and w = 300. A collapsed
        // picture leaves w and h at 0, so neither label passes its size test.
        float x = picture.x, y = picture.y, w = 0, h = 0;
        if (picture.w > 0 && picture.h > 0) {
            x += picture.w * r[0];
            y += picture.h * r[1];
            w = picture.w * r[2];
            h = picture.h * r[3];
        }
        const float z = object_brightness(o.distance);
        const ImU32 text = ImGui::GetColorU32(ImVec4(1, 1, 1, z));
        ImVec4 back = translucent_dark;
        back.w *= z;
        const ImU32 background = ImGui::GetColorU32(back);
        // A distance of exactly 0 gets no label. The precision counts significant digits, not
        // decimals: 0.456 prints as "0.46 m" and 12.3 as "12 m".
        if (std::fabs(o.distance) > 0) {
            std::ostringstream s;
            s << std::setprecision(2) << o.distance << " m";
            const std::string label = s.str();
            const ImVec2 size = ImGui::CalcTextSize(label.c_str());
            if (size.y < h && size.x < w) {
                draw->AddRectFilled({x + 1, y + 1}, {x + size.x + 20, y + size.y + 6}, background);
                draw->AddText({x + 10, y + 3}, text, label.c_str());
                h -= size.y;
            }
        }
        if (!o.label.empty()) {
            const ImVec2 size = ImGui::CalcTextSize(o.label.c_str());
            if (size.y < h && size.x < w) {
                draw->AddRectFilled({x + w - size.x - 20, y + h - size.y - 6}, {x + w - 1, y + h - 1}, background);
                draw->AddText({x + w - size.x - 10, y + h - size.y - 4}, text, o.label.c_str());
            }
        }
        const auto c = object_palette::rgba(palette.colour_of(o.id));
        glColor4f(c[0] * z, c[1] * z, c[2] * z, c[3]);
        glLineWidth(1);
        outline({x, y, w, h});
    }
}

// The colour-map ruler of a colourised depth view, from every 30th pixel of
// every 30th row of its newest raw and shown frames.
void draw_depth_ruler(viewer_model& viewer, stream_model& view, const rect& picture, float2 mouse) {
    if (!view.ruler_visible || !view.sensor_model) return;
    const video_frame raw = view.texture->last_frame(0);
    const video_frame shown = view.texture->last_frame(1);
    if (!raw || !shown) return;
    const stream_profile p = raw.get_profile();
    // The copies below assume two bytes per depth pixel and three per shown pixel, so other
    // formats have to stop here.
    if (p.stream_type() != KV2_STREAM_DEPTH || p.format() != KV2_FORMAT_Z16 || shown.get_profile().format() != KV2_FORMAT_RGB8)
        return;
    const video_stream_profile vp(p);
    // The smallest of the profile's and both frames' sizes keeps each sample inside both buffers,
    // even when the two frames differ in size. A 640x480 pair yields 22 x 16 = 352 samples.
    const int w = std::min({vp.width(), raw.get_width(), shown.get_width()});
    const int h = std::min({vp.height(), raw.get_height(), shown.get_height()});
    const auto* depth = static_cast<const uint8_t*>(raw.get_data());
    const auto* rgb = static_cast<const uint8_t*>(shown.get_data());
    const int depth_stride = raw.get_stride_in_bytes(), rgb_stride = shown.get_stride_in_bytes();
    std::vector<viewer_model::colour_stop> stops;
    double sum = 0;
    for (int y = 0; y < h; y += 30)
        for (int x = 0; x < w; x += 30) {
            uint16_t value;
            // Copied bytewise because the buffer is addressed as bytes, with a stride that need
            // not keep 16-bit values aligned.
            std::memcpy(&value, depth + static_cast<size_t>(y) * depth_stride + x * 2, 2);
            const float d = value * view.sensor_model->depth_units;
            // Pixels with zero depth are left out, as they would pull the mean towards 0 and add
            // meaningless stops.
            if (d <= 0) continue;
            const uint8_t* c = rgb + static_cast<size_t>(y) * rgb_stride + x * 3;
            stops.push_back({d, c[0] / 255.f, c[1] / 255.f, c[2] / 255.f});
            sum += d;
        }
    if (stops.empty()) return;
    const double mean = sum / stops.size();
    double squares = 0;
    for (const auto& s : stops) squares += (s.value - mean) * (s.value - mean);
    const double sigma = std::sqrt(squares / stops.size());
    // The ruler ends at the mean plus 1.5 standard deviations, rounded up to a multiple of 4 so
    // that it doesn't shift with small changes in the scene. Mean 2 and sigma 1 give 3.5, so 4;
    // mean 3.5 and sigma 1 give 5, so 8.
    const float top = static_cast<float>(4 * std::ceil((1.5 * sigma + mean) * 0.25));
    viewer.draw_color_ruler(mouse, view, picture, std::move(stops), top, "m");
}

}  // namespace

// Forgets ids that are not in the list and frees their colours; an empty list frees all of them.
// The slot is released before the erase, which invalidates the iterator it is read from.
void object_palette::keep_only(const std::vector<uint64_t>& present) {
    for (auto it = colours_.begin(); it != colours_.end();) {
        if (std::find(present.begin(), present.end(), it->first) == present.end()) {
            taken_[it->second] = false;
            it = colours_.erase(it);
        } else {
            ++it;
        }
    }
}

// An id keeps its colour from call to call until keep_only drops it. A new id takes the lowest
// free slot.
int object_palette::colour_of(uint64_t id) {
    const auto found = colours_.find(id);
    if (found != colours_.end()) return found->second;
    for (int i = 0; i < size; ++i)
        if (!taken_[i]) {
            taken_[i] = true;
            colours_[id] = i;
            return i;
        }
    // With no slot free, the object shares colour 0 but isn't recorded. It therefore tries again
    // on the next call, and its departure can't release the slot of the id that really holds
    // colour 0.
    return 0;
}

std::array<float, 4> object_palette::rgba(int i) {
    static constexpr std::array<std::array<float, 4>, size> colours{{
        {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}}};
    return colours[static_cast<size_t>(std::clamp(i, 0, size - 1))];
}

// Fades linearly with distance: 1.0 at 0.8 m, 0.875 at 1 m, and a floor of 0.25 from 2 m on.
// Nearer than 0.8 m the result exceeds 1, up to 1.5 at 0, so callers can't treat it as a fraction.
float object_brightness(float distance) { return (2 - std::min(2.f, distance)) * 0.75f / 1.2f + 0.25f; }

// Each visible view needs an entry in ids, since at() throws for a missing one; calc_layout fills
// both together.
stream_layout viewer_model::generate_layout(const rect& area, float header, int columns,
                                            const std::vector<stream_model*>& visible,
                                            const std::map<stream_model*, int>& ids) {
    std::vector<tile_source> tiles;
    for (stream_model* view : visible)
        tiles.push_back({ids.at(view), view->frame_size.x, view->frame_size.y, view->last_profile.stream_type(),
                         view->last_profile.stream_index()});
    return generate_tiles(area, header, columns, std::move(tiles));
}

// Gathers the visible streams, picks their target rectangles and returns those rectangles as
// blended for this moment. With nothing visible the result is empty.
stream_layout viewer_model::calc_layout(const rect& area) {
    std::vector<stream_model*> visible;
    std::map<stream_model*, int> ids;
    for (auto& [id, view] : streams) {
        if (!view.is_stream_visible()) continue;
        const kv2_stream type = view.last_profile.stream_type();
        // These types get a fixed 7:10 portrait shape. It is stored in the view, so render_2d_view
        // fits the picture to the same proportions.
        if (type == KV2_STREAM_SAFETY || type == KV2_STREAM_LABELED_POINT_CLOUD) view.frame_size = {7, 10};
        visible.push_back(&view);
        ids[&view] = id;
    }
    // Must come before the lookup below, where operator[] would otherwise add an entry with id 0
    // for a stream that is no longer visible.
    if (fullscreen && !ids.count(maximized_stream)) fullscreen = false;

    stream_layout chosen;
    if (fullscreen) {
        chosen[ids[maximized_stream]] = {area.x, area.y + header_height, area.w, area.h - header_height};
    } else {
        float best_area = 0;
        // Tries each column count from one to the number of visible streams and keeps the layout
        // covering the largest area. The strict comparison lets the smaller count win a tie.
        for (int n = 1; n <= static_cast<int>(visible.size()); ++n) {
            stream_layout candidate = generate_layout(area, header_height, n, visible, ids);
            const float a = total_area(candidate);
            if (a > best_area) {
                best_area = a;
                chosen = std::move(candidate);
            }
        }
    }
    return blend_layout(area, chosen);
}

stream_layout viewer_model::blend_layout(const rect& area, const stream_layout& next) {
    return blend_layout(area, next, std::chrono::steady_clock::now());
}

// Moves tiles from the previous layout to the next over 100 ms, measured from the last change of
// target. Being handed the time, it can be stepped without a real clock. Tiles absent from next
// vanish at once, because only next is walked.
stream_layout viewer_model::blend_layout(const rect&, const stream_layout& next,
                                         std::chrono::steady_clock::time_point now) {
    if (next != layout) {
        layout_change_time = now;
        // The old target has to be saved before it is overwritten, as it is where the movement
        // starts.
        previous_layout = layout;
        layout = next;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - layout_change_time).count();
    const float t = std::clamp(static_cast<float>(ms) / 100.f, 0.f, 1.f);
    // Smoothstep easing, slow at both ends: 25 ms gives t = 0.25 and s = 0.156, 50 ms gives 0.5.
    // From 100 ms on s is 1 and the tiles sit exactly on their targets.
    const float s = t * t * (3 - 2 * t);
    stream_layout blended;
    for (const auto& [id, r] : next) {
        auto prev = previous_layout.find(id);
        // A tile with no earlier place grows out of its own centre: a target of {100, 50, 200,
        // 100} starts as {200, 100, 0, 0}. The start is stored, so later calls in the same
        // transition begin from the same point.
        if (prev == previous_layout.end())
            prev = previous_layout.emplace(id, rect{r.x + r.w / 2, r.y + r.h / 2, 0, 0}).first;
        const rect& p = prev->second;
        blended[id] = {(1 - s) * p.x + s * r.x, (1 - s) * p.y + s * r.y, (1 - s) * p.w + s * r.w,
                       (1 - s) * p.h + s * r.h};
    }
    return blended;
}

void viewer_model::render_2d_view(const rect& view_rect, ux_window& window, int output_height, ImFont* font,
                                  ImFont* large_font, bool show_hint, float2 mouse, std::string& error_message) {
    const auto now = std::chrono::steady_clock::now();
    // One blink state serves all tiles, so their warnings and recording icons pulse together. The
    // low phase is dimmed, not hidden.
    if (now - blink_time_ >= std::chrono::seconds(1)) {
        blink_ = !blink_;
        blink_time_ = now;
    }
    const float blink_alpha = blink_ ? 1.f : 0.2f;

    // The viewport is in framebuffer pixels while the projection uses window units with y pointing
    // down. GL outlines thus line up with ImGui drawing even where the two sizes differ. The
    // identity is loaded first because glOrtho multiplies the current matrix.
    glViewport(0, 0, window.framebuf_width(), window.framebuf_height());
    glLoadIdentity();
    glOrtho(0, window.width(), window.height(), 0, -1, +1);

    const stream_layout tiles = calc_layout(view_rect);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    if (tiles.empty() && show_hint) {
        ImGui::PushFont(large_font);
        const float x = static_cast<float>((static_cast<int>(view_rect.x) + window.width()) / 2 - 150);
        const float y = static_cast<float>(
            (static_cast<int>(view_rect.y) + (window.height() - output_height)) / 2 - 20);
        draw->AddText(ImVec2(x, y), ImGui::GetColorU32(static_cast<ImVec4>(grey_blue)), no_streams_hint.c_str());
        ImGui::PopFont();
    }

    for (const auto& [id, tile] : tiles) {
        stream_model& view = streams[id];
        // The fallback size avoids a division by zero while a view has no frame size yet.
        const float w = view.frame_size.x > 0 ? view.frame_size.x : 640;
        const float h = view.frame_size.y > 0 ? view.frame_size.y : 480;
        // Fits the picture into the tile without distortion, by height first and by width if that
        // is too wide. A 640x480 stream in a 400x400 tile would need a width of 533, so it becomes
        // 400x300.
        float width = tile.h * w / h, height = tile.h;
        if (tile.w < width) {
            height = tile.h * tile.w / width;
            width = tile.w;
        }
        // Centres the picture on whole units and insets it by 3 on each side, hence the 6 taken
        // off its size. In the 400x400 example y is the tile's top plus 53 and the height is 294.
        const float x = std::floor(std::floor(tile.w - width) * 0.5f + tile.x) + 3;
        const float y = std::floor(std::floor(tile.h - height) * 0.5f + tile.y) + 3;
        const rect picture{x, y, width - 6, height - 6};

        // Frame area, title bar and readout box of the tile.
        if (view.last_profile.stream_type() != KV2_STREAM_SAFETY)
            view.draw_metrics_roi(picture, window.get_mouse(), error_message);
        view.draw_stream_header(font, picture, *this);
        view.draw_stream_footer(font, picture, window.get_mouse(), streams, *this);
        const int format = view.last_profile.format();
        if (format == 11 || format == 12 || format == 22 || format == 32)
            draw_unsupported_format_notice(large_font, picture.x, picture.y, picture.w, picture.h, format);

        if (!view.is_stream_alive()) {
            ImVec4 warning = dark_red;
            warning.w *= blink_alpha;
            draw_overlay_icon(large_font, "\xef\x81\xb1 No Frames Received!", picture.x + picture.w / 2 - 100,
                              picture.y + picture.h / 2 - 25, warning,
                              "Did not receive frames from the platform within a reasonable time window,\nplease try "
                              "reducing the FPS or the resolution");
        }

        // Icon row: recording, then pause.
        float icon_x = x + 9;
        const float icon_y = y - 26;
        if (view.sensor_model) {
            subdevice_model& sensor = *view.sensor_model;
            if (sensor.owner && sensor.owner->is_recording) {
                ImGui::PushFont(large_font);
                draw->AddText(ImVec2(icon_x, icon_y),
                              IM_COL32(255, 46, 54, static_cast<int>(blink_alpha * 255)), "\xef\x84\x91");
                ImGui::PopFont();
                // Makes room so that the pause marker lands beside the recording icon; without a
                // recording it takes the first place.
                icon_x += 23;
            }
            if (sensor.is_paused()) draw_pause_marker(large_font, icon_x, icon_y);
            glColor4f(1, 1, 1, 1);
            draw_objects(sensor, object_colours_, view.last_profile.stream_type() == KV2_STREAM_DEPTH, picture);
        }

        if (view.is_stream_visible()) draw_motion_readouts(view, picture, window.get_mouse(), *this);
        if (view.is_stream_visible() && view.last_profile.stream_type() == 12 && view.safety_zones_visible &&
            view.sensor_model && view.sensor_model->zoom_rect.w == 1) {
            if (const frame f = view.texture->last_frame(0))
                for (zone kind : {zone::third, zone::second, zone::first}) draw_zone_2d(kind, picture, f);
        }

        const float4 frame_colour = dark_navy;
        // Set again here because draw_objects leaves the colour of its last object behind.
        glColor4f(frame_colour.x, frame_colour.y, frame_colour.z, frame_colour.w);
        outline({picture.x, picture.y - header_height, picture.w + 1, picture.h + header_height});
        draw_depth_ruler(*this, view, picture, mouse);
    }
}

}  // namespace kv2

// A stream tile's frame area (zoom, pan, picture, metrics region, zoom
// overview), its title bar with the buttons and the details strip, and the
// readout box under the mouse.
#include "viewer/core/stream_header.h"

#include "viewer/core/stream_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/toasts/notifications_model.h"

#include "viewer/blocks/graph_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/theme.h"

#include <core/config_file.h>
#include <core/os_helpers.h>
#include <core/string_helpers.h>

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace kv2 {

namespace {

constexpr float bar_height = 32;
// One slot in the bar: a 24 pixel button from bar_button plus the 8 pixel item spacing pushed in
// draw_stream_header. Change the three together, or the row no longer ends at the tile's right
// edge.
constexpr float button_width = 32;

const ImVec4 title_bar_colour = dark_blue_grey;
const ImVec4 button_colour = dark_navy;
const ImVec4 text_colour = pale_blue;
const ImVec4 on_colour = light_blue;
const ImVec4 strip_colour = translucent_dark;
const ImVec4 warning_colour = bright_red;

// The left and top edges count as inside, the right and bottom ones do not, so a cursor on the
// border between two adjoining tiles belongs to one of them.
bool inside(const rect& r, float2 p) { return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h; }

// A name without a space is returned whole; one that ends in a space gives an empty string.
std::string last_word(const std::string& s) {
    const size_t space = s.find_last_of(' ');
    return space == std::string::npos ? s : s.substr(space + 1);
}

// A playback device reports paused (status 2).
bool playback_paused(const device& dev) {
    // Live devices leave here, so the playback call below is made just for playback devices.
    if (!dev.is<playback>()) return false;
    kv2_error* e = nullptr;
    const int status = kv2_playback_device_get_current_status(dev.get().get(), &e);
    error::handle(e);
    return status == KV2_PLAYBACK_STATUS_PAUSED;
}

// Clears found when the device lacks the field and leaves it alone otherwise. A caller can
// therefore set it to true once, ask for several fields and test it a single time at the end.
std::string camera_info(const device& dev, kv2_camera_info id, bool& found) {
    if (!dev.supports(id)) {
        found = false;
        return {};
    }
    return dev.get_info(id);
}

// A title-bar button; toggles that are on draw their glyph in the on colour.
bool bar_button(const std::string& label, bool on, const char* tooltip) {
    // ImGui shows the part of the label before "##" and uses the whole label as the button's
    // identity, so the same glyph can serve several buttons.
    if (on) ImGui::PushStyleColor(ImGuiCol_Text, on_colour);
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(24, bar_height));
    if (on) ImGui::PopStyleColor();
    // IsItemHovered speaks of the last item submitted, so this has to stay between the button and
    // whatever is drawn next.
    if (ImGui::IsItemHovered()) show_tooltip(tooltip);
    ImGui::SameLine();
    return pressed;
}

}  // namespace

// ---- layout rules -----------------------------------------------------------

stream_title fit_stream_title(const std::string& n, const std::string& s, const std::string& m, const std::string& t,
                              float room) {
    stream_title title;
    title.full = n + " s.n:" + s + " | " + m + ", " + t + " stream";
    // Estimates 12 pixels a character and counts the variable parts, not the fixed words between
    // them. A room of 600 admits 50 characters; with 51 the next shorter form is tried.
    const auto fits = [room](size_t count) { return 12.f * static_cast<float>(count) <= room; };
    const std::string short_name = last_word(n);
    // Keeps the last five characters and then overwrites the first two with dots: "123456789"
    // becomes "56789" and then "..789". A serial shorter than five characters ends up as just
    // "..".
    std::string short_serial = s.size() >= 5 ? s.substr(s.size() - 5) : std::string();
    short_serial.replace(0, 2, "..");

    // The forms are tried from longest to shortest, and the first that fits wins. If even the
    // short name is too wide, shown stays empty while full still holds the complete title.
    if (fits(n.size() + s.size() + m.size() + t.size())) {
        title.shown = title.full;
    } else if (fits(short_name.size() + s.size() + m.size() + t.size())) {
        title.shown = short_name + " s.n:" + s + " | " + m + " " + t + " stream";
    } else if (fits(short_name.size() + short_serial.size() + t.size())) {
        title.shown = short_name + " s.n:" + short_serial + " " + t + " stream";
    } else if (fits(short_name.size())) {
        title.shown = short_name + " " + t + " stream";
    }
    return title;
}

int header_button_count(bool can_close, size_t view_count, int stream_type, int format, float zoom_width) {
    // The four fixed buttons are metadata, pause or resume, snapshot and info. draw_stream_header
    // derives both the title's room and the first button's position from this count, so a button
    // added to the bar has to be counted here under the same condition. A depth stream among
    // several views with the stop button gives 7, or 224 pixels.
    int n = 4;
    if (can_close) ++n;
    if (view_count > 1) ++n;
    if (stream_type == KV2_STREAM_DEPTH) ++n;
    if (format == KV2_FORMAT_MOTION_XYZ32F) ++n;
    if (stream_type == KV2_STREAM_OCCUPANCY && zoom_width == 1.0f) ++n;
    return n;
}

float shown_usable_range(float range_m) {
    // Limits the range to 1.5 to 9 metres and rounds it down to a step of 1.5: 4.0 gives 3.0, 0.7
    // gives 1.5 and 12 gives 9.
    return std::floor(std::min(9.f, std::max(range_m, 1.5f)) / 1.5f) * 1.5f;
}

rect roi_on_screen(const region_of_interest& roi, float2 frame, const rect& zoom, const rect& tile) {
    // The zoom is held as fractions of the frame, so it is scaled to frame pixels before being
    // compared with the region. With a 640 wide frame and a zoom of x 0.5, w 0.5, the window
    // starts at 320 and is 320 wide. A region from 400 to 480 then covers 0.25 to 0.5 of it, which
    // on a tile at x 100 and 800 wide is 300 to 500.
    const rect window{zoom.x * frame.x, zoom.y * frame.y, zoom.w * frame.x, zoom.h * frame.y};
    const rect region{static_cast<float>(roi.min_x), static_cast<float>(roi.min_y),
                      static_cast<float>(roi.max_x - roi.min_x), static_cast<float>(roi.max_y - roi.min_y)};
    const rect on_tile = region.normalize_to(window).denormalize_from(tile);
    // The edges are clamped one by one, so a region partly out of view is cut at the tile's border
    // and one wholly out of view shrinks to zero width or height instead of going negative.
    const float x0 = std::clamp(on_tile.x, tile.x, tile.x + tile.w);
    const float y0 = std::clamp(on_tile.y, tile.y, tile.y + tile.h);
    const float x1 = std::clamp(on_tile.x + on_tile.w, tile.x, tile.x + tile.w);
    const float y1 = std::clamp(on_tile.y + on_tile.h, tile.y, tile.y + tile.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

rect footer_box(const rect& tile, const std::string& text, bool two_lines) {
    const float height = two_lines ? 50 : 35;
    // Assumes 8 pixels a character. For two lines the longer one decides, and both counts include
    // the line break: "abc\ndefgh" gives 4 and 6, so the width is 48.
    int width = 0;
    if (!two_lines) {
        width = 8 * static_cast<int>(text.size());
    } else {
        const size_t br = text.find('\n');
        const size_t first = br == std::string::npos ? text.size() : br + 1;
        const size_t rest = br == std::string::npos ? 0 : text.size() - br;
        width = 8 * static_cast<int>(std::max(first, rest));
    }
    // Goes up to the next multiple of 20, and a full 20 further when already on one: 104 becomes
    // 120, while 120 becomes 140. The height loses 5 so that the box ends 5 pixels above the
    // tile's bottom edge.
    const float box_w = static_cast<float>(width + 20 - width % 20);
    return {tile.x + 5, tile.y + tile.h - height, box_w, height - 5};
}

// One flag for the whole process, handed out by reference so that distance_text can change it.
// Every tile's readout therefore shares the same unit state.
bool& millimetre_readout() {
    static bool flag = false;
    return flag;
}

std::string distance_text(float d, bool metric) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(3);
    if (metric) {
        bool& mm = millimetre_readout();
        // The two limits differ so that a distance hovering near one of them does not make the
        // unit flicker. After 0.15 a reading of 0.25 still shows as 250.000 millimeters; coming
        // down from 0.5 it shows as 0.250 meters. A distance of 0 never switches to millimetres.
        if (mm && d > 0.3f) {
            mm = false;
        } else if (!mm && d > 0 && d < 0.2f) {
            mm = true;
        }
        if (mm)
            s << " = " << d * 1000 << " millimeters";
        else
            s << " = " << d << " meters";
    } else {
        s << " = " << d / 0.3048f << " feet";
    }
    return s.str();
}

// ---- frame area -------------------------------------------------------------

void stream_model::draw_region_of_interest(const rect& tile) {
    // Uses hardware_size, the size the stream was started with, rather than frame_size, which
    // follows the uploaded frames.
    const rect r = roi_on_screen(sensor_model->metrics_roi, hardware_size, zoom_rect, tile);
    glColor4f(229 / 255.f, 195 / 255.f, 101 / 255.f, 1);
    draw_rect_outline(r, 2, true);
    const char* label = "Metrics Region of Interest";
    const int label_width = text_width(label);
    // A region narrower than the label, or cut down to less by the clamping, gets its outline but
    // no label.
    if (r.w > static_cast<float>(label_width)) {
        const float centre = r.x + r.w / 2;
        const int x = static_cast<int>(centre - static_cast<float>(label_width / 2));
        // On a backing of the panels' dark colour: the depth colours under
        // the label may be as light as the label itself.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        // Blending or a texture left enabled would alter the plain backing rectangle.
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glColor3f(36 / 255.f, 44 / 255.f, 51 / 255.f);
        glRectf(static_cast<float>(x - 4), r.y + 3, static_cast<float>(x + label_width + 4), r.y + 16);
        // Brings back the current colour along with the enable flags, so the label is not drawn in
        // the backing's dark colour.
        glPopAttrib();
        draw_text_at(x, static_cast<int>(r.y + 10), label);
    }
    // White again, so that drawing which follows does not inherit the outline's colour.
    glColor4f(1, 1, 1, 1);
}

// Runs once per drawn frame and in a fixed order: the mouse is read, the zoom is updated, the
// picture is drawn, and then the overlays are placed with that same zoom. Placing them earlier
// would leave them one frame behind the picture.
void stream_model::draw_metrics_roi(const rect& tile, const mouse_state& mouse, std::string& error_message) {
    float factor = 1.0f;
    // While the metadata or graph panel is open the wheel does not zoom. A positive wheel value
    // gives a factor of 0.9, which narrows the visible part and so enlarges the picture.
    if (inside(tile, mouse.cursor) && !metadata_visible && !graph_visible) {
        const float s = -static_cast<float>(mouse.ui_wheel) * 0.1f;
        if (s > 0) factor = 1.1f;
        if (s < 0) factor = 0.9f;
    }
    const bool dragging = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    // On the first frame of a press the anchor is put under the cursor, so the picture does not
    // jump by the distance moved since the last drag.
    if (dragging && !pan_active) pan_anchor = mouse.cursor;
    pan_active = dragging;

    if (sensor_model) {
        zoom_rect = compute_zoom_rect(tile, mouse, dragging, factor);

        const GLuint name = texture->current_texture_id();
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
        glEnable(GL_BLEND);
        // The factors are swapped from the usual pair. With the alpha of 0 set on the next line
        // and a texture modulated by it, the source weighs 1 and the destination 0, so the picture
        // covers what was there.
        glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        glColor4f(1, 1, 1, 0);
        glBindTexture(GL_TEXTURE_2D, name);
        glEnable(GL_TEXTURE_2D);
        draw_textured_quad(zoom_rect, tile);
        glDisable(GL_TEXTURE_2D);
        // The texture binding is not among the attribute groups pushed above, so popping them
        // would leave it bound.
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopAttrib();

        if (sensor_model->show_metrics_roi) {
            draw_region_of_interest(tile);
            // Copied while the region is shown; with it hidden, the view keeps the last fraction
            // it had.
            roi_fraction = sensor_model->metrics_roi_fraction;
        }
        update_ae_roi(tile, mouse, error_message);
    }

    texture->draw_zoom_overview(tile, zoom_rect);
    // Moving the anchor after the zoom was computed makes each frame pan by its own movement, not
    // by the whole distance since the press.
    if (dragging) pan_anchor = mouse.cursor;
}

// ---- title bar ---------------------------------------------------------------

void stream_model::draw_stream_header(ImFont* font, const rect& tile, viewer_state& viewer) {
    // Checked ahead of the dereference below and before any style is pushed, so the throw leaves
    // ImGui's stacks balanced.
    if (!sensor_model) throw std::runtime_error("device is not set for the stream");
    subdevice_model& sensor = *sensor_model;
    const std::string uid = std::to_string(last_profile.unique_id());
    const bool many_views = viewer.streams.size() > 1;
    // The restore button is drawn only with several views, so a lone view left in full-screen
    // could not be taken out of it.
    if (!many_views) viewer.fullscreen = false;

    const int n = header_button_count(viewer.show_stop_button, viewer.streams.size(), last_profile.stream_type(),
                                      last_profile.format(), zoom_rect.w);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(tile.x, tile.y - bar_height), ImVec2(tile.x + tile.w, tile.y),
                        ImGui::GetColorU32(title_bar_colour));

    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, white);
    ImGui::PushStyleColor(ImGuiCol_Button, button_colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, button_colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, button_colour);
    // Pops on every way out of the function, including an exception from a device query. The 5 has
    // to match the number of colours pushed above, and the font comes off last because it went on
    // first.
    struct pop_all {
        bool font;
        ~pop_all() {
            ImGui::PopStyleColor(5);
            if (font) ImGui::PopFont();
        }
    } pop{font != nullptr};

    // Title, shortened to the room the buttons leave.
    const bool paused_playback = playback_paused(sensor.device);
    // Indents the title: 5 pixels normally, 28 when recording or paused, 51 when both.
    float room = sensor.recording ? 28.f : 5.f;
    if (sensor.paused || paused_playback) room += 23;
    bool found = true;
    const std::string name = camera_info(sensor.device, KV2_CAMERA_INFO_NAME, found);
    const std::string serial = camera_info(sensor.device, KV2_CAMERA_INFO_SERIAL_NUMBER, found);
    std::string sensor_name;
    if (sensor.sensor && sensor.sensor->supports(KV2_CAMERA_INFO_NAME))
        sensor_name = sensor.sensor->get_info(KV2_CAMERA_INFO_NAME);
    else
        found = false;
    stream_title title;
    // A single missing field is enough to fall back to the generic title.
    if (found) {
        title = fit_stream_title(name, serial, sensor_name, last_profile.stream_name(), tile.w - button_width * n);
    } else {
        title.full = title.shown = std::string("Unknown ") + kv2_stream_to_string(last_profile.stream_type()) + " stream";
    }
    ImGui::SetCursorScreenPos(ImVec2(tile.x + 4 + room, tile.y - bar_height + 7));
    // Wraps the text 5 pixels short of the first button instead of letting it run underneath.
    ImGui::PushTextWrapPos(tile.x + tile.w - button_width * n - 5);
    ImGui::TextUnformatted(title.shown.c_str());
    ImGui::PopTextWrapPos();
    if (title.shown != title.full && ImGui::IsItemHovered()) show_tooltip(title.full.c_str());

    // Buttons.
    ImGui::SetCursorScreenPos(ImVec2(tile.x + tile.w - button_width * n, tile.y - bar_height));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    // bar_button draws as well as reports a press, so the condition has to come first; otherwise
    // the button would appear on streams without a graph.
    if (motion_graph && bar_button("\xef\x82\x80##graph view" + uid, graph_visible,
                                   graph_visible ? "Close graph view" : "Open graph view")) {
        if (graph_visible) motion_graph->reset();
        graph_visible = !graph_visible;
    }
    if (bar_button("\xef\x82\xae##Metadata" + uid, metadata_visible,
                   metadata_visible ? "Hide frame metadata" : "Show frame metadata"))
        metadata_visible = !metadata_visible;
    if (last_profile.stream_type() == KV2_STREAM_DEPTH &&
        bar_button("\xef\x82\x80##Color map", ruler_visible,
                   ruler_visible ? "Hide color map ruler" : "Show color map ruler")) {
        ruler_visible = !ruler_visible;
        // The stream_model constructor reads this setting, as it does those of the safety zones
        // and the details strip, so views created later start with the last choice.
        config_file::instance().set("viewer_model.show_map_ruler", ruler_visible);
    }
    if (last_profile.stream_type() == KV2_STREAM_OCCUPANCY && zoom_rect.w == 1.0f &&
        bar_button("\xef\x97\xae##Safety zones", safety_zones_visible,
                   safety_zones_visible ? "Hide safety polygons" : "Show safety polygons")) {
        safety_zones_visible = !safety_zones_visible;
        config_file::instance().set("viewer_model.show_safety_zones_2d", safety_zones_visible);
    }
    // Resume is offered when either the sensor or the playback device is paused, so a recording
    // that was paused from elsewhere can be continued here.
    if (!sensor.paused && !paused_playback) {
        if (bar_button("\xef\x81\x8c##Pause " + uid, false, "Pause sensor")) {
            sensor.pause();
            viewer.paused = true;
        }
    } else if (bar_button("\xef\x81\x8b##Resume " + uid, true, "Resume sensor")) {
        sensor.resume();
        viewer.paused = false;
    }
    if (bar_button("\xef\x80\xb0##Snapshot " + uid, false, "Save snapshot")) {
        // A null path, as after a cancelled dialog, saves nothing.
        if (const char* path = file_dialog_open(file_dialog_save_mode, "Portable Network Graphics (PNG)\0*.png\0",
                                                nullptr, nullptr))
            save_snapshot(path, viewer);
    }
    if (bar_button("\xef\x81\x9a##Info " + uid, details_visible,
                   details_visible ? "Hide stream info overlay" : "Show stream info overlay")) {
        details_visible = !details_visible;
        config_file::instance().set("viewer_model.show_stream_details", details_visible);
    }
    if (many_views) {
        if (viewer.fullscreen) {
            if (bar_button("\xef\x8b\x92##Restore " + uid, true, "Restore tile view")) viewer.fullscreen = false;
        } else if (bar_button("\xef\x8b\x90##Maximize " + uid, false, "Maximize stream to full-screen")) {
            viewer.fullscreen = true;
            // Stores this view's address, not a copy of the view.
            viewer.maximized_stream = this;
        }
    }
    if (viewer.show_stop_button && bar_button("\xef\x80\x8d##Stop " + uid, false, "Stop this sensor"))
        sensor.stop_streaming(viewer.notifications);
    ImGui::PopStyleVar();

    // Details strip, eased to its height.
    const float target = metadata_visible ? tile.h : details_visible ? bar_height : 0.f;
    // Retargeting restarts the easing from the current moment. Doing it on each frame instead of
    // on a change would keep the strip from reaching its height on time.
    if (target != details_height.end_value()) details_height.retarget(target);
    const float height = details_height.get();
    details_rect = {tile.x, tile.y, tile.w, height};
    draw->AddRectFilled(ImVec2(tile.x, tile.y), ImVec2(tile.x + tile.w, tile.y + height),
                        ImGui::GetColorU32(strip_colour));

    if (graph_visible && motion_graph) {
        // The graph follows the stream's pause state on each draw, so no pause or resume handler
        // has to know about it.
        if (sensor.paused || paused_playback)
            motion_graph->pause();
        else if (motion_graph->is_paused())
            motion_graph->resume();
        motion_graph->process(texture->last_frame(0));
        motion_graph->draw(tile.x, tile.y, tile.w, tile.h);
    }
    // Without a positive timestamp there is no table to draw, as is the case before the first
    // frame.
    if (metadata_visible && last_timestamp > 0)
        draw_metadata(last_timestamp, last_clock_domain, last_frame_number, last_profile, hardware_size,
                      {tile.x, tile.y, tile.w, tile.h});

    // Waits until the easing has opened the strip far enough for a line of text.
    if (details_visible && !metadata_visible && height > ImGui::GetTextLineHeight() + 8) {
        ImGui::SetCursorScreenPos(ImVec2(tile.x + 10, tile.y + 8));
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float zero = ImGui::CalcTextSize("0").x;
        float remaining = tile.w - 20;
        bool first = true;
        // Draws one item while it fits; false once nothing more fits.
        const auto item = [&](const std::string& text, const ImVec4* colour, const char* tooltip) {
            if (!first) {
                remaining -= spacing;
                if (remaining <= spacing) return false;
                ImGui::SameLine();
            }
            first = false;
            remaining -= ImGui::CalcTextSize(text.c_str()).x;
            if (remaining <= zero) return false;
            if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
            ImGui::TextUnformatted(text.c_str());
            if (colour) ImGui::PopStyleColor();
            if (tooltip && ImGui::IsItemHovered()) {
                ImGui::PushTextWrapPos(450);
                show_tooltip(tooltip);
                ImGui::PopTextWrapPos();
            }
            return true;
        };

        std::ostringstream time;
        time << std::fixed << std::setprecision(1) << "Time: " << last_timestamp << " ";
        bool go;
        // System time means the timestamp did not come from the hardware, hence the red text and
        // the warning glyph.
        if (last_clock_domain == KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME) {
            go = item("\xef\x81\xb1 " + time.str(), &warning_colour,
                      "Timestamp Domain: System Time. Hardware Timestamps unavailable!\n"
                      "Please refer to frame_metadata.md for more information");
        } else {
            go = item(time.str(), nullptr,
                      last_clock_domain == KV2_TIMESTAMP_DOMAIN_GLOBAL_TIME ? "Timestamp: Global Time"
                                                                             : "Timestamp: Hardware Clock");
        }
        if (go) go = item(" Frame: " + std::to_string(last_frame_number), nullptr, nullptr);
        if (go) {
            std::ostringstream res;
            if (last_profile.is<video_stream_profile>()) res << frame_size.x << "x" << frame_size.y << ",  ";
            res << truncate_string(kv2_format_to_string(last_profile.format()), 9) << ", ";
            go = item(res.str(), nullptr, "Stream Resolution, Format");
        }
        if (go) {
            std::ostringstream fps;
            // The fixed width of 7 keeps the text from shifting as the rate changes: 30 is padded
            // to "  30.00".
            fps << "FPS: " << std::setw(7) << std::fixed << std::setprecision(2) << hardware_fps.rate();
            item(fps.str(), nullptr, "FPS is calculated based on timestamps and not viewer time");
        }
    }
}

// ---- readout box ------------------------------------------------------------

void stream_model::draw_stream_footer(ImFont* font, const rect& tile, const mouse_state& mouse,
                                      std::map<int, stream_model>& streams, viewer_state& viewer) {
    const int type = last_profile.stream_type();
    // Relies on the enumerators from gyro to pose being consecutive, with just the kinds that have
    // no pixel to read in between.
    const bool motion_kind = type >= KV2_STREAM_GYRO && type <= KV2_STREAM_POSE;
    if (!inside(tile, mouse.cursor) || motion_kind || metadata_visible) return;

    const float nx = tile.w > 0 ? (mouse.cursor.x - tile.x) / tile.w : 0.f;
    const float ny = tile.h > 0 ? (mouse.cursor.y - tile.y) / tile.h : 0.f;
    // Maps the cursor through the zoom to a frame pixel: halfway across the tile, with a zoom of x
    // 0.25 and w 0.5, a 640 wide frame gives 640 * 0.5 = 320.
    const int px = static_cast<int>(frame_size.x * (zoom_rect.x + zoom_rect.w * nx));
    const int py = static_cast<int>(frame_size.y * (zoom_rect.y + zoom_rect.h * ny));

    std::ostringstream text;
    text << std::fixed << px << ", " << py;
    float value = 0;
    // The raw value is shown in hexadecimal, so 1000 reads 0x3e8, and is left out if the texture
    // cannot supply it. Decimal is restored for the numbers that follow.
    if (texture->pick_value(px, py, value))
        text << " 0x" << std::hex << static_cast<long>(std::lround(value)) << std::dec;

    bool two_lines = false;
    if (const depth_frame depth = texture->last_frame(0)) {
        // The pixel was computed from frame_size, so it is checked against this depth frame's own
        // size before a distance is read.
        if (px >= 0 && py >= 0 && px < depth.get_width() && py < depth.get_height()) {
            text << distance_text(depth.get_distance(px, py), viewer.metric_system);

            const std::shared_ptr<sensor> s = depth.get_sensor();
            const kv2_sensor* handle = s->get().get();
            kv2_error* e = nullptr;
            const bool depth_sensor = kv2_is_sensor_extendable_to(handle, KV2_EXTENSION_DEPTH_SENSOR, &e) != 0;
            error::handle(e);
            const kv2_option usable = KV2_OPTION_ENABLE_MAX_USABLE_RANGE;
            // The usable range appears only when the sensor supports the option, the viewer does
            // not skip it and it is switched on.
            if (depth_sensor && !viewer.skipped_options.count(usable) && s->supports(usable) &&
                s->get_option(usable) == 1.0f) {
                const bool range_sensor =
                    kv2_is_sensor_extendable_to(handle, KV2_EXTENSION_MAX_USABLE_RANGE_SENSOR, &e) != 0;
                error::handle(e);
                if (range_sensor) {
                    const float r = kv2_get_max_usable_depth_range(handle, &e);
                    error::handle(e);
                    const float shown = shown_usable_range(r);
                    text << std::setprecision(1) << "\nMax usable range: ";
                    if (viewer.metric_system)
                        text << shown << " meters";
                    else
                        text << shown / 0.3048f << " feet";
                    two_lines = true;
                    const auto reflectivity_option = static_cast<kv2_option>(84);
                    if (viewer.reflectivity_enabled && s->supports(reflectivity_option)) {
                        // The text stream is passed along, so this has to run before the readout
                        // string is taken from it.
                        const kv2::depth_sensor ds(*s);
                        draw_reflectivity(px, py, ds, streams, text, true);
                    }
                }
            }
        }
    }

    const std::string readout = text.str();
    rect box = footer_box(tile, readout, two_lines);
    // Pushed before the measurement below, since CalcTextSize uses the current font.
    if (font) ImGui::PushFont(font);
    // Wide and tall enough for the text as the font draws it, within the tile.
    const ImVec2 size = ImGui::CalcTextSize(readout.c_str());
    // The tile's limit wins over the text: on a 200 wide tile a text of 230 asks for 250 and gets
    // 190.
    box.w = std::min(std::max(box.w, size.x + 20), std::max(tile.w - 10, 0.f));
    box.h = std::max(box.h, size.y + 10);
    // A box that grew taller is moved up, so its lower edge stays 5 pixels above the tile's.
    box.y = std::min(box.y, tile.y + tile.h - box.h - 5);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(box.x, box.y), ImVec2(box.x + box.w, box.y + box.h), ImGui::GetColorU32(strip_colour));
    draw->AddText(ImVec2(box.x + 10, box.y + 5), ImGui::GetColorU32(text_colour), readout.c_str());
    if (font) ImGui::PopFont();
}

}  // namespace kv2

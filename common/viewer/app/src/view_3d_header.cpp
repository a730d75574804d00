// The 3D view's header bar: pause, reset, texture lock, the depth, texture
// and shading choices, measurement, PLY export and the labelled cloud's
// controls; the automatic choice of the cloud's sources; and the overlay
// icons the 2D and 3D views draw over a stream.
#include "viewer/app/viewer_model.h"

#include "viewer/app/ply_export_dialog.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/ux_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include <chrono>
#include <cmath>

namespace kv2 {

namespace {

const ImVec4 header_background = ImVec4(36 / 255.f, 44 / 255.f, 51 / 255.f, 1);
// A toolbar button takes one of three text colours: this one at rest, unless the caller passes its
// own, the highlighted one while active and the disabled one when it can't be used.
const ImVec4 button_normal = ImVec4(195 / 255.f, 213 / 255.f, 229 / 255.f, 1);
const ImVec4 button_highlighted = ImVec4(0, 174 / 255.f, 239 / 255.f, 1);
const ImVec4 button_disabled = ImVec4(62 / 255.f, 77 / 255.f, 89 / 255.f, 1);
const ImVec4 button_face = ImVec4(36 / 255.f, 44 / 255.f, 54 / 255.f, 1);
const ImVec4 white = ImVec4(1, 1, 1, 1);

// The icons are UTF-8 text, so they show only in a font that holds these glyphs. The toolbar draws
// the main icons in the large font but the drop-down arrow in the normal one, so both need them.
constexpr const char* icon_resume = "\xef\x81\x8b";    // U+F04B
constexpr const char* icon_pause = "\xef\x81\x8c";     // U+F04C
constexpr const char* icon_reset = "\xef\x80\x9e";     // U+F01E
constexpr const char* icon_unlock = "\xef\x80\xa3";    // U+F023
constexpr const char* icon_lock = "\xef\x82\x9c";      // U+F09C
constexpr const char* icon_source = "\xef\x86\xb2";    // U+F1B2
constexpr const char* icon_texture = "\xef\x95\xb6";   // U+F576
constexpr const char* icon_shading = "\xef\x96\xaa";   // U+F5AA
constexpr const char* icon_measure = "\xef\x95\x85";   // U+F545
constexpr const char* icon_export = "\xef\x83\x87";    // U+F0C7
constexpr const char* icon_point_size = "\xef\x96\x8d";  // U+F58D
constexpr const char* icon_zones = "\xef\x97\xae";     // U+F5EE
constexpr const char* icon_drop_down = "\xef\x81\xb8";  // U+F078
constexpr const char* icon_warning = "\xef\x81\xb1";   // U+F071

std::string device_name_of(const stream_model& view) {
    // A stream without a sensor model has no device to ask and still needs a name for the menus.
    if (!view.sensor_model) return "Unknown";
    return view.sensor_model->device.get_info(KV2_CAMERA_INFO_NAME);
}

// A vertical line across the header at x, window coordinates.
void separator_at(float x, const rect& view) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    // Draw lists take screen coordinates, so the window's origin is added to x, while view.y is
    // used as it is. The line runs from 5 to 55 within the 60 pixel header.
    draw->AddLine({origin.x + x, view.y + 5}, {origin.x + x, view.y + 55},
                  ImGui::GetColorU32(ImVec4(0.5f, 0.5f, 0.5f, 1)));
}

}  // namespace

// The header's layout is built on this width: each button is placed at a multiple of it plus a
// fixed gap. A font size of 15 gives 57 pixels.
float header_button_width(const ux_window& window) { return 3.8f * static_cast<float>(window.get_font_size()); }

// One object for the whole program, created at the first call. It is returned by reference, so
// what the Export button assigns is what the export dialog is handed on later frames.
config_file& ply_settings_snapshot() {
    static config_file snapshot;
    return snapshot;
}

// Draws the icon, the optional arrow and the label as three buttons that act as one, and returns
// true on the frame of a press. The press also flips active, so callers that want to decide for
// themselves pass a copy. When disabled, the button still shows its tooltip, but a press changes
// nothing and returns false.
bool viewer_model::draw_toolbar_button(bool& active, ux_window& window, float x, float y, const char* icon,
                                       const char* label, bool drop_down, bool enabled, const std::string& tooltip,
                                       const ImVec4& normal) {
    const ImVec4 colour = enabled ? (active ? button_highlighted : normal) : button_disabled;
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleColor(static_cast<ImGuiCol>(49), colour);
    const float w = header_button_width(window);
    bool pressed = false, hovered = false;
    // Several buttons use the same arrow icon, and ImGui builds its ids from the text. The label
    // on the id stack keeps them apart, so labels must differ within the header.
    ImGui::PushID(label);
    ImGui::SetCursorPos({x, y});
    ImGui::PushFont(window.get_large_font());
    // The or-assignment runs its right side every time. A short-circuit form would leave out the
    // later buttons on the frame in which an earlier one was pressed.
    pressed |= ImGui::Button(icon, {w, 50});
    hovered |= ImGui::IsItemHovered();
    ImGui::PopFont();
    ImGui::PushFont(window.get_font());
    if (drop_down) {
        const float size = static_cast<float>(window.get_font_size());
        // The arrow takes a column one font size wide at the button's right end: with w = 57 and a
        // font of 15 it starts at x + 42.
        ImGui::SetCursorPos({x + w - size, y});
        pressed |= ImGui::Button(icon_drop_down, {size, 55});
        hovered |= ImGui::IsItemHovered();
    }
    // The label's row holds the font's whole line (20 px at the least) and
    // ends inside the 60 px header.
    const float label_height = std::max(20.f, ImGui::GetFontSize() + 2);
    // The label moves up when the font is large. A 15 pixel font gives a row of 20 at offset 35,
    // ending at 55; a 24 pixel font gives a row of 26 at offset 32, ending at 58.
    ImGui::SetCursorPos({x, y + std::min(35.f, 58.f - label_height)});
    // Without vertical padding the text has the whole row to itself and isn't cut off.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {ImGui::GetStyle().FramePadding.x, 0});
    pressed |= ImGui::Button(label, {w, label_height});
    ImGui::PopStyleVar();
    hovered |= ImGui::IsItemHovered();
    ImGui::PopFont();
    ImGui::PopID();
    // Takes off both colours pushed at the top. This happens before the tooltip is shown, so the
    // tooltip doesn't inherit the button's colour.
    ImGui::PopStyleColor(2);
    if (hovered) {
        window.request_hand_cursor();
        // The text goes in as an argument and not as the format, so a percent sign in it is
        // harmless.
        show_tooltip_format("%s", tooltip.c_str());
    }
    if (pressed && enabled) {
        active = !active;
        return true;
    }
    return false;
}

// Fills names and uids in step, one entry for each visible depth stream, and sets selected to the
// entry whose origin is the chosen source, or to -1 if there is none. The value -2 marks a stream
// for which no origin was found; such a stream is listed but can't be the selected one.
void viewer_model::list_depth_sources(int& selected, std::vector<std::string>& names, std::vector<int>& uids) {
    selected = -1;
    for (auto& [uid, view] : streams) {
        if (!view.is_stream_visible() || view.start_profile.stream_type() != KV2_STREAM_DEPTH) continue;
        const int origin = origin_of(uid, -2);
        // While nothing is chosen (-1), the first depth stream whose origin is itself among the
        // streams becomes the source. The comparison below then already finds it in the same pass.
        if (selected_depth_source_uid == -1 && origin != -2 && streams.count(origin)) selected_depth_source_uid = origin;
        if (origin != -2 && origin == selected_depth_source_uid) selected = static_cast<int>(names.size());
        uids.push_back(uid);
        names.push_back(device_name_of(view) + " " + kv2_stream_to_string(view.start_profile.stream_type()));
    }
}

// Collects the visible streams that can colour the cloud, with names, candidates and profiles in
// step. It then compares them with the list of the previous call and switches to a source that has
// newly appeared. It must run after list_depth_sources, because the first choice waits for a depth
// source.
void viewer_model::choose_texture_source(std::vector<std::string>& names, std::vector<int>& candidates,
                                         int& selected) {
    selected = -1;
    std::vector<stream_profile> profiles;
    for (auto& [uid, view] : streams) {
        if (!view.is_stream_visible()) continue;
        const int type = view.start_profile.stream_type();
        if (type != 1 && type != 2 && type != 3 && type != 4 && type != 9) continue;
        const int origin = origin_of(uid, -2);
        if (selected_texture_source_uid == -1 && selected_depth_source_uid != -1 && origin != -2 &&
            streams.count(origin))
            selected_texture_source_uid = origin;
        // Unlike in the depth list, streams without a known origin are left out here, since
        // candidates holds origins and the menu stores them directly.
        if (origin == -2) continue;
        if (origin == selected_texture_source_uid) selected = static_cast<int>(candidates.size());
        candidates.push_back(origin);
        profiles.push_back(view.start_profile);
        std::string name = device_name_of(view) + " " + kv2_stream_to_string(view.start_profile.stream_type());
        // The index tells apart streams of the same type from one device: index 1 adds _1, and
        // index 0 adds nothing.
        if (view.start_profile.stream_index() != 0) name += "_" + std::to_string(view.start_profile.stream_index());
        names.push_back(name);
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Only origins that were not in the last call's list go on from here. With {10} before and
        // {10, 12} now, just 12 counts as new.
        if (std::find(texture_source_candidates.begin(), texture_source_candidates.end(), candidates[i]) !=
            texture_source_candidates.end())
            continue;
        // Starts the pulse of the Texture button in draw_3d_header, also for a new candidate whose
        // format keeps it from being chosen.
        last_texture_source_change = glfwGetTime();
        // A new stream takes over the texture even if the user had picked another; of several new
        // ones the last wins. selected was worked out before this, so the menu's tick follows on
        // the next call.
        if (profiles[i].format() != 9) selected_texture_source_uid = candidates[i];
    }
    // Remembering the list makes each stream count as new just once, so a later choice in the menu
    // holds. A stream that goes away and comes back is new again.
    texture_source_candidates = candidates;
}

// Refreshes the choice of sources, draws the row of buttons, and then the popups that the buttons
// open. view is in screen coordinates, while ImGui's cursor positions count from the window, hence
// the conversions below.
void viewer_model::draw_3d_header(ux_window& window, const rect& view, bool& paused_flag, std::string& error_message) {
    for (auto& [uid, v] : streams) {
        if (!v.is_stream_visible() || v.start_profile.stream_type() != KV2_STREAM_LABELED_POINT_CLOUD) continue;
        const int origin = origin_of(uid, -2);
        // The labelled cloud has no menu of its own: its source is set afresh on every call, and
        // the last visible stream that qualifies wins.
        if (origin != -2 && streams.count(origin)) selected_labeled_source_uid = origin;
    }
    int depth_index = -1;
    std::vector<std::string> depth_names;
    std::vector<int> depth_uids;
    list_depth_sources(depth_index, depth_names, depth_uids);
    int texture_index = -1;
    std::vector<std::string> texture_names;
    std::vector<int> candidates;
    choose_texture_source(texture_names, candidates, texture_index);
    // The cloud needs both a depth source and a texture, so most of the source controls are
    // disabled until each list has an entry.
    const bool sources = !depth_names.empty() && !texture_names.empty();

    ImGui::PushFont(window.get_font());
    // Five colours go on the stack here and come off together at the end of the function; a return
    // in between would leave them on for other windows.
    ImGui::PushStyleColor(ImGuiCol_Text, button_normal);
    ImGui::PushStyleColor(static_cast<ImGuiCol>(49), white);
    ImGui::PushStyleColor(ImGuiCol_Button, button_face);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, button_face);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, button_face);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled({view.x, view.y}, {view.x + view.w, view.y + 60},
                                              ImGui::GetColorU32(header_background));
    const float w = header_button_width(window);
    const float y = view.y - origin.y;
    // Turns an offset from the view's left edge into an ImGui cursor position, which counts from
    // the window's left edge.
    const auto x_of = [&](float x) { return x + view.x - origin.x; };

    // A copy, so that the button's own flip doesn't touch paused_flag. The loop below still needs
    // the old value to know whether to resume or pause.
    bool active = paused_flag;
    if (draw_toolbar_button(active, window, x_of(10), y, paused_flag ? icon_resume : icon_pause,
                            paused_flag ? "Resume" : "Pause", false, sources,
                            paused_flag ? "Resume streaming" : "Pause streaming", button_normal)) {
        for (auto& [uid, v] : streams) {
            if (!v.sensor_model) continue;
            if (paused_flag)
                v.sensor_model->resume();
            else
                v.sensor_model->pause();
        }
        // Flipped after the loop, so that every sensor gets the same call.
        paused_flag = !paused_flag;
    }

    // The offset of the camera from its start at (0, 0, -1). Reset is offered only if the camera
    // is at least a millimetre from there or the target at least that far from the origin.
    const float3 d{camera_position.x, camera_position.y, camera_position.z + 1};
    const bool at_start = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 0.001f &&
                          std::sqrt(camera_target.x * camera_target.x + camera_target.y * camera_target.y +
                                    camera_target.z * camera_target.z) < 0.001f;
    active = false;
    if (draw_toolbar_button(active, window, x_of(w + 10), y, icon_reset, "Reset", false, !at_start,
                            "Reset 3D viewport to initial state", button_normal))
        look_at_origin_from({0, 0, -1});

    const bool locked = synchronization_enabled;
    // The button is highlighted while locked, but its icon, label and tooltip name what a press
    // will do, not the present state.
    active = locked;
    if (draw_toolbar_button(active, window, x_of(2 * w + 10), y, locked ? icon_unlock : icon_lock,
                            locked ? "Unlock" : "Lock", false, sync_toggle_enabled && sources,
                            locked ? "Unlock texture data from pointcloud" : "Lock pointcloud and texture data together",
                            button_normal))
        synchronization_enabled.exchange(!locked);
    separator_at(x_of(3 * w + 14), view);

    active = source_popup_open;
    // The button has taken its label off the id stack before it returns, so OpenPopup and the
    // BeginPopup further down work out the same id. If either moved inside another PushID, the
    // popup would not open.
    if (draw_toolbar_button(active, window, x_of(3 * w + 15), y, icon_source, "Source", true, sources,
                            "List of available 3D data sources", button_normal))
        ImGui::OpenPopup("Source Selection");

    // Twice the seconds since the last new texture source, held between 0 and 1, so the pulse
    // lasts half a second and then rests at 1.
    float t = static_cast<float>((glfwGetTime() - last_texture_source_change) * 2);
    t = std::min(1.f, std::max(0.f, t));
    // One smooth swell: t = 0 gives 0, t = 0.5 gives 1 and t = 1 gives 0 again. The button is thus
    // brightest a quarter of a second after the change and ends in its normal colour.
    const float b = (std::sin(2 * 3.14159265f * t - 3.14159265f / 2) + 1) / 2;
    const ImVec4 pulse{button_highlighted.x * b + button_normal.x * (1 - b),
                       button_highlighted.y * b + button_normal.y * (1 - b),
                       button_highlighted.z * b + button_normal.z * (1 - b), 1};
    active = texture_popup_open;
    // The pulse is passed as the resting colour, so it isn't seen while the popup is open or the
    // button is disabled.
    if (draw_toolbar_button(active, window, x_of(4 * w + 35), y, icon_texture, "Texture", true, sources,
                            "List of available texture sources", pulse))
        ImGui::OpenPopup("Tex Selection");

    active = shading_popup_open;
    if (draw_toolbar_button(active, window, x_of(5 * w + 55), y, icon_shading, "Shading", true, true,
                            "List of available shading modes", button_normal)) {
        shading_popup_open = !shading_popup_open;
        ImGui::OpenPopup("Shading Selection");
    }
    separator_at(x_of(6 * w + 74), view);

    std::string measure_tip =
        "Measure distance between points\nHold shift to connect more than 2 points and measure area";
    // The button is disabled without GLSL rendering, but its tooltip still shows, so this is where
    // the user learns why.
    if (!glsl_for_rendering)
        measure_tip += "\nRequires GLSL acceleration! \nEnable 2 checkboxes in Settings - Performance:  \n- Use GLSL "
                       "for Rendering \n- Use GLSL for Processing ";
    active = measurement.is_enabled();
    if (draw_toolbar_button(active, window, x_of(6 * w + 80), y, icon_measure, "Measure", false, glsl_for_rendering,
                            measure_tip, button_normal)) {
        if (measurement.is_enabled()) {
            measurement.disable();
        } else {
            measurement.enable();
            config_file::instance().set("viewer_model.is_measuring", true);
        }
    }

    // Called on every frame, whether or not the dialog is open. As it stands before its button, a
    // press below reaches the dialog on the next frame.
    draw_ply_export_dialog(*this, window.get_font(), window.get_font(), view, error_message, ply_settings_snapshot());
    active = false;
    // Available from the first cloud on. render_3d_view only ever replaces last_points with a
    // non-empty one, so export also works while paused.
    if (draw_toolbar_button(active, window, x_of(7 * w + 80), y, icon_export, "Export", false,
                            static_cast<bool>(last_points), "Export 3D model to 3rd-party application",
                            button_normal)) {
        measurement.disable();
        // Records the settings as they stand at the press, before the dialog can change them.
        ply_settings_snapshot() = config_file::instance();
        ImGui::OpenPopup("Export");
    }

    if (last_labeled_points) {
        separator_at(x_of(8 * w + 74), view);
        active = lpc_draw_popup;
        if (draw_toolbar_button(active, window, x_of(8 * w + 85), y, icon_point_size, "Point Size", true, true,
                                "Labeled Point Cloud", button_normal)) {
            lpc_draw_popup = !lpc_draw_popup;
            ImGui::OpenPopup("LPC Draw");
        }
        active = show_zones_3d;
        if (draw_toolbar_button(active, window, x_of(8 * w + 165), y, icon_zones, "S. Zones", false, true,
                                "Show/hide Safety Zones", button_normal)) {
            show_zones_3d = !show_zones_3d;
            // The choice is written to the configuration at once, not when the program ends.
            config_file::instance().set("viewer_model.show_safety_zones_3d", show_zones_3d);
        }
    }

    // The popups below their buttons.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 1));
    // Dark text on a light ground for the menus, laid over the header's colours. These four are
    // popped after the shading menu.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(230 / 255.f, 230 / 255.f, 230 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, button_highlighted);
    ImGui::PushStyleColor(static_cast<ImGuiCol>(49), white);
    // Sets the popup's corner 5 pixels right of its button and at the lower edge of the header. It
    // applies to the next window only, so each call stands directly before its BeginPopup.
    const auto place = [&](float x) { ImGui::SetNextWindowPos({origin.x + x_of(x) + 5, origin.y + y + 60}); };

    place(3 * w + 15);
    // The answer is kept for the next frame, where it highlights the button. EndPopup may be
    // called only when BeginPopup returned true, which is why it stands inside the branch.
    source_popup_open = ImGui::BeginPopup("Source Selection");
    if (source_popup_open) {
        int i = 0;
        for (auto& [uid, v] : streams) {
            if (!v.is_stream_visible()) continue;
            frame newest;
            if (v.texture) newest = v.texture->last_frame(0);
            if (v.start_profile.stream_type() != KV2_STREAM_DEPTH || !newest) continue;
            if (i >= static_cast<int>(depth_names.size())) break;
            // ImGui hides what follows the two hash signs but counts it in the id, so two devices
            // of the same name still give separate entries.
            const std::string item = depth_names[i] + "##DepthSource-" + std::to_string(i);
            if (ImGui::MenuItem(item.c_str(), nullptr, i == depth_index) && i != depth_index) {
                // The origin is stored, not the stream's own id, because list_depth_sources
                // compares origins to find the selected entry.
                const int o = origin_of(uid, -2);
                if (o != -2) selected_depth_source_uid = o;
            }
            ++i;
        }
        ImGui::EndPopup();
    }
    place(4 * w + 35);
    texture_popup_open = ImGui::BeginPopup("Tex Selection");
    if (texture_popup_open) {
        for (size_t i = 0; i < texture_names.size(); ++i) {
            const std::string item = texture_names[i] + "##TexSource-" + std::to_string(i);
            if (ImGui::MenuItem(item.c_str(), nullptr, static_cast<int>(i) == texture_index) &&
                static_cast<int>(i) != texture_index)
                selected_texture_source_uid = candidates[i];
        }
        ImGui::EndPopup();
    }
    place(5 * w + 55);
    shading_popup_open = ImGui::BeginPopup("Shading Selection");
    if (shading_popup_open) {
        const char* modes[] = {"Raw Point-Cloud", "Flat-Shaded Mesh", "With Diffuse Lighting"};
        // The position in the list is the value of shading_mode that render_3d_view reads, so the
        // order of the names must not change. The last mode can be picked only with GLSL
        // rendering.
        for (int m = 0; m < 3; ++m)
            if (ImGui::MenuItem(modes[m], nullptr, shading_mode == m, m != 2 || glsl_for_rendering) &&
                shading_mode != m)
                shading_mode = m;
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(4);
    if (last_labeled_points) {
        // The menu's colours are already popped, so this popup is drawn in the header's own
        // colours.
        place(8 * w + 85);
        lpc_draw_popup = ImGui::BeginPopup("LPC Draw");
        if (lpc_draw_popup) {
            const char* sizes[] = {"Small", "Medium", "Large"};
            for (int s = 0; s < 3; ++s)
                if (ImGui::MenuItem(sizes[s], nullptr, lpc_point_size == s)) lpc_point_size = s;
            // Runs on each frame while the popup is open, not only after a choice.
            config_file::instance().set_int("viewer_model.lpc_point_size", lpc_point_size);
            ImGui::EndPopup();
        }
    }

    ImGui::PopStyleColor(5);
    ImGui::PopFont();
}

// The position is in screen coordinates, so the icon can sit over a stream wherever its window is.
// It leaves the ImGui cursor behind the icon, and an empty tooltip shows none.
void draw_overlay_icon(ImFont* font, const std::string& icon, float x, float y, const ImVec4& colour,
                       const std::string& tooltip) {
    ImGui::PushFont(font);
    ImGui::SetCursorScreenPos({x, y});
    ImGui::TextColored(colour, "%s", icon.c_str());
    if (ImGui::IsItemHovered() && !tooltip.empty()) show_tooltip_format("%s", tooltip.c_str());
    ImGui::PopFont();
}

// Draws a warning whose text runs round in a circle, one character every 200 ms. The state is
// static, so the time, the step and the text shown are shared by all calls.
void draw_unsupported_format_notice(ImFont* font, float x, float y, float width, float height, int format) {
    using clock = std::chrono::steady_clock;
    static clock::time_point next = clock::now() + std::chrono::milliseconds(200);
    static size_t k = 0;
    static std::string shown;
    // The spaces at both ends keep the end of the sentence apart from its beginning when the text
    // wraps.
    const std::string text = std::string(" The requested format ") +
                             kv2_format_to_string(static_cast<kv2_format>(format)) + " is not supported for rendering  ";
    // Gives the first calls something to show before the first step is due.
    if (shown.empty()) shown = text;
    if (clock::now() >= next) {
        next = clock::now() + std::chrono::milliseconds(200);
        // The remainder keeps the start inside the text, even if another format has made it
        // shorter since the last step.
        const size_t start = k % text.size();
        // Moves the first characters to the end: ABCD with a start of 1 becomes BCDA. Step 0 shows
        // the text unturned.
        shown = text.substr(start) + text.substr(0, start);
        ++k;
    }
    const float cx = x + width * 0.5f, cy = y + height * 0.5f - 20;
    const ImVec4 colour(1, 253 / 255.f, 191 / 255.f, 1);
    // The notice moves ImGui's cursor to the middle of the picture. Putting it back at the end
    // keeps the caller's own layout where it was.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::PushFont(font);
    ImGui::SetCursorScreenPos({cx - 210, cy});
    ImGui::TextColored(colour, "%s", icon_warning);
    ImGui::SetCursorScreenPos({cx - 180, cy});
    ImGui::TextColored(colour, "%s", shown.c_str());
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(saved);
}

}  // namespace kv2

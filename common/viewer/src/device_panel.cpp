// The device panel: the header with the device name and connection, and one
// section per sensor with its on/off switch, stream selection and options.
#include "viewer/device_model.h"

#include "camera_info.h"

#include "viewer/imgui_helpers.h"
#include "viewer/notifications_model.h"
#include "viewer/option_model.h"
#include "viewer/theme.h"
#include "viewer/ux_window.h"
#include "viewer/viewer_model.h"

#include <algorithm>
#include <cstring>

namespace kv2 {

namespace {

constexpr auto info_name = static_cast<kv2_camera_info>(0);
constexpr auto info_usb_type = static_cast<kv2_camera_info>(10);
constexpr auto info_ip_address = static_cast<kv2_camera_info>(14);
constexpr auto info_connection = static_cast<kv2_camera_info>(16);

using detail::info_or_empty;
using detail::sensor_name;

ImU32 to_u32(const float4& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c)); }

// `error::handle` looks at `e` before the result is used, so a failed query is not taken for a
// plain "no".
bool is_serializable(const kv2::device& d) {
    kv2_error* e = nullptr;
    const int r = kv2_is_device_extendable_to(d.get().get(), KV2_EXTENSION_SERIALIZABLE, &e);
    error::handle(e);
    return r > 0;
}


// Options drawn before the "Controls" node, and the ones it draws last.
constexpr int first_options[] = {12, 18, 10, 94};
// The order of the ids is the order of the rows. "Controls" leaves these out of its general pass
// and appends those the sensor has.
constexpr int last_options[] = {0, 1, 2, 5, 6, 7, 8, 11, 9};

}  // namespace

// A true result also restarts the period, so asking uses the refresh up. Ask once per pass and
// hand the answer to all sensors; if each section asked, only the first would be told to refresh.
bool device_model::take_read_only_refresh() {
    const auto now = clock->now();
    if (!refresh_read_only_options || now < last_read_only_refresh + read_only_refresh_period) return false;
    last_read_only_refresh = now;
    return true;
}

// Paints the header background, writes the name and connection over it, then draws the sensor
// sections and finally the outline, whose lower end is known only then. Style and font pushes must
// be matched by pops on each path, as ImGui keeps them on stacks shared by the whole window.
void device_model::draw_controls(float panel_width, float panel_height, ux_window& window, std::string& error_message,
                                 device_model*& /*device_to_remove*/, viewer_model& viewer, float windows_width,
                                 std::vector<std::function<void()>>& draw_later, bool /*load_json_if_streaming*/,
                                 std::function<void(std::function<void()>)> /*json_loading*/,
                                 bool draw_device_outline) {
    // Draw list calls take screen coordinates such as `p`; `SetCursorPos` takes window
    // coordinates, for which `c` is read below. The two must not be mixed.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool is_playback = device.is<playback>();
    const bool has_ip = device.supports(info_ip_address);
    // The extra 15 pixels make room for a second line: a `panel_height` of 40 gives a header of
    // 55.
    const float header_height = (is_playback || has_ip) ? panel_height + 15 : panel_height;

    // The timer is asked first, so it advances for a playback device too, which refreshes on every
    // pass regardless.
    const bool update_read_only = take_read_only_refresh() || is_playback;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A draw list paints in call order, so the backgrounds have to come before the text that lies
    // on them.
    draw->AddRectFilled(p, ImVec2(p.x + panel_width, p.y + 3), to_u32(black));
    if (draw_device_outline)
        draw->AddLine(ImVec2(p.x, p.y + 3), ImVec2(p.x + panel_width, p.y + 3), to_u32(slate_grey));
    draw->AddRectFilled(ImVec2(p.x + 1, p.y + 4), ImVec2(p.x + panel_width, p.y + header_height + 3),
                        to_u32(dark_grey_blue));
    const ImVec2 c = ImGui::GetCursorPos();

    // Name line.
    ImGui::SetCursorPos(ImVec2(c.x + 9, c.y + 17));
    // The large font stays pushed until the name line is done; the small font is pushed and popped
    // inside that span.
    ImGui::PushFont(window.get_large_font());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(dark_grey_blue));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(dark_grey_blue));
    const std::string name = info_or_empty(device, info_name);
    if (!has_ip) {
        ImGui::Text(" %s", name.c_str());
        if (device.supports(info_connection)) {
            const std::string connection = info_or_empty(device, info_connection);
            if (connection == "USB" && device.supports(info_usb_type)) {
                const std::string usb = info_or_empty(device, info_usb_type);
                ImGui::SameLine();
                // "3.2" starts with "3." and is shown in pale blue; "2.1" does not and gets sand
                // yellow.
                const float4 colour = usb.rfind("3.", 0) == 0 ? pale_blue : sand_yellow;
                // U+F1E6, the icon font's plug, stands for the USB link.
                ImGui::TextColored(ImVec4(colour), " %s", ("   \xef\x87\xa6 " + usb).c_str());
                // Tests the USB text just drawn. The tooltip pushes its own font and colour and
                // pops both before leaving, so the header's remain in force.
                if (ImGui::IsItemHovered()) {
                    ImGui::PushFont(window.get_font());
                    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
                    const std::string tip = "The camera was detected by the OS as connected to a USB " + usb + " port";
                    show_tooltip_format(" %s", tip.c_str());
                    ImGui::PopStyleColor();
                    ImGui::PopFont();
                }
            } else {
                ImGui::SameLine();
                ImGui::TextColored(ImVec4(white), " %s", ("   " + connection).c_str());
            }
        }
    } else {
        // Drops the suffix from the name: "Cam\n IP Device" becomes "Cam". When it is absent,
        // `cut` is npos and `substr` returns the whole name.
        const auto cut = name.find("\n IP Device");
        ImGui::Text(" %s", name.substr(0, cut).c_str());
        ImGui::PushFont(window.get_font());
        ImGui::Text("\tNetwork Device at %s", info_or_empty(device, info_ip_address).c_str());
        ImGui::PopFont();
    }
    ImGui::PopFont();

    // Puts the sections right below the header rectangle, however tall the text came out.
    ImGui::SetCursorPos(ImVec2(0, c.y + header_height));
    ImGui::PopStyleColor(2);

    // These two colours and the normal font hold for all sensor sections and are popped after the
    // loop.
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
    ImGui::PushFont(window.get_font());
    for (const auto& sub : sensor_models)
        draw_sensor_section(sub, windows_width, window, error_message, viewer, update_read_only, draw_later);
    ImGui::PopFont();
    ImGui::PopStyleColor(2);

    // Runs for each sensor, also for those whose section is collapsed or hidden by
    // `show_depth_only`.
    for (const auto& sub : sensor_models) sub->refresh_one_option(error_message, viewer.notifications);
    if (calibration) calibration->update(window, error_message);

    if (draw_device_outline) {
        // The cursor now stands below the last section, which gives the lower end of the side
        // lines and the height of the bottom line.
        const ImVec2 e = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(p, ImVec2(e.x + 3, e.y), to_u32(black));
        draw->AddLine(ImVec2(p.x + 3, p.y + 3), ImVec2(e.x + 3, e.y), to_u32(slate_grey));
        draw->AddLine(ImVec2(p.x + panel_width - 17, p.y + 3), ImVec2(e.x + panel_width - 17, e.y),
                      to_u32(slate_grey));
        draw->AddLine(ImVec2(e.x + 3, e.y - 1), ImVec2(e.x + 3 + panel_width, e.y - 1), to_u32(slate_grey));
    }
}

// Draws one collapsible section: its header, then the stream selection, the leading options and
// the "Controls" node with the rest. The on/off switch is not drawn here but queued in
// `draw_later`.
void device_model::draw_sensor_section(const std::shared_ptr<subdevice_model>& sub, float windows_width,
                                       ux_window& window, std::string& error_message, viewer_model& viewer,
                                       bool update_read_only, std::vector<std::function<void()>>& draw_later) {
    if (show_depth_only && !sub->sensor->is<depth_sensor>()) return;

    const ImVec2 r = ImGui::GetCursorPos();
    if (!show_depth_only) {
        // The closure holds the sensor by shared pointer, but `window`, `viewer`, `error_message`
        // and this model only by reference or pointer, so `draw_later` has to run while those
        // still exist. `r` is copied because the cursor will have moved on by then; it ties the
        // switch to this header.
        std::shared_ptr<subdevice_model> held = sub;
        draw_later.push_back([this, &error_message, &window, &viewer, held, windows_width, r] {
            draw_stream_toggle(error_message, windows_width, window, held, viewer, r);
        });
    }

    const std::string sensor = sensor_name(*sub->sensor);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(dark_blue_grey));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(0, 0));
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_FramePadding;
    if (show_depth_only) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    // ImGui does not show what follows "##" but counts it in the id, so sensors of the same name
    // on two devices open and close separately.
    const bool open = ImGui::TreeNodeEx((sensor + "##" + panel_id).c_str(), flags);
    // Popped before the test of `open`, so the early return for a collapsed section leaves the
    // stacks balanced. A node that is not open needs no TreePop either.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    if (!open) return;

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    if (show_stream_selection) sub->draw_stream_selection(error_message);

    const bool serializable = is_serializable(device);
    std::vector<int> first;
    // Option 12 is dropped for a serializable device. As it is then missing from `first`, the loop
    // in "Controls" needs its own test to keep it from turning up there.
    for (int id : first_options)
        if (id != 12 || !serializable) first.push_back(id);
    // An id the sensor lacks draws nothing, so the fixed lists may name options that only some
    // sensors have. When `draw_option` returns true, the advanced controls are marked for reload
    // and the selected settings file is cleared.
    auto draw_row = [&](int id) {
        auto it = sub->option_models.find(id);
        if (it == sub->option_models.end()) return;
        if (it->second.draw_option(update_read_only, sub->streaming, error_message, viewer.notifications)) {
            reload_advanced_controls = true;
            selected_settings_file.clear();
        }
    };
    for (int id : first) draw_row(id);

    if (sub->count_visible_options() != 0) {
        if (ImGui::TreeNode(("Controls ##" + sensor + "," + panel_id).c_str())) {
            std::vector<int> order;
            // First the ids outside `last_options`, in the sensor's own order, then those of
            // `last_options` in the array's order. With ids 3, 0, 4, 1 the rows come as 3, 4, 0,
            // 1.
            for (int id : sub->option_ids)
                if (std::find(std::begin(last_options), std::end(last_options), id) == std::end(last_options))
                    order.push_back(id);
            for (int id : last_options)
                if (sub->option_models.count(id)) order.push_back(id);
            for (int id : order) {
                if (viewer.skipped_options.count(id)) continue;
                // Already drawn above the node; a second row would repeat the same option.
                if (std::find(first.begin(), first.end(), id) != first.end()) continue;
                if (id == 12 && serializable) continue;
                draw_row(id);
            }
            ImGui::TreePop();
        }
    }
    // Undoes the frame padding pushed after the header; the TreePop after it closes the sensor's
    // node.
    ImGui::PopStyleVar();
    ImGui::TreePop();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
}

}  // namespace kv2

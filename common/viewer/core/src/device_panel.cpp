// The device panel: the header with the device name and connection, and one
// section per sensor with its on/off switch, stream selection and options.
#include "viewer/core/device_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/blocks/settings_files.h"
#include "viewer/core/embedded_filter_model.h"
#include "viewer/core/filter_toggles.h"
#include "viewer/core/option_model.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/string_helpers.h>

#include <algorithm>
#include <cstring>

namespace kv2 {

namespace {

// Draws a device's whole panel from top to bottom: header, device menu, settings, playback row,
// details and one section for each sensor. draw_controls places the cursor itself, using the
// heights that the menu, settings and details return, and draw_sensor_section fills each sensor's
// tree node. The sensors' switches are queued in draw_later with their positions. One decision on
// refreshing read-only values is made at the start of a draw and handed to all sections. The two
// option order functions work on ids alone, so that an option drawn at the top is not repeated
// under "Controls".
constexpr auto info_name = static_cast<kv2_camera_info>(0);
constexpr auto info_usb_type = static_cast<kv2_camera_info>(10);
constexpr auto info_ip_address = static_cast<kv2_camera_info>(14);
constexpr auto info_connection = static_cast<kv2_camera_info>(16);

using detail::info_or_empty;
using detail::sensor_name;

ImU32 to_u32(const float4& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c)); }



// Options drawn before the "Controls" node, and the ones it draws last.
constexpr int first_options[] = {12, 18, 10, 94};
// The order here is the order on screen, not a numeric one: 11 comes before 9.
constexpr int last_options[] = {0, 1, 2, 5, 6, 7, 8, 11, 9};
constexpr int visual_preset = 12;

}  // namespace

// Without a settings file the result is 12, 18, 10, 94. A serializable device gives 18, 10, 94, as
// its preset is kept out of the option rows.
std::vector<int> device_model::first_option_ids(bool serializable) {
    std::vector<int> first;
    for (int id : first_options)
        if (id != visual_preset || !serializable) first.push_back(id);
    return first;
}

// Keeps the sensor's order, then appends the held ids of last_options in that list's order. With
// sensor order 3, 0, 12, 1, 18, 30, all of them held, 30 skipped and serializable true, the order
// is first 3, 12, 18, 30, 0, 1. Then 30 goes as skipped, 18 as drawn above and 12 as the preset,
// which leaves 3, 0, 1.
std::vector<int> device_model::controls_option_order(const std::vector<int>& sensor_order, const std::set<int>& held,
                                                     const std::unordered_set<int>& skipped, bool serializable) {
    const auto is_last = [](int id) {
        return std::find(std::begin(last_options), std::end(last_options), id) != std::end(last_options);
    };
    std::vector<int> order;
    for (int id : sensor_order)
        if (!is_last(id)) order.push_back(id);
    for (int id : last_options)
        if (held.count(id)) order.push_back(id);
    const std::vector<int> first = first_option_ids(serializable);
    std::vector<int> out;
    for (int id : order) {
        if (skipped.count(id)) continue;
        if (std::find(first.begin(), first.end(), id) != first.end()) continue;
        // For a serializable device the preset is missing from first, so the test above lets it
        // through and it needs this one.
        if (id == visual_preset && serializable) continue;
        out.push_back(id);
    }
    return out;
}

// A true result also restarts the period, so call it once per draw and pass the answer on; a
// second call would normally get false. With a period of 5 s and a last refresh at 10 s, it gives
// false at 14 s and true at 15 s.
bool device_model::take_read_only_refresh() {
    const auto now = clock->now();
    if (!refresh_read_only_options || now < last_read_only_refresh + read_only_refresh_period) return false;
    last_read_only_refresh = now;
    return true;
}

void device_model::draw_controls(float panel_width, float panel_height, ux_window& window, std::string& error_message,
                                 device_model*& device_to_remove, viewer_state& viewer, float windows_width,
                                 std::vector<std::function<void()>>& draw_later, bool load_json_if_streaming,
                                 std::function<void(std::function<void()>)> json_loading,
                                 bool draw_device_outline) {
    // Screen coordinates, which the draw list needs. c below is the same point in window
    // coordinates, which SetCursorPos needs; the two must not be mixed.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool is_playback = device.is<playback>();
    const bool has_ip = device.supports(info_ip_address);
    // Playback and network devices have a second header line, for the file or the address: a
    // panel_height of 50 becomes 65.
    const float header_height = (is_playback || has_ip) ? panel_height + 15 : panel_height;

    const bool update_read_only = take_read_only_refresh() || is_playback;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(p, ImVec2(p.x + panel_width, p.y + 3), to_u32(black));
    if (draw_device_outline)
        draw->AddLine(ImVec2(p.x, p.y + 3), ImVec2(p.x + panel_width, p.y + 3), to_u32(slate_grey));
    draw->AddRectFilled(ImVec2(p.x + 1, p.y + 4), ImVec2(p.x + panel_width, p.y + header_height + 3),
                        to_u32(dark_grey_blue));
    const ImVec2 c = ImGui::GetCursorPos();

    // Name line.
    ImGui::SetCursorPos(ImVec2(c.x + 9, c.y + 17));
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
                // Tests for the prefix "3.": a link of "3.2" gets the normal colour, "2.1" the
                // yellow one.
                const float4 colour = usb.rfind("3.", 0) == 0 ? pale_blue : sand_yellow;
                // U+F1E6, the icon font's plug, stands for the USB link.
                ImGui::TextColored(ImVec4(colour), " %s", ("   \xef\x87\xa6 " + usb).c_str());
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
        // Cuts the name before this suffix, as the address gets its own line. When it isn't found,
        // cut is npos and substr keeps the whole name.
        const auto cut = name.find("\n IP Device");
        ImGui::Text(" %s", name.substr(0, cut).c_str());
        ImGui::PushFont(window.get_font());
        ImGui::Text("\tNetwork Device at %s", info_or_empty(device, info_ip_address).c_str());
        ImGui::PopFont();
    }
    ImGui::PopFont();

    {
        ImGui::PushFont(window.get_font());
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(pale_blue));
        ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(light_grey));
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(light_blue));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
        if (allow_remove) {
            // Half of the extra header height is added, so a header of 65 with a panel_height of
            // 50 moves the button down by 7.5.
            ImGui::SetCursorPos(ImVec2(panel_width - 47, c.y + 9 + (header_height - panel_height) / 2));
            if (ImGui::Button((u8"\uf00d##" + panel_id).c_str(), ImVec2(33, 35))) {
                // The streams are stopped here, but the model is only reported through
                // device_to_remove. It must live on until this call returns, since the rest of the
                // panel is still drawn from it.
                for (const auto& sub : sensor_models)
                    if (sub->streaming) sub->stop_streaming(viewer.notifications);
                device_to_remove = this;
            }
            if (ImGui::IsItemHovered()) {
                show_tooltip("Remove selected device from current view\n(can be restored by clicking Add Source)");
                window.request_hand_cursor();
            }
        }
        if (is_playback) {
            ImGui::SetCursorPos(ImVec2(c.x + 10, c.y + panel_height - 9));
            const std::string path = device.as<playback>().file_name();
            ImGui::Text(" %s", (u8"\uf008 File: \"" + get_file_name(path) + "\"").c_str());
            if (ImGui::IsItemHovered()) show_tooltip(path.c_str());
        }
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
        ImGui::PopFont();
    }
    // These two are the button colours pushed for the name line. They stay on until here so that
    // the close button blends into the header.
    ImGui::PopStyleColor(2);

    // From here on, positions are computed from returned heights, so a part that returns a wrong
    // height makes the next one overlap or leave a gap.
    ImGui::SetCursorPos(ImVec2(0, c.y + header_height));
    const ImVec2 q = ImGui::GetCursorPos();
    if (!is_playback) {
        ImGui::SetCursorPos(ImVec2(q.x + 3, q.y + 10));
        const float h = draw_device_menu(panel_width, window, error_message, viewer);
        ImGui::SetCursorPos(ImVec2(q.x + 3, q.y + 10 + h));
    }
    if (serializable_device(device)) {
        const ImVec2 at = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(at.x + 3, at.y + 10));
        const float h = draw_settings_panel(panel_width, window, error_message, viewer, update_read_only,
                                            load_json_if_streaming, json_loading);
        ImGui::SetCursorPos(ImVec2(at.x, at.y + 10 + h));
    }
    if (is_playback) draw_playback_row(window, viewer);
    const ImVec2 before_details = ImGui::GetCursorPos();
    const float details = draw_device_details(window);
    ImGui::SetCursorPos(ImVec2(0, before_details.y + details));

    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
    ImGui::PushFont(window.get_font());
    for (const auto& sub : sensor_models)
        draw_sensor_section(sub, windows_width, window, error_message, viewer, update_read_only, draw_later);
    ImGui::PopFont();
    ImGui::PopStyleColor(2);

    // Outside draw_sensor_section, which returns early for a closed or hidden section, so options
    // are refreshed for those sensors too.
    for (const auto& sub : sensor_models) sub->refresh_one_option(error_message, viewer.notifications);
    if (calibration) calibration->update(window, error_message);

    // Drawn last because the lower end of the side lines is known only once everything above has
    // moved the cursor. p, taken at the start, gives the upper end.
    if (draw_device_outline) {
        const ImVec2 e = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(p, ImVec2(e.x + 3, e.y), to_u32(black));
        draw->AddLine(ImVec2(p.x + 3, p.y + 3), ImVec2(e.x + 3, e.y), to_u32(slate_grey));
        draw->AddLine(ImVec2(p.x + panel_width - 17, p.y + 3), ImVec2(e.x + panel_width - 17, e.y),
                      to_u32(slate_grey));
        draw->AddLine(ImVec2(e.x + 3, e.y - 1), ImVec2(e.x + 3 + panel_width, e.y - 1), to_u32(slate_grey));
    }
}

// In depth-only mode other sensors are left out, the depth section starts open and no on/off
// switch is queued. The tree node's state decides the rest: a closed section ends after its
// header, with the switch already queued.
void device_model::draw_sensor_section(const std::shared_ptr<subdevice_model>& sub, float windows_width,
                                       ux_window& window, std::string& error_message, viewer_state& viewer,
                                       bool update_read_only, std::vector<std::function<void()>>& draw_later) {
    if (show_depth_only && !sub->sensor->is<depth_sensor>()) return;

    const ImVec2 r = ImGui::GetCursorPos();
    if (!show_depth_only) {
        std::shared_ptr<subdevice_model> held = sub;
        // held keeps the sensor model alive until the queued call, and r is copied because the
        // cursor will have moved by then. error_message, window and viewer are references, so the
        // queue must be run while they still exist.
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
    const bool open = ImGui::TreeNodeEx((sensor + "##" + panel_id).c_str(), flags);
    // Popped right after the header, so the wide padding doesn't reach the section's content and
    // the early return below leaves the stacks balanced.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    if (!open) return;

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    if (show_stream_selection) sub->draw_stream_selection(error_message);

    const bool serializable = static_cast<bool>(serializable_device(device));
    const std::vector<int> first = first_option_ids(serializable);
    // Ids without a model are passed over, so the order lists may name options this sensor lacks.
    // After a change the advanced controls must be read again, and the chosen settings file no
    // longer describes the device, so its name is cleared.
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
            std::set<int> held;
            for (const auto& entry : sub->option_models) held.insert(entry.first);
            for (int id : controls_option_order(sub->option_ids, held, viewer.skipped_options, serializable))
                draw_row(id);
            ImGui::TreePop();
        }
    }

    const bool depth = sub->sensor->is<depth_sensor>();
    // The sensor type is tested first, so the device is asked about advanced mode only for a depth
    // section.
    if (depth && is_advanced_mode_device()) {
        if (draw_advanced_mode_panel(viewer.notifications, window, error_message, any_streaming())) {
            // The advanced panel can change values behind the sensor's options, so they are marked
            // stale to be read again.
            sub->options_stale = true;
            selected_settings_file.clear();
        }
    }
    if (depth) {
        for (const auto& block : sub->view_effects) {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
            if (ImGui::TreeNode((block->get_name() + "##" + panel_id).c_str())) {
                block->draw_options(viewer, update_read_only, false, error_message);
                ImGui::TreePop();
            }
        }
    }
    {
        std::shared_ptr<subdevice_model> held_sub = sub;
        // The callback is given a plain reference, but the toggle takes the shared pointer, so the
        // list is searched for the model with the same address.
        draw_embedded_filters(*sub, panel_id, viewer, error_message, draw_later, update_read_only,
                              [this, held_sub, windows_width, &window](ImVec2 at, embedded_filter_model& f) {
                                  for (const auto& model : held_sub->embedded_filter_models)
                                      if (model.get() == &f)
                                          draw_embedded_filter_toggle(windows_width, at, window, held_sub, *this,
                                                                      model);
                              });
    }
    draw_post_processing(sub, windows_width, window, viewer, error_message, draw_later, update_read_only);
    // Matches the small frame padding pushed after the open test. It and TreePop are reached only
    // for an open section, as they must be.
    ImGui::PopStyleVar();
    ImGui::TreePop();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
}

}  // namespace kv2

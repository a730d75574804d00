// The device menu row of a panel (record, sync, details, menu), its labels
// row, the device menu popup and the device-details rows.
#include "viewer/core/device_model.h"
#include "viewer/core/filter_toggles.h"

#include "viewer/core/camera_info.h"

#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>

namespace kv2 {

namespace {

// Draws a device's icon buttons with their labels and popup menu, and the rows of camera
// information, as ImGui code that runs again for each frame. draw_device_menu leads: while the
// popup is open it gets fresh entries from device_menu_entries and runs a pressed entry's action
// at once. The advanced mode entry only raises a flag, and its question is drawn later in the same
// call, outside the popup. The details button flips show_device_details, which draw_device_details
// reads. Post-processing toggles are queued in draw_later with their positions instead of being
// drawn in place.
constexpr const char* disabled_suffix = " (Disabled while streaming)";
// Where the "Download firmware..." link leads.
constexpr const char* firmware_info_link = "https://flatscope.invalid/firmware-update";

// Pops `colours` style colours and `vars` style variables when the scope ends.
struct style_scope {
    // Pushes made through this object. The destructor pops just these counts, so an early return
    // or an exception leaves ImGui's stacks balanced.
    int colours = 0;
    int vars = 0;
    void colour(ImGuiCol id, const float4& c) {
        ImGui::PushStyleColor(id, ImVec4(c));
        ++colours;
    }
    void var(ImGuiStyleVar id, ImVec2 v) {
        ImGui::PushStyleVar(id, v);
        ++vars;
    }
    ~style_scope() {
        ImGui::PopStyleColor(colours);
        ImGui::PopStyleVar(vars);
    }
};

// Keeps a font pushed for the life of the object. Copying is deleted because the copy's destructor
// would pop a font that it never pushed.
struct font_scope {
    explicit font_scope(ImFont* f) { ImGui::PushFont(f); }
    ~font_scope() { ImGui::PopFont(); }
    font_scope(const font_scope&) = delete;
    font_scope& operator=(const font_scope&) = delete;
};

// ImGui reports no hover on a disabled item unless the flag is given, so without it a greyed entry
// could not say why it is greyed. The test is about the last item drawn, so the call must follow
// that item directly.
void tooltip_even_disabled(const std::string& text) {
    if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip(text.c_str());
}

}  // namespace

// Walks the ids 0 to 20 in order and keeps those the device supports. With all false, ids 5 and 7
// are left out even when supported: a device with 0, 5 and 11 gives two pairs, or three with all
// true. Null names and values become empty strings, since a std::string must not be built from
// null.
std::vector<std::pair<std::string, std::string>> get_device_info_pairs(const kv2::device& dev, bool all) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int id = 0; id <= 20; ++id) {
        if (!all && (id == 5 || id == 7)) continue;
        const auto info = static_cast<kv2_camera_info>(id);
        if (!dev.supports(info)) continue;
        const char* name = kv2_camera_info_to_string(info);
        const char* value = dev.get_info(info);
        out.emplace_back(name ? name : "", value ? value : "");
    }
    return out;
}

// Same order as the pairs, without the names. A value's index is not its id, because unsupported
// ids leave no gap.
std::vector<std::string> get_device_info_list(const kv2::device& dev, bool all) {
    std::vector<std::string> out;
    for (auto& entry : get_device_info_pairs(dev, all)) out.push_back(std::move(entry.second));
    return out;
}

bool device_model::any_streaming() const {
    for (const auto& sub : sensor_models)
        if (sub->streaming) return true;
    return false;
}

// The error is handled before r is read, so the result counts only after a call that worked.
bool device_model::is_advanced_mode_device() const {
    kv2_error* e = nullptr;
    const int r = kv2_is_device_extendable_to(device.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e);
    error::handle(e);
    return r > 0;
}

bool device_model::advanced_mode_enabled() const {
    kv2_error* e = nullptr;
    int on = 0;
    kv2_is_enabled(device.get().get(), &on, &e);
    error::handle(e);
    return on != 0;
}

// Builds the list anew on each call, so check marks and greyed entries follow the device's present
// state. The reset action refers to the caller's error_message, so the entries must not outlive
// that string; draw_device_menu drops them within the frame.
std::vector<device_menu_entry> device_model::device_menu_entries(viewer_state& viewer, std::string& error_message) {
    std::vector<device_menu_entry> entries;
    const bool streaming = any_streaming();
    // allow_remove is tested first, which also spares the device query when the entry is not
    // wanted.
    if (allow_remove && is_advanced_mode_device() && !is_dravo) {
        device_menu_entry e;
        e.label = "Advanced Mode";
        e.check_item = true;
        e.checked = advanced_mode_enabled();
        e.disabled = streaming;
        // Only raises the flag, since the question may stay up for several frames while the popup
        // closes on the click. draw_device_menu finds the flag after the popup's code.
        e.action = [this] { confirm_advanced_mode = true; };
        entries.push_back(std::move(e));
    }
    if (allow_remove) {
        device_menu_entry e;
        e.label = "Hardware Reset";
        e.action = [this, &error_message] {
            try {
                // Read before the reset, while the device can still answer. If this throws, the
                // reset is not sent.
                restart_info = get_device_info_pairs(device, false);
                kv2_error* err = nullptr;
                kv2_hardware_reset(device.get().get(), &err);
                error::handle(err);
            } catch (const kv2::error& ex) {
                error_message = format_error_message(ex);
            } catch (const std::exception& ex) {
                error_message = ex.what();
            }
        };
        entries.push_back(std::move(e));
    }
    add_network_menu_entry(entries, streaming);
    if (viewer.device_flows.menu_entries) viewer.device_flows.menu_entries(*this, entries, viewer, error_message);
    return entries;
}

void device_model::draw_details_button(ux_window& window, ImFont* icon_font, ImVec2 size) {
    font_scope font(icon_font);
    style_scope style;
    // Chosen before the click is handled, so a click recolours the icon on the next frame, while
    // the tooltip below already tells the new state.
    const float4 colour = show_device_details ? light_blue : pale_blue;
    style.colour(ImGuiCol_Text, colour);
    style.colour(ImGuiCol_TextSelectedBg, colour);
    // The text after ## is not shown but counts for ImGui's ID, so the same icon on two device
    // panels makes two separate buttons.
    if (ImGui::Button((u8"\uf05a##" + panel_id).c_str(), size)) show_device_details = !show_device_details;
    if (ImGui::IsItemHovered()) {
        font_scope tip_font(window.get_font());
        show_tooltip(show_device_details ? "Hide Device Details" : "Show Device Details");
        window.request_hand_cursor();
    }
}

float device_model::draw_device_menu(float /*panel_width*/, ux_window& window, std::string& error_message,
                                     viewer_state& viewer) {
    const ImVec2 row = ImGui::GetCursorPos();
    const ImVec2 size(78, 25);
    const bool streaming = any_streaming();
    const bool is_playback = device.is<playback>();
    // Recording needs a running stream from a live device, and is_recording_blocked can still
    // forbid it. The label row uses the same value, so icon and label grey out together.
    const bool record_disabled = !streaming || is_playback || is_recording_blocked();
    {
        font_scope large(window.get_large_font());
        style_scope style;
        style.colour(ImGuiCol_Button, dark_blue_grey);
        style.colour(ImGuiCol_ButtonHovered, dark_blue_grey);
        style.colour(ImGuiCol_ButtonActive, dark_blue_grey);
        style.colour(ImGuiCol_Text, pale_blue);
        style.colour(ImGuiCol_PopupBg, light_grey);
        style.colour(ImGuiCol_HeaderHovered, light_blue);
        style.colour(ImGuiCol_TextSelectedBg, pale_blue);
        style.var(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));

        // Record.
        {
            style_scope rec;
            rec.colour(ImGuiCol_Text, is_recording ? light_blue : pale_blue);
            rec.colour(ImGuiCol_TextSelectedBg, is_recording ? light_blue : pale_blue);
            const std::string label = std::string(is_recording ? u8"\uf04d" : u8"\uf111") + "##" + panel_id;
            ImGui::BeginDisabled(record_disabled);
            if (ImGui::Button(label.c_str(), size)) begin_recording(viewer, error_message);
            ImGui::EndDisabled();
            // The order of the tests picks the reason shown: no stream first, then a block, and
            // the start or stop text only when neither applies.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                font_scope tip(window.get_font());
                if (!streaming) show_tooltip("Start streaming to enable recording");
                else if (is_recording_blocked()) show_tooltip("To record Depth Mapping Camera also stream Stereo Module");
                else show_tooltip(is_recording ? "Stop Recording" : "Start Recording");
                if (streaming) window.request_hand_cursor();
            }
        }
        ImGui::SameLine();
        // Sync: always disabled.
        ImGui::BeginDisabled();
        ImGui::Button((u8"\uf021##" + panel_id).c_str(), size);
        ImGui::EndDisabled();
        ImGui::SameLine();
        draw_details_button(window, window.get_large_font(), size);
        ImGui::SameLine();
        // OpenPopup and BeginPopup find each other by this string, so both must use it unchanged.
        // panel_id keeps the menus of several panels apart.
        const std::string popup = "device_menu" + panel_id;
        if (ImGui::Button((u8"\uf0c9##" + panel_id).c_str(), size)) ImGui::OpenPopup(popup.c_str());
        if (ImGui::IsItemHovered()) {
            font_scope tip(window.get_font());
            show_tooltip("Click for more");
            window.request_hand_cursor();
        }

        font_scope regular(window.get_font());
        style_scope popup_style;
        popup_style.colour(ImGuiCol_Text, charcoal);
        if (ImGui::BeginPopup(popup.c_str())) {
            for (const device_menu_entry& e : device_menu_entries(viewer, error_message)) {
                bool pressed = false;
                if (e.check_item) {
                    // MenuItem flips the bool it is given. The copy takes that flip, so the entry
                    // stays as built and the check mark follows the device on the next frame.
                    bool checked = e.checked;
                    pressed = ImGui::MenuItem(e.label.c_str(), nullptr, &checked, !e.disabled);
                } else {
                    pressed = ImGui::MenuItem(e.label.c_str(), nullptr, false, !e.disabled);
                }
                // Must stay between the item and its action, because it asks about the last item
                // drawn and an action may draw something.
                tooltip_even_disabled(e.tooltip);
                if (pressed && e.action) e.action();
            }
            if (viewer.device_flows.calibration_menu) viewer.device_flows.calibration_menu(*this, viewer, error_message);
            ImGui::EndPopup();
        }
    }

    // The flag takes the result of toggle_advanced_mode, so the question is drawn again on each
    // frame until that call returns false.
    if (confirm_advanced_mode) {
        const std::string question = std::string("\t\tAre you sure you want to ") +
                                     (advanced_mode_enabled() ? "turn off Advanced mode" : "turn on Advanced mode") +
                                     "\t\t";
        try {
            confirm_advanced_mode = toggle_advanced_mode(!advanced_mode_enabled(), question, restart_info,
                                                         viewer.notifications, window, error_message);
        } catch (const kv2::error& e) {
            error_message = format_error_message(e);
        }
    }

    draw_device_dialogs(window, error_message);

    // Labels row.
    ImGui::SetCursorPos(ImVec2(row.x, ImGui::GetCursorPosY()));
    {
        font_scope regular(window.get_font());
        style_scope style;
        style.colour(ImGuiCol_Button, transparent);
        style.colour(ImGuiCol_ButtonActive, transparent);
        style.colour(ImGuiCol_ButtonHovered, transparent);
        {
            style_scope rec;
            rec.colour(ImGuiCol_Text, is_recording ? light_blue : pale_blue);
            ImGui::BeginDisabled(record_disabled);
            // The results of the label buttons are ignored, so a click on a label does nothing.
            // Having the icons' size, they line up below them.
            ImGui::Button(is_recording ? ("Stop##rec" + panel_id).c_str() : ("Record##rec" + panel_id).c_str(), size);
            ImGui::EndDisabled();
            if (streaming && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) window.request_hand_cursor();
        }
        ImGui::SameLine();
        ImGui::BeginDisabled();
        ImGui::Button(("Sync##sync" + panel_id).c_str(), size);
        ImGui::EndDisabled();
        ImGui::SameLine();
        {
            style_scope info;
            info.colour(ImGuiCol_Text, show_device_details ? light_blue : pale_blue);
            ImGui::Button(("Info##info" + panel_id).c_str(), size);
            if (ImGui::IsItemHovered()) window.request_hand_cursor();
        }
        ImGui::SameLine();
        ImGui::Button(("More##more" + panel_id).c_str(), size);
        if (ImGui::IsItemHovered()) window.request_hand_cursor();
    }
    // A fixed height, not a measured one. draw_controls adds it to its own cursor: a menu drawn at
    // y 110 puts the next part at 170. Change it together with the button heights.
    return 60;
}

// Returns the height used, zero while hidden. details_layout is cleared before that test, so
// hidden details leave no old rows; after a draw it holds one row for each device_info entry, in
// the coordinates of the window's cursor.
float device_model::draw_device_details(ux_window& window) {
    details_layout.clear();
    if (!show_device_details) return 0;
    font_scope regular(window.get_font());
    const ImVec2 start = ImGui::GetCursorPos();
    const ImGuiStyle& st = ImGui::GetStyle();
    const float label_x = start.x + 12;
    // The values start right of the widest label, and fill the panel's
    // width; a value longer than its field goes below its label.
    float widest = 0;
    for (const auto& row : device_info) widest = std::max(widest, ImGui::CalcTextSize((row.first + ":").c_str()).x);
    const float right = ImGui::GetWindowContentRegionMax().x - 4;
    // The further right of two positions wins. With start.x 10, font size 16 and a widest label of
    // 120, these are 154 and 22 + 120 + 8 = 150, so values start at 154; a label of 140 moves them
    // to 170.
    const float value_x = std::max(start.x + 9 * static_cast<float>(window.get_font_size()), label_x + widest + 8);
    const float row_height = ImGui::GetFrameHeight() + 4;
    float y = start.y;
    for (const auto& [name, value] : device_info) {
        detail_row_layout row;
        ImGui::SetCursorPos(ImVec2(label_x, y + 4));
        ImGui::Text("%s:", name.c_str());
        row.label_left = label_x;
        row.label_right = label_x + ImGui::CalcTextSize((name + ":").c_str()).x;
        row.value_width = ImGui::CalcTextSize(value.c_str()).x + 2 * st.FramePadding.x;
        float field_x = value_x;
        // With value_x 154 and right 300, a value 146 wide stays beside its label and one 147 wide
        // goes below it. Adding to y here lets the field, the stored layout and the next row all
        // move down.
        if (value_x + row.value_width > right) {  // its own line, under the label
            y += row_height;
            field_x = label_x + 8;
        }
        style_scope style;
        style.colour(ImGuiCol_FrameBg, dark_blue_grey);
        style.colour(ImGuiCol_TextSelectedBg, light_blue);
        style.colour(ImGuiCol_Text, pale_blue);
        ImGui::SetCursorPos(ImVec2(field_x, y + 1));
        // InputText takes a writable buffer, so it gets a copy and not the stored value. The size
        // passed includes the terminating null.
        std::string text = value;
        text.reserve(text.size() + 1);
        // Kept at 1 or more, because ImGui reads a zero or negative item width as a special
        // request and not as a width.
        ImGui::PushItemWidth(std::max(right - field_x, 1.f));
        ImGui::InputText(("##" + panel_id + " " + name).c_str(), text.data(), text.size() + 1,
                         ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
        ImGui::PopItemWidth();
        // A value wider still (a long port path) shows whole when hovered.
        if (ImGui::IsItemHovered() && field_x + row.value_width > right) show_tooltip(value.c_str());
        row.field_left = field_x;
        row.field_right = right;
        row.field_top = y + 1;
        row.field_bottom = y + 1 + ImGui::GetFrameHeight();
        details_layout.push_back(row);
        y += row_height;
    }
    ImGui::SetCursorPos(ImVec2(label_x, y + 4));
    link_button(window, ("Download firmware...##" + panel_id).c_str(), firmware_info_link);
    // Counts the wrapped lines too, plus 27 for the link. With a frame height of 20 a line takes
    // 24, so three entries of which one wraps give 4 * 24 + 27 = 123.
    return y - start.y + 27;
}

// Each toggle is queued with the cursor position taken before its tree node, which puts it on the
// node's header line. The queued functions share ownership of the sensor and filter models, but
// hold the window by reference and this as a plain pointer, so they must run while both still
// exist.
void device_model::draw_post_processing(const std::shared_ptr<subdevice_model>& sub, float windows_width,
                                        ux_window& window, viewer_state& viewer, std::string& error_message,
                                        std::vector<std::function<void()>>& draw_later, bool refresh) {
    if (sub->filter_models.empty()) return;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    const ImVec2 r = ImGui::GetCursorPos();
    std::shared_ptr<subdevice_model> held = sub;
    draw_later.push_back([this, held, windows_width, r, &window] {
        draw_post_processing_toggle(windows_width, r, window, held, *this);
    });
    // The section's own toggle is already queued, so it shows on a closed node as well. TreePop is
    // owed only for a node that is open.
    if (!ImGui::TreeNode(("Post-Processing##" + panel_id).c_str())) return;
    const bool read_only = device.is<playback>() || refresh;
    for (const auto& block : sub->filter_models) {
        if (!block->visible) continue;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
        const ImVec2 at = ImGui::GetCursorPos();
        draw_later.push_back([this, held, block, windows_width, at, &window] {
            draw_post_processing_filter_toggle(windows_width, at, window, held, *this, block);
        });
        if (ImGui::TreeNode((block->get_name() + "##" + panel_id).c_str())) {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
            block->draw_options(viewer, read_only, false, error_message);
            ImGui::TreePop();
        }
    }
    ImGui::TreePop();
}

}  // namespace kv2

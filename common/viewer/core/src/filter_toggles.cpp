/*
 * Draws the on/off buttons for a sensor's post-processing chain, for one filter of that chain and
 * for one embedded filter, and applies a click. Each draw function reads the state once, uses it
 * for colour, icon and tooltip, and on a click asks for the opposite, so the new look appears on
 * the next frame. Post-processing choices are also written to the config file, while an embedded
 * filter's state goes to the filter through enable.
 */
#include "viewer/core/filter_toggles.h"

#include "viewer/core/camera_info.h"

#include "viewer/core/device_model.h"
#include "viewer/core/embedded_filter_model.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/config_file.h>

#include <string>

namespace kv2 {

namespace {

// Private-use code points: what appears depends on the font that toggle_style pushes, so the
// button must be drawn while that object lives.
const char* const toggle_on = u8" \uf205";
const char* const toggle_off = u8" \uf204";

// The pushed font and colours of one button, popped however the scope ends.
class toggle_style {
public:
    toggle_style(ux_window& window, bool on) {
        ImGui::PushFont(window.get_font());
        const ImVec4 bg(dark_blue_grey);
        // The same background for idle, hovered and pressed leaves the icon's colour as the sign
        // of the state.
        ImGui::PushStyleColor(ImGuiCol_Button, bg);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, bg);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, bg);
        const float4 text = on ? light_blue : bright_red;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(text));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(lighten_color(text, 0.1f)));
    }
    ~toggle_style() {
        // Must equal the number of PushStyleColor calls in the constructor, or ImGui's style stack
        // goes out of balance.
        ImGui::PopStyleColor(5);
        ImGui::PopFont();
    }
    // A copy would pop the same font and colours a second time.
    toggle_style(const toggle_style&) = delete;
    toggle_style& operator=(const toggle_style&) = delete;
};

// ImGui shows the part before "##" and uses the rest to tell apart buttons that have the same
// icon.
std::string label(bool on, const std::string& id) { return std::string(on ? toggle_on : toggle_off) + "##" + id; }

// Must follow the button directly, because IsItemHovered asks about the last item drawn.
void hover(ux_window& window, const std::string& tip) {
    if (!ImGui::IsItemHovered()) return;
    window.request_hand_cursor();
    show_tooltip(tip.c_str());
}

// Scales with the font: a size of 16 gives a button of 32 by 24.
ImVec2 filter_button_size(const ux_window& window) {
    const float font = static_cast<float>(window.get_font_size());
    return ImVec2(2 * font, 1.5f * font);
}

}  // namespace

void set_post_processing_chain(subdevice_model& sub, bool on) {
    sub.filters_enabled = on;
    config_file::instance().set(sub.settings_key_base().c_str(), on);
    // The blocks' own enabled flags stay as they are, so switching the chain off and on again
    // brings back the same selection. Hidden or disabled blocks are not notified.
    for (const auto& block : sub.filter_models)
        if (block->visible && block->enabled) block->on_enable_changed(on);
}

void set_post_processing_filter(processing_block_model& block, bool on) {
    block.enabled = on;
    block.on_enable_changed(on);
    block.save_to_config_file();
}

void draw_post_processing_toggle(float panel_width, ImVec2 header, ux_window& window,
                                 std::shared_ptr<subdevice_model> sub, device_model& dev) {
    ImGui::SetCursorPos(ImVec2(panel_width - 41, header.y - 3));
    const bool on = sub->filters_enabled;
    toggle_style style(window, on);
    const std::string id = dev.panel_id + "," + detail::sensor_name(*sub->sensor) + ",post";
    if (ImGui::Button(label(on, id).c_str(), ImVec2(30, 24))) set_post_processing_chain(*sub, !on);
    hover(window, on ? "Disable post-processing filters" : "Enable post-processing filters");
}

void draw_post_processing_filter_toggle(float panel_width, ImVec2 header, ux_window& window,
                                        std::shared_ptr<subdevice_model> sub, device_model& dev,
                                        std::shared_ptr<processing_block_model> block) {
    ImGui::SetCursorPos(ImVec2(panel_width - 42, header.y - 3));
    const bool on = block->enabled;
    toggle_style style(window, on);
    const std::string id = dev.panel_id + "," + detail::sensor_name(*sub->sensor) + "," + block->get_name();
    // With the chain off the button still shows the filter's own state but takes no clicks, and
    // the early return skips the tooltip. The destructor of style restores font and colours on
    // this path too.
    if (!sub->filters_enabled) {
        ImGui::BeginDisabled();
        ImGui::Button(label(on, id).c_str(), filter_button_size(window));
        ImGui::EndDisabled();
        return;
    }
    if (ImGui::Button(label(on, id).c_str(), filter_button_size(window))) set_post_processing_filter(*block, !on);
    hover(window, (on ? "Disable " : "Enable ") + block->get_name() + " post-processing filter");
}

void draw_embedded_filter_toggle(float panel_width, ImVec2 header, ux_window& window,
                                 std::shared_ptr<subdevice_model> sub, device_model& dev,
                                 std::shared_ptr<embedded_filter_model> filter) {
    ImGui::SetCursorPos(ImVec2(panel_width - 42, header.y - 3));
    const bool on = filter->enabled;
    toggle_style style(window, on);
    const std::string id = dev.panel_id + "," + detail::sensor_name(*sub->sensor) + "," + filter->name;
    if (ImGui::Button(label(on, id).c_str(), filter_button_size(window))) filter->enable(!on);
    hover(window, (on ? "Disable " : "Enable ") + filter->name + " embedded filter");
}

}  // namespace kv2

// The "Advanced Controls" tree of a depth sensor's section: the advanced-mode
// state, the turn-on question, and the thirteen parameter groups with a
// slider, checkbox or typed value per field.
#include "viewer/core/advanced_mode.h"
#include "viewer/core/device_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>

#include <cstring>
#include <map>
#include <sstream>

namespace kv2 {

namespace {

// Edit states by label, shared by every panel; integer and float fields apart.
struct edit_states {
    // Whether the field shows its text box instead of the slider; a label seen for the first time
    // starts as false.
    std::map<std::string, bool> editing;
    // What has been typed so far, kept between frames because the input box is rebuilt from it on
    // each draw.
    std::map<std::string, std::string> text;
};
edit_states& int_edits() {
    static edit_states s;
    return s;
}
edit_states& float_edits() {
    static edit_states s;
    return s;
}
// Stays true from the button press until the question is answered, since the popup has to be drawn
// again on each frame.
bool turn_on_question = false;

std::string float_text(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The edit glyph beside a field; returns the field's edit-mode flag.
bool draw_text_edit_toggle(edit_states& states, const std::string& label, const std::string& current) {
    ImGui::SameLine(268);
    // References into a std::map survive later insertions, so this one stays valid through the
    // function.
    bool& editing = states.editing[label];
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(transparent));
    ImGui::PushStyleColor(ImGuiCol_Text, editing ? ImVec4(0.8f, 0.8f, 1, 1) : ImVec4(0.8f, 0.8f, 0.8f, 1));
    const bool clicked = ImGui::Button((u8"\uf044##" + label).c_str(), ImVec2(20, 20));
    ImGui::PopStyleColor(2);
    if (clicked) {
        // The text starts from the value shown now; leaving edit mode keeps the text, but entering
        // again overwrites it.
        if (!editing) states.text[label] = current;
        editing = !editing;
    }
    if (ImGui::IsItemHovered()) show_tooltip(editing ? "Exit text-edit mode" : "Enter text-edit mode");
    return editing;
}

// The typed text of a field in edit mode; true when Enter was pressed.
bool edit_field(edit_states& states, const std::string& label) {
    char buffer[1024];
    std::string& text = states.text[label];
    // strncpy adds no terminator when the text fills the space, hence the explicit one below. At
    // most 1023 characters are kept.
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    const bool entered =
        ImGui::InputText(("##" + label).c_str(), buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    text = buffer;
    // Enter ends edit mode even if the text is then refused; the slider returns on the next frame
    // with the old value and the caller reports the error.
    if (entered) states.editing[label] = false;
    return entered;
}

// Draws one integer field and returns true when its word in records[0] was changed. records holds
// the current values, minima and maxima in that order, and at is the field's position in all
// three. Nothing is sent to the device here; the caller writes the whole group afterwards.
bool draw_int_field(std::array<std::vector<uint32_t>, 3>& records, const advanced_field& f, size_t at,
                    std::string& error_message) {
    const std::string label = f.label;
    ImGui::Text("%s", f.label);
    const uint32_t value = records[0][at], min = records[1][at], max = records[2][at];
    const bool editing = draw_text_edit_toggle(int_edits(), label, std::to_string(value));
    if (!editing) {
        int v = static_cast<int>(value);
        if (ImGui::SliderInt(("##" + label).c_str(), &v, static_cast<int>(min), static_cast<int>(max), "%d")) {
            records[0][at] = static_cast<uint32_t>(v);
            return true;
        }
        return false;
    }
    // Typing alone changes nothing. The text is parsed once Enter is pressed, so half-typed
    // numbers give no errors.
    if (!edit_field(int_edits(), label)) return false;
    int64_t typed = 0;
    if (!parse_advanced_int(int_edits().text[label], min, max, f.type, typed, error_message)) return false;
    records[0][at] = static_cast<uint32_t>(typed);
    return true;
}

// Works like draw_int_field, but converts the words by field type, so it also serves integer
// fields that use a float slider. Moving such a slider from 10 to 10.7 reports a change although
// the stored word is still 10.
bool draw_float_field(std::array<std::vector<uint32_t>, 3>& records, const advanced_field& f, size_t at,
                      std::string& error_message) {
    const std::string label = f.label;
    ImGui::Text("%s", f.label);
    const float value = advanced_word_to_float(f.type, records[0][at]);
    const float min = advanced_word_to_float(f.type, records[1][at]);
    const float max = advanced_word_to_float(f.type, records[2][at]);
    const bool editing = draw_text_edit_toggle(float_edits(), label, float_text(value));
    if (!editing) {
        float v = value;
        if (ImGui::SliderFloat(("##" + label).c_str(), &v, min, max, "%.3f")) {
            records[0][at] = advanced_float_to_word(f.type, v);
            return true;
        }
        return false;
    }
    if (!edit_field(float_edits(), label)) return false;
    float typed = 0;
    if (!parse_advanced_float(float_edits().text[label], min, max, f.type, typed, error_message)) return false;
    records[0][at] = advanced_float_to_word(f.type, typed);
    return true;
}

bool draw_checkbox_field(std::array<std::vector<uint32_t>, 3>& records, const advanced_field& f, size_t at) {
    bool on = records[0][at] != 0;
    if (!ImGui::Checkbox(f.label, &on)) return false;
    records[0][at] = on ? 1 : 0;
    return true;
}

}  // namespace

// Reads the records of each group from the device, in the order of advanced_groups(), so that
// index i means the same group in both. A current-only group gets its present values three times,
// because the drawing code expects limits to be there.
void device_model::reload_advanced_groups(const kvarvo::advanced_mode& am) {
    const auto& groups = advanced_groups();
    advanced_controls.assign(groups.size(), {});
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].current_only) {
            const auto current = groups[i].read(am, 0);
            advanced_controls[i] = {current, current, current};
        } else {
            for (int mode = 0; mode < 3; ++mode) advanced_controls[i][mode] = groups[i].read(am, mode);
        }
    }
}

// Draws the open groups and writes back those that were edited, returning true if any write
// succeeded. The device is read on the first draw, or when a reload was requested; otherwise the
// stored records are shown.
bool device_model::draw_advanced_controls(const kvarvo::advanced_mode& am, std::string& error_message,
                                          bool is_arvo_f7) {
    if (reload_advanced_controls || advanced_controls.size() != advanced_groups().size()) {
        reload_advanced_groups(am);
        // Cleared only after the read has returned, so a requested reload that throws is tried
        // again on the next draw.
        reload_advanced_controls = false;
    }
    bool written = false;
    const auto& groups = advanced_groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        const advanced_group& group = groups[g];
        if (is_arvo_f7 && std::strcmp(group.label, "AE Control") == 0) continue;
        if (!ImGui::TreeNode(group.label)) continue;
        ImGui::PushItemWidth(ImGui::CalcItemWidth());
        bool changed = false;
        // The index serves both the field list and the records; only the drawing sequence comes
        // from draw_order.
        for (int index : group.draw_order) {
            const advanced_field& f = group.fields[static_cast<size_t>(index)];
            auto& records = advanced_controls[g];
            const size_t at = static_cast<size_t>(index);
            switch (f.widget) {
            // With |= the draw call runs for each field. A short-circuiting || would stop drawing
            // the remaining fields on the frame in which one changed.
            case advanced_widget::checkbox: changed |= draw_checkbox_field(records, f, at); break;
            case advanced_widget::int_slider: changed |= draw_int_field(records, f, at, error_message); break;
            case advanced_widget::float_slider: changed |= draw_float_field(records, f, at, error_message); break;
            }
        }
        ImGui::PopItemWidth();
        if (changed) {
            try {
                group.write(am, advanced_controls[g][0]);
                written = true;
            } catch (...) {
                // The edit is already in the stored record, so after a refused write the device's
                // own values are read back; otherwise the panel would go on showing a value that
                // was never applied. The tree node is closed before the exception moves on to the
                // panel.
                advanced_controls[g][0] = group.read(am, 0);
                ImGui::TreePop();
                throw;
            }
        }
        ImGui::TreePop();
    }
    return written;
}

// Returns true when a group was written. Nothing is drawn for a device without the extension.
// Exceptions from the device calls end here as text in error_message, so the tree node is closed
// below in either case.
bool device_model::draw_advanced_mode_panel(std::shared_ptr<notifications_model> notifications, ux_window& window,
                                            std::string& error_message, bool streaming) {
    const kvarvo::advanced_mode am(device);
    if (!am) return false;
    if (!ImGui::TreeNode("Advanced Controls")) return false;
    bool written = false;
    try {
        if (am.is_enabled()) {
            const std::string name = detail::info_or_empty(device, static_cast<kv2_camera_info>(0));
            written = draw_advanced_controls(am, error_message, name.find("Arvo-F7") != std::string::npos);
        } else {
            // The reasons are tested in order: missing support comes first, then streaming, and
            // the button appears only when neither applies.
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(bright_red));
            if (is_dravo) {
                ImGui::Text("Device FW does not support advanced mode");
            } else if (streaming) {
                ImGui::Text("Advanced mode cannot be enabled\nwhen streaming");
            } else {
                ImGui::Text("Device is not in advanced mode");
                if (ImGui::Button(("Turn on Advanced Mode##" + panel_id).c_str(), ImVec2(226, 0)))
                    turn_on_question = true;
                if (ImGui::IsItemHovered())
                    show_tooltip("Advanced mode is a persistent camera state unlocking calibration formats and depth "
                                 "generation controls\nYou can always reset the camera to factory defaults by "
                                 "disabling advanced mode");
            }
            // Popped before the question is drawn, so the popup does not inherit the red text, and
            // an exception from the toggle leaves no colour pushed.
            ImGui::PopStyleColor();
            if (turn_on_question)
                turn_on_question = toggle_advanced_mode(true, "\t\tAre you sure you want to turn on Advanced Mode?\t\t",
                                                        restart_info, notifications, window, error_message);
        }
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
    ImGui::TreePop();
    return written;
}

// Draws the question and carries out the answer. The result tells the caller whether to keep
// asking: true while the popup is unanswered, false after either answer. error_message is unused
// because failures leave as exceptions, which draw_advanced_mode_panel turns into text.
bool device_model::toggle_advanced_mode(bool turn_on, const std::string& question,
                                        std::vector<std::pair<std::string, std::string>>& restart,
                                        std::shared_ptr<notifications_model> notifications, ux_window& window,
                                        std::string& /*error_message*/) {
    bool yes = false;
    if (!yes_no_popup("Advanced Mode", question, yes, window)) return true;
    if (!yes) return false;
    kvarvo::advanced_mode(device).toggle_advanced_mode(turn_on);
    // Reached only when the toggle did not throw, so the caller's restart information is replaced
    // only after the switch was accepted.
    restart = get_device_info_pairs(device, false);
    if (notifications)
        notifications->add_log(turn_on ? "Turning on advanced mode..." : "Turning off  advanced mode...", 1);
    // Only the first depth sensor has its option models rebuilt; the loop stops there and leaves
    // the other sensors as they are.
    for (const auto& sub : sensor_models) {
        if (!sub->sensor->is<depth_sensor>()) continue;
        sub->rebuild_option_models();
        break;
    }
    return false;
}

}  // namespace kv2

/*
 * Queues error messages and shows them one at a time in a modal popup. add_error_popup appends a
 * popup or, for an error the user chose not to see again, adds a notification instead.
 * draw_front_popup draws the first entry, whose command, error_popup_body, removes it on OK so
 * that the next one can follow. The two functions share ImGui's colour stack, so their pushes and
 * pops must stay matched.
 */
#include "viewer/toasts/error_popup.h"

#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/shell/wrap_text.h"
#include "viewer/toasts/notifications_model.h"

#include <imgui.h>

#include <algorithm>

namespace kv2 {

// An empty message, or one equal to a message still waiting, is dropped.
void add_error_popup(std::vector<popup>& popups, notifications_model& notifications, const std::string& message) {
    if (message.empty()) return;
    suppressed_errors();
    const bool waiting =
        std::any_of(popups.begin(), popups.end(), [&](const popup& p) { return p.message == message; });
    if (waiting) return;
    if (!suppressed_errors().count(error_suppression_key(message))) {
        // The command holds references, so the popup list and the notifications must outlive the
        // entry.
        popups.push_back({error_popup_header(), message,
                          [&popups, &notifications] { error_popup_body(popups, notifications); }});
        return;
    }
    notifications.add_notification({message, 3, 4});
}

void draw_front_popup(ux_window& win, std::vector<popup>& popups) {
    if (popups.empty()) return;
    ImGui::PushFont(win.get_font());
    ImGui::PushStyleColor(ImGuiCol_PopupBg, static_cast<ImVec4>(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);

    ImGui::SetNextWindowSize(ImVec2(520, 180));
    // The command may remove the front popup: keep what it needs.
    const popup front = popups.front();
    ImGui::OpenPopup(front.header.c_str());
    if (ImGui::BeginPopupModal(front.header.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Pushed only while the popup is open, because only then does the command run and pop
        // them.
        ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(transparent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(transparent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(transparent));
        ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
        front.custom_command();  // pops the five colours
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
}

void error_popup_body(std::vector<popup>& popups, notifications_model& notifications) {
    const std::string message = popups.front().message;
    // Lines end left of the field's visible edge: inside its padding on both
    // sides and the scrollbar a long text brings.
    const float field_width = 500;
    const ImGuiStyle& style = ImGui::GetStyle();
    // With a frame padding of 4 and a scrollbar of 14 this gives 500 - 8 - 14 - 2 = 476.
    const int wrap_width = static_cast<int>(field_width - 2 * style.FramePadding.x - style.ScrollbarSize - 2);
    std::string text;
    try {
        text = wrap_text(reflow_error_text(message), wrap_width);
    } catch (...) {
        text = message;
        notifications.output.add_log(2, "common/viewer", 1113, "Wrapping of error message text failed!");
    }

    const std::string lead = error_popup_lead(message);
    if (!lead.empty()) ImGui::Text("%s", lead.c_str());
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(blue));
    std::string buffer = text;
    // ImGui takes a writable, zero-terminated buffer whose size counts the terminator, even for a
    // read-only field.
    buffer.push_back('\0');
    ImGui::InputTextMultiline("##error", buffer.data(), buffer.size(), ImVec2(field_width, 95),
                              ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_ReadOnly);
    // Five colours from draw_front_popup and the one pushed above.
    ImGui::PopStyleColor(6);

    if (ImGui::Button("OK", ImVec2(120, 0))) {
        // The key must be taken before the erase below removes the message. The tick is reset
        // afterwards so that it does not carry over to the next popup.
        if (dont_show_again()) suppressed_errors().insert(error_suppression_key(popups.front().message));
        ImGui::CloseCurrentPopup();
        popups.erase(popups.begin());
        dont_show_again() = false;
    }
    ImGui::SameLine();
    ImGui::Checkbox("Don't show this error again", &dont_show_again());
}

}  // namespace kv2

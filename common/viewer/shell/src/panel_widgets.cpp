#include "viewer/shell/panel_widgets.h"

#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/os_helpers.h>
#include <imgui.h>

namespace kv2 {

bool link_button(ux_window& window, const char* label, const char* url) {
    if (ImGui::Button(label)) open_url(url);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) window.request_hand_cursor();
    return hovered;
}

bool yes_no_popup(const char* title, const std::string& message, bool& choice, ux_window& window,
                  bool information_only, const std::string& warning) {
    ImGui::PushFont(window.get_font());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(slate_grey));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(grey_blue));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImVec4(slate_grey));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(charcoal));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 10));

    ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImVec2(window.width() * 0.35f, window.height() * 0.35f));
    bool answered = false;
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::SetWindowFontScale(1.3f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(light_grey));
        ImGui::Text("%s", title);
        ImGui::PopStyleColor();
        ImGui::Separator();
        ImGui::SetWindowFontScale(1.1f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
        ImGui::Text("\n%s\n", message.c_str());
        ImGui::PopStyleColor();
        if (information_only) {
            ImGui::NewLine();
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(red));
            ImGui::Text("%s\n\n", warning.c_str());
            ImGui::PopStyleColor();
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 60) / 2);
            if (ImGui::Button("Close", ImVec2(60, 30))) {
                choice = false;
                answered = true;
            }
        } else {
            ImGui::Dummy(ImVec2(ImGui::GetWindowWidth() / 3, 0));
            ImGui::SameLine();
            if (ImGui::Button("Yes", ImVec2(60, 30))) {
                choice = true;
                answered = true;
            }
            ImGui::SameLine();
            if (ImGui::Button("No", ImVec2(60, 30))) {
                choice = false;
                answered = true;
            }
        }
        if (answered) ImGui::CloseCurrentPopup();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(7);
    ImGui::PopFont();
    return answered;
}

}  // namespace kv2

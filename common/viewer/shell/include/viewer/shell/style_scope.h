// ImGui style colours and variables pushed for one drawing scope and popped
// when it ends, also when it is left by an exception.
#pragma once

#include "viewer/shell/float_types.h"
#include "viewer/shell/theme.h"

#include <imgui.h>

namespace kv2 {

class style_scope {
public:
    style_scope() = default;
    style_scope(const style_scope&) = delete;
    style_scope& operator=(const style_scope&) = delete;
    ~style_scope() {
        ImGui::PopStyleColor(colours_);
        ImGui::PopStyleVar(vars_);
    }
    void colour(ImGuiCol id, const float4& c) {
        ImGui::PushStyleColor(id, ImVec4(c));
        ++colours_;
    }
    void var(ImGuiStyleVar id, ImVec2 v) {
        ImGui::PushStyleVar(id, v);
        ++vars_;
    }
    void var(ImGuiStyleVar id, float v) {
        ImGui::PushStyleVar(id, v);
        ++vars_;
    }
    // The look of the device's modal dialogs: light text on the section
    // background, grey buttons lighter under the mouse.
    void dialog() {
        colour(ImGuiCol_PopupBg, dark_blue_grey);
        colour(ImGuiCol_Text, pale_blue);
        colour(ImGuiCol_TextSelectedBg, pale_blue);
        colour(ImGuiCol_Button, slate_grey);
        colour(ImGuiCol_ButtonHovered, lighten_color(slate_grey, 0.1f));
        colour(ImGuiCol_ButtonActive, lighten_color(slate_grey, 0.1f));
        var(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
        var(ImGuiStyleVar_WindowRounding, 1.f);
    }

private:
    int colours_ = 0;
    int vars_ = 0;
};

}  // namespace kv2

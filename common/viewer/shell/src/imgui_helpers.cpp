/*
 * Adds widgets to ImGui, starts its frames, shuts it down and unwinds its stacks after drawing
 * code that stopped halfway. ImGui needs its pushes and begins matched within a frame, so a mark
 * records the stack depths and a later restore closes whatever was opened since. The state lives
 * in the current ImGui context; nothing is stored here.
 */
#include "viewer/shell/imgui_helpers.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kv2 {

// The combo gets an empty preview and the text is drawn over it, centred. An index out of range
// shows the placeholder, and picking the current item again still returns true.
bool draw_combo_with_placeholder(const char* label, int& index, const char* const* items, int count) {
    const char* preview = (index >= 0 && index < count) ? items[index] : "Select an item";
    bool picked = false;
    if (ImGui::BeginCombo(label, "", 0)) {
        for (int i = 0; i < count; ++i) {
            const bool selected = (i == index);
            if (ImGui::Selectable(items[i], selected)) {
                index = i;
                picked = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }

    // The combo frame is the last item again once its popup has ended.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    const ImVec2 text = ImGui::CalcTextSize(preview);
    const float usable = size.x - 20.f;
    float x = min.x + (usable - text.x) / 2.f;
    // With 180 usable, a text 100 wide starts 40 in; one 190 wide would start at -5 and end at
    // 185, so it moves to the left edge and is clipped on the right.
    if (x + text.x > min.x + usable) x = min.x;
    const float y = min.y + (size.y - text.y) / 2.f;
    if (!ImGui::IsItemActive()) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(min, ImVec2(min.x + usable, min.y + size.y), true);
        draw->AddText(ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_Text), preview);
        draw->PopClipRect();
    }
    return picked;
}

void push_tooltip_style() {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.9f, 0.9f, 1.f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.05f, 0.05f, 0.1f, 1.f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
}

void pop_tooltip_style() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}

void draw_disabled_if(bool disabled, const std::function<void()>& draw) {
    if (!disabled) {
        draw();
        return;
    }
    ImGui::BeginDisabled(true);
    try {
        draw();
    } catch (...) {
        // Otherwise an exception would leave the widgets drawn after it disabled too.
        ImGui::EndDisabled();
        throw;
    }
    ImGui::EndDisabled();
}

// Steps count from 0, not from min, and clamping comes last: with step 10 and max 38, a drag to 37
// rounds to 40 and ends at 38. min must not exceed max.
int snap_slider_value(float raw, bool dragging, int min, int max, int step) {
    float snapped = (dragging && step > 0) ? std::round(raw / step) * step : std::round(raw);
    snapped = std::clamp(snapped, static_cast<float>(min), static_cast<float>(max));
    return static_cast<int>(snapped);
}

bool slider_int_with_step(const char* label, int& value, int min, int max, int step) {
    float raw = static_cast<float>(value);
    if (!ImGui::SliderFloat(label, &raw, static_cast<float>(min), static_cast<float>(max), "%.3f"))
        return false;
    const int before = value;
    value = snap_slider_value(raw, ImGui::IsItemActive(), min, max, step);
    return value != before;
}

imgui_stack_mark mark_imgui_stacks() {
    imgui_stack_mark m;
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->WithinFrameScope) return m;
    const ImGuiContext& g = *context;
    m.windows = g.CurrentWindowStack.Size;
    m.fonts = g.FontStack.Size;
    m.colours = g.ColorStack.Size;
    m.style_vars = g.StyleVarStack.Size;
    m.groups = g.GroupStack.Size;
    if (g.CurrentWindow) {
        m.ids = g.CurrentWindow->IDStack.Size;
        m.tree_depth = g.CurrentWindow->DC.TreeDepth;
    }
    return m;
}

void restore_imgui_stacks(const imgui_stack_mark& mark) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->WithinFrameScope) return;
    ImGuiContext& g = *context;
    // The bottom window is ImGui's own fallback window, which it ends itself when the frame ends.
    const int windows = std::max(mark.windows, 1);
    while (g.CurrentWindowStack.Size > windows) {
        ImGui::ErrorCheckEndWindowRecover(nullptr);
        // ImGui's own recovery leaves the fonts: End() would find them unbalanced.
        while (g.FontStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack) ImGui::PopFont();
        if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else
            ImGui::End();
    }
    // This is the window left open after the loop. TreePop also pops an id, so ids are counted
    // last; the bottom id is the window's own and stays.
    if (ImGuiWindow* window = g.CurrentWindow) {
        while (window->DC.TreeDepth > mark.tree_depth) ImGui::TreePop();
        while (g.GroupStack.Size > mark.groups) ImGui::EndGroup();
        while (window->IDStack.Size > std::max(mark.ids, 1)) ImGui::PopID();
    }
    while (g.ColorStack.Size > mark.colours) ImGui::PopStyleColor();
    while (g.StyleVarStack.Size > mark.style_vars) ImGui::PopStyleVar();
    while (g.FontStack.Size > mark.fonts) ImGui::PopFont();
}

void recover_frame() { restore_imgui_stacks(imgui_stack_mark()); }

// The backends go first, since NewFrame reads the display size, time step and input they supply.
void imgui_new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

// The backends keep their data in the ImGui context, so it is destroyed last; the GL context must
// still be current for the renderer to delete its objects.
void imgui_shutdown() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace kv2

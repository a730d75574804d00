// Widgets and frame routines on top of Dear ImGui shared by every panel.
// UI thread, inside an ImGui frame (the frame routines excepted).
#pragma once

#include <imgui.h>

#include <functional>

namespace kv2 {

// A combo box whose closed box shows the selected item centred, or
// "Select an item" while `index` is outside [0, count). True when the user
// picked an item this frame; `index` then holds it.
bool draw_combo_with_placeholder(const char* label, int& index, const char* const* items, int count);

// The program's tooltip look: light text on an opaque dark blue box with 8 px
// padding, which hides whatever lies beneath (a toast's text).
void push_tooltip_style();
void pop_tooltip_style();

template <typename T>
void show_tooltip_format(const char* format, T argument) {
    push_tooltip_style();
    ImGui::SetTooltip(format, argument);
    pop_tooltip_style();
}

inline void show_tooltip(const char* text) { show_tooltip_format("%s", text); }

// Runs `draw` inside an ImGui disabled block when `disabled` is set.
void draw_disabled_if(bool disabled, const std::function<void()>& draw);

// An integer slider that snaps to multiples of `step` while dragged. True when
// the stored value changed.
bool slider_int_with_step(const char* label, int& value, int min, int max, int step);

// The value the slider stores for a raw float position.
int snap_slider_value(float raw, bool dragging, int min, int max, int step);

// The depths of ImGui's stacks at one point of a frame. A routine that
// catches an exception thrown while it draws restores them: the windows,
// popups and children begun since are ended, and the fonts, colours, style
// values, IDs, tree nodes and groups pushed since are popped. UI thread,
// inside the frame.
struct imgui_stack_mark {
    int windows = 1;  // the frame's implicit window
    int fonts = 0, colours = 0, style_vars = 0, groups = 0, ids = 1, tree_depth = 0;
};
imgui_stack_mark mark_imgui_stacks();
void restore_imgui_stacks(const imgui_stack_mark& mark);

// After an exception left a frame's drawing: restores the stacks to those
// of the frame's start (a default mark), so that the frame can end and the
// next one begin.
void recover_frame();

// New frame of the OpenGL 3 backend, the GLFW backend, then ImGui.
void imgui_new_frame();
// Shuts both backends down and destroys the current ImGui context.
void imgui_shutdown();

}  // namespace kv2

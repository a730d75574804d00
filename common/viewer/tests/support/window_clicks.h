// Clicks into a running application window as a user makes them, for window
// tests that drive their own frames: the pointer rests on the spot for a few
// frames, the left button goes down and up, and the pointer then leaves to
// the window's bottom-left corner, off every control.
#pragma once

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>

namespace kv2::test {

// `frames(n)` draws n frames of the window.
inline void click(GLFWwindow* window, float x, float y, const std::function<void(int)>& frames) {
    glfwFocusWindow(window);
    glfwSetCursorPos(window, x, y);
    frames(3);
    ImGui_ImplGlfw_MouseButtonCallback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frames(1);
    ImGui_ImplGlfw_MouseButtonCallback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frames(1);
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    glfwSetCursorPos(window, 1, static_cast<double>(height - 1));
    frames(2);
}

// The middle of the row `from_bottom` rows above the end of the innermost
// open popup menu (1 the last row) in lines of `font_size`; none while no
// popup is open.
inline std::optional<ImVec2> popup_row(float font_size, int from_bottom) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    const float bottom = popup->Pos.y + popup->Size.y - popup->WindowPadding.y;
    return ImVec2(popup->Pos.x + 30, bottom - static_cast<float>(from_bottom - 1) * (font_size + g.Style.ItemSpacing.y) -
                                         font_size / 2);
}

}  // namespace kv2::test

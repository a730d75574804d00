// A hidden GLFW window with a current GL context for tests that issue GL
// calls, and an ImGui context with a built font atlas for tests that measure
// or draw widgets without presenting them.
#pragma once

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>

namespace kv2::test {

class gl_window {
public:
    explicit gl_window(int width = 64, int height = 64, bool visible = false);
    ~gl_window();
    gl_window(const gl_window&) = delete;
    gl_window& operator=(const gl_window&) = delete;

    GLFWwindow* get() const { return window_; }

private:
    GLFWwindow* window_ = nullptr;
};

// ImGui context with the default font; begin() opens a frame of the given
// display size without any platform or renderer backend.
class imgui_context {
public:
    imgui_context();
    ~imgui_context();
    void begin(float width = 800, float height = 600);
    void end();
};

}  // namespace kv2::test

#include "gl_context.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "gldriver/gl_driver.h"

namespace kv2::test {

namespace {

// An X server resets when its last client disconnects and refuses
// connections meanwhile; every glfwTerminate of a test (and of a window
// re-creation) would race that reset. One connection held for the whole
// process keeps the server up.
Display* const held_display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;

}  // namespace

gl_window::gl_window(int width, int height, bool visible) {
    if (!std::getenv("DISPLAY"))
        throw std::runtime_error("GL tests need a display: ctest gives each case one of its own");
    if (!glfwInit()) throw std::runtime_error("glfwInit failed");
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    window_ = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!window_) {
        glfwTerminate();
        throw std::runtime_error("glfwCreateWindow failed");
    }
    glfwMakeContextCurrent(window_);
    gldriver::pin_gl_driver();
    while (glGetError() != GL_NO_ERROR) {
    }
}

gl_window::~gl_window() {
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    glfwTerminate();
}

imgui_context::imgui_context() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

imgui_context::~imgui_context() { ImGui::DestroyContext(); }

void imgui_context::begin(float width, float height) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.f / 60.f;
    ImGui::NewFrame();
}

void imgui_context::end() { ImGui::Render(); }

}  // namespace kv2::test

#include "gl_context.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// The GL driver and the X libraries keep process-lifetime allocations that
// they free only at exit, if ever.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libglfw.so\n"
           "leak:libdbus-1.so\n";
}

// The software GL driver synchronises its own threads in code that the
// thread checker does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libgallium\n"
           "race:swrast_dri.so\n"
           "race:libgallium\n"
           "race:libLLVM\n"
           "deadlock:libLLVM\n"
           "deadlock:swrast_dri.so\n";
}

namespace kv2::test {

namespace {

// An X server resets when its last client disconnects and refuses
// connections meanwhile; every glfwTerminate of a test (and of a window
// re-creation) would race that reset. One connection held for the whole
// process keeps the server up.
Display* const held_display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;

// GLFW and the GL driver unload their modules at exit, leaving the leak
// checker with frames it cannot name. Pinning every loaded module keeps the
// names, so the suppressions above can match them.
void pin_loaded_modules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

gl_window::gl_window(int width, int height, bool visible) {
    if (!std::getenv("DISPLAY"))
        throw std::runtime_error("GL tests need a display: run them under xvfb-run");
    if (!glfwInit()) throw std::runtime_error("glfwInit failed");
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    window_ = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!window_) {
        glfwTerminate();
        throw std::runtime_error("glfwCreateWindow failed");
    }
    glfwMakeContextCurrent(window_);
    pin_loaded_modules();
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

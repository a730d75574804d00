/*
 * Adapts the X11 pixel reader to GLFW windows and saves a window's picture as a PNG on request.
 */
#include "screen_probe.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "screen_probe_x11.h"

#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>

namespace kv2::test {

std::vector<std::array<int, 3>> screen_pixels(GLFWwindow* window, int x, int y, int width, int height) {
    return screen_pixels(glfwGetX11Display(), glfwGetX11Window(window), x, y, width, height);
}

// A 1 by 1 rectangle yields exactly one pixel, so front() is valid.
std::array<int, 3> screen_pixel(GLFWwindow* window, int x, int y) { return screen_pixels(window, x, y, 1, 1).front(); }

void keep_screenshot(GLFWwindow* window, const std::string& name) {
    const char* folder = std::getenv("VIEWER_SCREENSHOTS");
    if (!folder || !*folder) return;
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (const auto& p : screen_pixels(window, 0, 0, w, h))
        for (int c : p) rgb.push_back(static_cast<uint8_t>(c));
    // The rows are packed, so the stride is three bytes per pixel: 192 for a window 64 wide.
    stbi_write_png((std::string(folder) + "/" + name + ".png").c_str(), w, h, 3, rgb.data(), w * 3);
}

}  // namespace kv2::test

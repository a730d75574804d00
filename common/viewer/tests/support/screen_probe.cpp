#include "screen_probe.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "screen_probe_x11.h"

namespace kv2::test {

std::vector<std::array<int, 3>> screen_pixels(GLFWwindow* window, int x, int y, int width, int height) {
    return screen_pixels(glfwGetX11Display(), glfwGetX11Window(window), x, y, width, height);
}

std::array<int, 3> screen_pixel(GLFWwindow* window, int x, int y) { return screen_pixels(window, x, y, 1, 1).front(); }

}  // namespace kv2::test

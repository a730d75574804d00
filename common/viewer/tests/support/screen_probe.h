// Reads back what the X server holds of a window: the pixels the program put
// on screen, not the GL buffers, whether or not another window covers them.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <string>
#include <vector>

namespace kv2::test {

// Red, green and blue of the pixel at (x, y) of the window's client area,
// in window pixels from its top-left corner.
std::array<int, 3> screen_pixel(GLFWwindow* window, int x, int y);

// The pixels of a rectangle of the client area, row by row; the rectangle
// must lie inside the window.
std::vector<std::array<int, 3>> screen_pixels(GLFWwindow* window, int x, int y, int width, int height);

// Keeps what the window shows as `name`.png in the folder that
// VIEWER_SCREENSHOTS names, for a person to look at; nothing when unset.
void keep_screenshot(GLFWwindow* window, const std::string& name);

}  // namespace kv2::test

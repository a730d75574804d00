#pragma once
// Test support of the program's window tests: the window as the X server
// shows it, and the leak checker's view of the GL driver.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <vector>

namespace kv2::flatscope {

// Pins every loaded module, so that the leak report can name the driver's
// frames and its suppressions match them.
void pin_loaded_modules();

// The window's pixels as shown, RGB rows from the top.
std::vector<unsigned char> screenshot(GLFWwindow* window, int w, int h);

}  // namespace kv2::flatscope

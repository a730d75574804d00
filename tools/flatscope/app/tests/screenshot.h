#pragma once
// Test support of the program's window tests: the window as the X server
// holds it, and keys typed into it.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <vector>

namespace kv2::flatscope {

// Sends key presses and releases for printable ASCII text to the window
// through the X server, as a keyboard would; GLFW reads them with its next
// event poll. ImGui sees characters from its queue, but a key only by its
// state at the frame's start: press_key and release_key send one half each,
// to be read by different frames.
void type_on_keyboard(GLFWwindow* window, const std::string& text);
void press_key(GLFWwindow* window, unsigned long keysym);
void release_key(GLFWwindow* window, unsigned long keysym);

// The window's pixels as shown, RGB rows from the top.
std::vector<unsigned char> screenshot(GLFWwindow* window, int w, int h);

}  // namespace kv2::flatscope

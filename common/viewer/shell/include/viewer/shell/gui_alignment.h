// Whether what the GUI puts at its top-left corner is what the window shows
// at its top-left pixel.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace kv2 {

// Draws one red (250, 0, 0) pixel at the GUI's origin, presents it, reads the
// window's top-left pixel back and compares its red byte with 250. Needs a
// current ImGui frame and the window's GL context; leaves the caller inside
// a fresh ImGui frame. True when the check cannot run.
bool is_gui_aligned(GLFWwindow* window);

// The comparison itself: only the red byte counts.
inline bool is_alignment_pixel(unsigned char red) { return red == 250; }

}  // namespace kv2

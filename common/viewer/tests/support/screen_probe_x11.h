// Reads back what the X server holds of a window, by its X11 handles: the
// pixels a program put on screen, whether or not another window covers them.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <string>
#include <vector>

namespace kv2::test {

// The pixels of a rectangle of the window, row by row, as red, green and
// blue; the rectangle must lie inside the window.
std::vector<std::array<int, 3>> screen_pixels(Display* display, Window window, int x, int y, int width, int height);

// Another program's window of this title, once it is shown (mapped and
// viewable); 0 while there is none.
Window find_window(Display* display, const std::string& title);

}  // namespace kv2::test

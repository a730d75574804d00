#pragma once
// Draws one hint box centred over the view area with ImGui.
#include "flatscope/aim_hints.h"

struct ImFont;

namespace kv2::flatscope {

struct view_rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// The box: `width` x 76 pixels, centred on the view, title in the large
// font, body (when not empty) in the regular one.
void show_hint(const view_rect& view, int width, const char* title, const char* body, ImFont* regular, ImFont* large);

// Shows the box of `hint`; nothing for aim_hint::none.
void show_hint(const view_rect& view, aim_hint hint, ImFont* regular, ImFont* large);

}  // namespace kv2::flatscope

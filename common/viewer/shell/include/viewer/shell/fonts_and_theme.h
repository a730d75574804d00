// The fonts of every panel (each with the icon glyphs merged in) and the
// ImGui style of the program.
#pragma once

#include <imgui.h>

namespace kv2 {

// Switches ImGui's settings file off, reads "performance.font_oversample.v2"
// and "window.font_size" (stored into `font_size`), adds the regular font at
// that size, the large one at 21 px and the monospace one at 15 px, and sets
// the style. Needs a current ImGui context.
void setup_fonts_and_theme(ImFont*& regular, ImFont*& large, ImFont*& monospace, int& font_size);

// The icon font's code points merged into every font: U+F000 to U+F999.
const ImWchar* icon_glyph_ranges();

}  // namespace kv2

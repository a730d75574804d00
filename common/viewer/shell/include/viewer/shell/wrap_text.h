// Word wrapping to a pixel width with the current ImGui font's metrics.
#pragma once

#include <functional>
#include <string>

namespace kv2 {

// Wraps each line of `text` to `width` pixels, breaking only at spaces; a word
// wider than the width stands alone, unbroken. Widths below 32 return the
// text unchanged. Needs a current ImGui font.
std::string wrap_text(const std::string& text, int width);

// The same algorithm over any measure of a piece's width in pixels.
std::string wrap_text(const std::string& text, int width,
                      const std::function<float(const std::string&)>& measure);

}  // namespace kv2

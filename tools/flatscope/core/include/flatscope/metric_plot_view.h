#pragma once
// Draws a metric plot with ImGui in the current window: the value with its
// units and trend arrow, and, when the tree node is open, the help text and
// the line plot of the last 200 values.
#include "flatscope/metric_plot.h"

#include <string>

struct ImFont;

namespace kv2::flatscope {

struct plot_fonts {
  ImFont* regular = nullptr;  // null: the current font
  ImFont* large = nullptr;
};

// The line above the plot: "<low> to <high> <units>" with the decimals that
// show two significant digits of the span (two at least, six at most).
std::string range_text(float low, float high, const std::string& units);

// Takes the plot's frame view and draws it.
void render(metric_plot& plot, const plot_fonts& fonts);
// Draws a frame view taken earlier (a paused window shows what it showed).
void render(const metric_plot& plot, const metric_plot::frame_view& view, const plot_fonts& fonts);

}  // namespace kv2::flatscope

#include "flatscope/metric_plot_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kv2::flatscope {
namespace {

ImVec4 rgba(int r, int g, int b, float a = 255.f) { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }

void push_font(ImFont* font) { ImGui::PushFont(font ? font : ImGui::GetFont()); }

// The values' own range with a tenth of it free above and below, so that
// the trend shows; a flat run gets a small range around its value.
std::pair<float, float> value_range(const float* values, size_t count, float low, float high) {
  if (count == 0) return {low, high};
  const auto [lo, hi] = std::minmax_element(values, values + count);
  const float span = *hi - *lo;
  const float pad = span > 0 ? span / 10 : std::max(std::fabs(*hi) / 100, 0.01f);
  return {*lo - pad, *hi + pad};
}

}  // namespace

std::string range_text(float low, float high, const std::string& units) {
  // Two significant digits of the span, two decimals at least, six at most.
  const double span = static_cast<double>(high) - static_cast<double>(low);
  int decimals = 2;
  if (span > 0 && std::isfinite(span))
    decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(span))), 2, 6);
  char text[160];
  std::snprintf(text, sizeof text, "%.*f to %.*f %s", decimals, low, decimals, high, units.c_str());
  return text;
}

namespace {

// `text` with each line wider than `width` in the current font broken where
// the font's word wrapping breaks it.
std::string wrapped(const std::string& text, float width) {
  const ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  std::string out;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const char* s = text.c_str() + begin;
    const char* const line_end = text.c_str() + end;
    do {
      const char* cut = s < line_end ? font->CalcWordWrapPositionA(scale, s, line_end, width) : line_end;
      if (cut <= s) cut = s + 1;  // not one character fits: one alone
      out.append(s, cut);
      s = cut;
      while (s < line_end && *s == ' ') ++s;
      if (s < line_end) out += '\n';
    } while (s < line_end);
    if (end == text.size()) break;
    out += '\n';
    begin = end + 1;
  }
  return out;
}

constexpr const char* arrow_up = "\xef\x84\x82";    // U+F102, double angle up
constexpr const char* arrow_down = "\xef\x84\x83";  // U+F103, double angle down

}  // namespace

void render(metric_plot& plot, const plot_fonts& fonts) { render(plot, plot.take_frame_view(), fonts); }

void render(const metric_plot& plot, const metric_plot::frame_view& view, const plot_fonts& fonts) {
  if (!view.visible) return;

  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, rgba(36, 44, 51));
  ImGui::PushStyleColor(ImGuiCol_Text, rgba(195, 213, 229));
  ImGui::PushStyleColor(ImGuiCol_Header, rgba(80, 99, 115));
  push_font(fonts.regular);

  const ImVec2 pos = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(295);
  push_font(fonts.large);
  if (view.trend_up || view.trend_down) {
    const ImVec4 colour = view.trend_up ? rgba(32, 224, 32, 255.f * view.pulse) : rgba(255, 46, 54, 255.f * view.pulse);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(view.trend_up ? arrow_up : arrow_down);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", view.trend_up ? "This metric shows positive trend" : "This metric shows negative trend");
  } else {
    ImGui::TextUnformatted(" ");
  }
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::SetCursorPos(pos);

  if (ImGui::TreeNode(plot.label().c_str(), "%s", view.text.c_str())) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgba(33, 40, 46));
    ImGui::PushStyleColor(ImGuiCol_Text, rgba(195, 213, 229));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, rgba(0, 115, 200));
    // The description wrapped to the box in the current font, the box as
    // tall as its lines.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string description = wrapped(plot.description(), 270 - 2 * style.FramePadding.x - 2);
    std::vector<char> text(description.begin(), description.end());
    text.push_back('\0');
    const auto lines = std::count(description.begin(), description.end(), '\n') + 1;
    const float height = std::ceil(float(lines) * ImGui::GetTextLineHeight() + 2 * style.FramePadding.y + 2);
    ImGui::InputTextMultiline((plot.id() + "-desc").c_str(), text.data(), text.size(), ImVec2(270, height),
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleColor(3);

    // The slots written so far, scaled to their range, which the line above
    // the plot names; the value itself is in the node's label.
    const size_t count = std::min(view.filled, view.values.size());
    const float* first = view.values.data() + (view.values.size() - count);
    const auto [low, high] = value_range(first, count, plot.min(), plot.max());
    ImGui::TextUnformatted(range_text(low, high, plot.units()).c_str());
    ImGui::PlotLines(plot.id().c_str(), first, int(count), 0, nullptr, low, high, ImVec2(270, 50));
    ImGui::TreePop();
  }

  ImGui::PopFont();
  ImGui::PopStyleColor(3);
}

}  // namespace kv2::flatscope

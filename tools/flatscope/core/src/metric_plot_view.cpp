#include "flatscope/metric_plot_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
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
    const std::string& description = plot.description();
    std::vector<char> text(description.begin(), description.end());
    text.push_back('\0');
    const auto lines = std::count(description.begin(), description.end(), '\n') + 1;
    ImGui::InputTextMultiline((plot.id() + "-desc").c_str(), text.data(), text.size(), ImVec2(270, float(lines) * 20),
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleColor(3);

    // The slots written so far, scaled to their range, which the line above
    // the plot names; the value itself is in the node's label.
    const size_t count = std::min(view.filled, view.values.size());
    const float* first = view.values.data() + (view.values.size() - count);
    const auto [low, high] = value_range(first, count, plot.min(), plot.max());
    ImGui::Text("%.2f to %.2f %s", low, high, plot.units().c_str());
    ImGui::PlotLines(plot.id().c_str(), first, int(count), 0, nullptr, low, high, ImVec2(270, 50));
    ImGui::TreePop();
  }

  ImGui::PopFont();
  ImGui::PopStyleColor(3);
}

}  // namespace kv2::flatscope

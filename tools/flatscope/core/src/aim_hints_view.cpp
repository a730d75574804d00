/*
 * Draws an aiming hint as a borderless-title, fixed-size box in the middle of a view, with the
 * title in the large font above the body in the regular one.
 */
#include "flatscope/aim_hints_view.h"

#include <imgui.h>

namespace kv2::flatscope {

void show_hint(const view_rect& view, int width, const char* title, const char* body, ImFont* regular, ImFont* large) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(229 / 255.f, 195 / 255.f, 101 / 255.f, 1.f));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(1.f, 1.f, 1.f, 1.f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(36 / 255.f, 44 / 255.f, 51 / 255.f, 0.8f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);

  // Centres the box: 38 is half the height of 76, so the two must change together. In a 1280 x 720
  // view at the origin, a width of 400 gives the corner (440, 322).
  ImGui::SetNextWindowPos(ImVec2(view.x + view.w * 0.5f - float(width / 2), view.y + view.h * 0.5f - 38));
  ImGui::SetNextWindowSize(ImVec2(float(width), 76));
  ImGui::Begin(title, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse);
  if (body && *body) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 10);
  // A null font falls back to the current one, so PopFont has a matching push in either case.
  ImGui::PushFont(large ? large : ImGui::GetFont());
  ImGui::TextUnformatted(title);
  ImGui::PopFont();
  ImGui::PushFont(regular ? regular : ImGui::GetFont());
  ImGui::TextUnformatted(body ? body : "");
  ImGui::PopFont();
  ImGui::End();

  // The counts must equal the pushes above, or the style leaks into later windows.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
}

void show_hint(const view_rect& view, aim_hint hint, ImFont* regular, ImFont* large) {
  if (hint == aim_hint::none) return;
  const hint_text t = text_of(hint);
  show_hint(view, t.width, t.title, t.body, regular, large);
}

}  // namespace kv2::flatscope

/*
 * Draws one device panel inside an ImGui window of fixed place and width; the caller must already
 * have opened the ImGui frame.
 */
#include "panel_frame.h"

#include <imgui.h>

#include <vector>

namespace kv2::test {

size_t draw_panel_frame(ux_window& window, device_model& model, viewer_model& viewer, std::string& error,
                        const std::function<void()>& after) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, static_cast<float>(window.height())));
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
    std::vector<std::function<void()>> draw_later;
    device_model* to_remove = nullptr;
    model.draw_controls(350, 50, window, error, to_remove, viewer, 390, draw_later, true,
                        [](std::function<void()> load) { load(); }, true);
    // The deferred controls belong to the same ImGui window, so they must run before End closes
    // it.
    for (auto& action : draw_later) action();
    if (after) after();
    ImGui::End();
    return draw_later.size();
}

}  // namespace kv2::test

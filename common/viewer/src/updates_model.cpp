/*
 * Keeps a list of update profiles and draws them in a centred window until the user dismisses
 * them. Adding, querying and drawing take the same lock, so a profile may arrive from another
 * thread while the window is being drawn.
 */
#include "viewer/updates_model.h"

#include "viewer/theme.h"
#include "viewer/ux_window.h"

#include <imgui.h>

namespace kv2 {

void updates_model::add_profile(update_profile p) {
    std::lock_guard<std::mutex> lock(lock_);
    profiles_.push_back(std::move(p));
}

bool updates_model::has_updates() const {
    std::lock_guard<std::mutex> lock(lock_);
    return !profiles_.empty();
}

void updates_model::draw(notifications_model&, ux_window& window, std::string&) {
    std::lock_guard<std::mutex> lock(lock_);
    if (profiles_.empty()) return;
    // The height grows by 20 per profile: three profiles give 90 + 60 = 150.
    const float width = 500, height = 90.f + 20.f * static_cast<float>(profiles_.size());
    ImGui::SetNextWindowPos(ImVec2((window.width() - width) / 2, (window.height() - height) / 2));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, static_cast<ImVec4>(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    ImGui::Begin("Updates", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("Updates are available:");
    for (const update_profile& p : profiles_)
        ImGui::BulletText("%s (%s): %s", p.device_name.c_str(), p.serial.c_str(), p.description.c_str());
    // Clearing comes after the loop over the list; the next draw returns before opening a window.
    if (ImGui::Button("Dismiss", ImVec2(120, 0))) profiles_.clear();
    ImGui::End();
    ImGui::PopStyleColor(2);
}

}  // namespace kv2

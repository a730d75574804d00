// The calibration entries of the device menu.
#include "viewer/device_model.h"

#include "viewer/imgui_helpers.h"
#include "viewer/viewer_model.h"

#include <imgui.h>

namespace kv2 {

void device_model::draw_calibration_menu(viewer_model& viewer, std::string& error_message) {
    (void)viewer;
    (void)error_message;
    bool self_calibrating = false;
    for (const auto& s : sensor_models) self_calibrating |= s->supports_self_calibration();
    if (!self_calibrating) {
        ImGui::Selectable("On-Chip Calibration", false, ImGuiSelectableFlags_Disabled);
        ImGui::Selectable("Tare Calibration", false, ImGuiSelectableFlags_Disabled);
    }
    if (calibration && device.is<auto_calibrated_device>()) {
        if (ImGui::Selectable("Calibration Data")) calibration->open_requested = true;
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", "Access low level camera calibration parameters");
    }
}

}  // namespace kv2

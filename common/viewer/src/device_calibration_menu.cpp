// The calibration entries of the device menu.
#include "viewer/device_model.h"

#include "viewer/autocalib_notification_model.h"
#include "viewer/imgui_helpers.h"
#include "viewer/notifications_model.h"
#include "viewer/viewer_model.h"

#include <imgui.h>

namespace kv2 {

namespace {

// A wizard on `page` over a new manager; earlier calibration toasts of the
// device are dismissed.
std::shared_ptr<on_chip_calib_manager> open_wizard(device_model& model, viewer_model& viewer,
                                                   std::shared_ptr<subdevice_model> sensor, int page,
                                                   std::shared_ptr<subdevice_model> colour = nullptr) {
    // Only the focal length entry passes a colour sensor; for the other entries `colour` is null
    // here.
    auto manager = std::make_shared<on_chip_calib_manager>(viewer, sensor, model, model.device, colour);
    auto toast = std::make_shared<autocalib_notification_model>("", manager, false);
    viewer.notifications->add_notification_model(toast);
    toast->show_alongside_pinned = true;
    toast->process_state = page;
    // The mutex covers both the walk over `related_notifications` and the append, so another
    // holder of it sees the list either before or after the exchange.
    std::lock_guard<std::mutex> lock(model.mutex);
    // The new toast joins the list after this loop; appended earlier, it would match the cast too
    // and be dismissed at once. Notifications of other kinds stay.
    for (auto& n : model.related_notifications)
        if (std::dynamic_pointer_cast<autocalib_notification_model>(n)) n->dismiss(false);
    model.related_notifications.push_back(toast);
    return manager;
}

// An unsupported field gives "unknown", so callers can compare the text without asking for support
// first.
std::string sensor_info(const subdevice_model& s, kv2_camera_info info) {
    return s.sensor->supports(info) ? s.sensor->get_info(info) : "unknown";
}

}  // namespace

// Uses the first sensor that supports self calibration for all wizards. The colour sensor matters
// in two ways: its streaming blocks two of the entries, and the focal length wizard takes it as
// its second sensor.
void device_model::draw_calibration_menu(viewer_model& viewer, std::string& error_message) {
    (void)error_message;
    std::shared_ptr<subdevice_model> self;
    std::shared_ptr<subdevice_model> colour;
    bool colour_streaming = false;
    for (const auto& s : sensor_models) {
        if (!self && s->supports_self_calibration()) self = s;
        if (s->sensor->is<color_sensor>()) {
            if (!colour) colour = s;
            // Gathered over all colour sensors, although only the first one is kept in `colour`.
            colour_streaming |= s->streaming;
        }
    }
    if (!self) {
        // Without a suitable sensor the two entries stay visible but cannot be clicked, and the
        // focal length entry is left out.
        ImGui::Selectable("On-Chip Calibration", false, ImGuiSelectableFlags_Disabled);
        ImGui::Selectable("Tare Calibration", false, ImGuiSelectableFlags_Disabled);
    } else {
        const auto disabled = colour_streaming ? ImGuiSelectableFlags_Disabled : 0;
        if (ImGui::Selectable("On-Chip Calibration", false, disabled)) open_wizard(*this, viewer, self, 7);
        // Refers to the item submitted last, so it has to follow its Selectable directly.
        if (ImGui::IsItemHovered())
            show_tooltip_format(
                "%s",
                "This will improve the depth noise.\nPoint at a scene that normally would have > 50 %% valid depth "
                "pixels,\nthen press calibrate.The health-check will be calculated.\nIf >0.25 we recommend applying "
                "the new calibration.\n\"White wall\" mode should only be used when pointing at a flat white wall "
                "with projector on");
        const std::string usb = sensor_info(*self, KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR);
        const std::string pid = sensor_info(*self, KV2_CAMERA_INFO_PRODUCT_ID);
        // `rfind("3.", 0)` is a prefix test: "3.2" gives 0 and passes, while "2.1" and "unknown"
        // give npos, which makes these three product ids limited.
        const bool limited = (pid == "0B5C" || pid == "0AD2" || pid == "0AD3") && usb.rfind("3.", 0) != 0;
        if (!(device.supports(KV2_CAMERA_INFO_PRODUCT_ID) && std::string(device.get_info(KV2_CAMERA_INFO_PRODUCT_ID)) == "1155") &&
            !limited) {
            // Stays enabled while colour streams, unlike its neighbours. `colour` is null if the
            // device has no colour sensor.
            if (ImGui::Selectable("Focal Length Calibration"))
                open_wizard(*this, viewer, self, 12, colour)->start_preview_streams();
            if (ImGui::IsItemHovered())
                show_tooltip_format("%s", "Focal length calibration is used to adjust camera focal length with specific target.");
        }
        if (ImGui::Selectable("Tare Calibration", false, disabled)) open_wizard(*this, viewer, self, 5);
        if (ImGui::IsItemHovered())
            show_tooltip_format("%s",
                                "Tare calibration is used to adjust camera absolute distance to flat target.\nUser "
                                "needs either to enter the known ground truth or use the get button\nwith specific "
                                "target to get the ground truth.");
    }
    if (calibration && device.is<auto_calibrated_device>()) {
        // The click only sets a flag; `draw_controls` calls `calibration->update` on each pass.
        if (ImGui::Selectable("Calibration Data")) calibration->open_requested = true;
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", "Access low level camera calibration parameters");
    }
}

}  // namespace kv2

// The update entries of the device menu: firmware from a file (signed, or
// unsigned for an unlocked camera) written by a background job, and the
// manual check for software and firmware updates.
#include "viewer/flows/device_flows.h"

#include "viewer/core/camera_info.h"
#include "viewer/core/viewer_state.h"
#include "viewer/flows/firmware_update_manager.h"
#include "viewer/flows/fw_update_notification_model.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>
#include <core/os_helpers.h>

#include <fstream>
#include <iterator>

namespace kv2 {

using detail::info_or_empty;

namespace {

constexpr const char* disabled_suffix = " (Disabled while streaming)";

void install_firmware_file(device_model& model, viewer_state& viewer, std::string& error_message, bool signed_image) {
    std::vector<uint8_t> image;
    const char* filter = signed_image ? "Signed Firmware Image\0*.bin\0" : "Unsigned Firmware Image\0*.bin\0";
    const char* chosen = file_dialog_open(file_dialog_open_mode, filter, nullptr, nullptr);
    if (!chosen) return;
    const std::string path = chosen;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            error_message = "Could not open file '" + path + "'";
            return;
        }
        image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        auto manager = std::make_shared<firmware_update_manager>(viewer.notifications, model, model.device,
                                                                 viewer.context, std::move(image), signed_image);
        auto toast = fw_update_notification_model::create("Manual Update requested", manager, true);
        viewer.notifications->add_notification_model(toast);
        {
            std::lock_guard<std::mutex> lock(model.mutex);
            for (const auto& n : model.related_notifications)
                if (n) n->dismiss(false);
        }
        manager->start(toast_invoker(toast));
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
}

}  // namespace

void add_update_entries(device_model& model, std::vector<device_menu_entry>& entries, viewer_state& viewer,
                        std::string& error_message) {
    const kv2::device& device = model.device;
    const bool is_updatable = static_cast<bool>(updatable(device));
    if (!is_updatable && !update_device(device)) return;
    const bool streaming = model.any_streaming();
    const std::string line = info_or_empty(device, KV2_CAMERA_INFO_PRODUCT_LINE);
    const auto firmware_entry = [&](const char* label, const char* tooltip, bool signed_image) {
        device_menu_entry e;
        e.label = label;
        e.disabled = streaming;
        e.tooltip = std::string(tooltip) + (streaming ? disabled_suffix : "");
        e.action = [&model, &viewer, &error_message, signed_image] {
            install_firmware_file(model, viewer, error_message, signed_image);
        };
        entries.push_back(std::move(e));
    };
    if (model.allow_remove) firmware_entry("Update Firmware", "Install official signed firmware from file to the device", true);
    // Shown also where the panel offers no device-changing entries (a model
    // without `allow_remove`, as flatscope's, which streams all the time):
    // there the manual check is the only way to the updates window, so it
    // stays enabled while streaming.
    if (device.supports(KV2_CAMERA_INFO_PRODUCT_LINE) && device.get_info(KV2_CAMERA_INFO_PRODUCT_LINE)) {
        device_menu_entry e;
        e.label = "Check For Updates";
        e.disabled = streaming && model.allow_remove;
        e.tooltip = "Check for SW / FW updates";
        e.action = [&model, &viewer] {
            {
                std::lock_guard<std::mutex> lock(model.mutex);
                for (const auto& n : model.related_notifications)
                    if (std::dynamic_pointer_cast<fw_update_notification_model>(n) ||
                        std::dynamic_pointer_cast<sw_recommended_update_alert_model>(n))
                        n->dismiss(false);
            }
            start_updates_check(model, viewer, true);
        };
        entries.push_back(std::move(e));
    }
    if (model.allow_remove && is_updatable && device.supports(KV2_CAMERA_INFO_CAMERA_LOCKED) &&
        std::string(device.get_info(KV2_CAMERA_INFO_CAMERA_LOCKED)) != "YES" && line == "Arvo")
        firmware_entry("Update Unsigned Firmware...", "Install non official unsigned firmware from file to the device",
                       false);
}

void update_firmware_from_file(device_model& model, viewer_state& viewer, std::string& error_message) {
    install_firmware_file(model, viewer, error_message, true);
}

void update_unsigned_firmware_from_file(device_model& model, viewer_state& viewer, std::string& error_message) {
    install_firmware_file(model, viewer, error_message, false);
}

}  // namespace kv2

// The update checks of a device model: on a thread of its own, the versions
// database is asked for newer software and firmware, the result goes to the
// updates window's list, and the alerts are posted.
#include "viewer/flows/device_flows.h"

#include "viewer/core/viewer_state.h"
#include "viewer/flows/fw_update_notification_model.h"
#include "viewer/flows/updates_model.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <sw_update/http_downloader.h>

namespace kv2 {

namespace {

using sw_update::dev_updates_profile;
using sw_update::update_description;

// The device's name and serial number as the alerts show them.
std::pair<std::string, std::string> name_and_serial(const kv2::device& dev) {
    auto info = [&](kv2_camera_info i) { return dev.supports(i) ? std::string(dev.get_info(i)) : std::string("Unknown"); };
    return {info(KV2_CAMERA_INFO_NAME), info(KV2_CAMERA_INFO_SERIAL_NUMBER)};
}

struct update_check_task {
    kv2::context context;
    std::weak_ptr<updates_model> updates;
    std::weak_ptr<notifications_model> notifications;
    device_model* model;
    std::weak_ptr<device_model::update_profile_type> profile;
    bool manual;
};

void check_for_updates(const update_check_task& task) {
    try {
        std::string url = config_file::instance().get("update.sw_update_url").str();
        const bool local = url.rfind("file://", 0) == 0;
        if (local) url = url.substr(7);
        dev_updates_profile profile(task.model->device, url, local);
        bool failed = false;
        const bool sw = profile.retrieve_updates(sw_update::LIBKORVANE, failed);
        bool fw_failed = false;
        const bool fw = profile.retrieve_updates(sw_update::FIRMWARE, fw_failed);
        failed = failed || fw_failed;
        const auto result = profile.get_update_profile();

        if (!sw && !fw) {
            if (auto n = task.notifications.lock()) {
                if (task.manual && failed)
                    n->add_notification({"\xef\x87\xab  Unable to retrieve updates.\nPlease check your network connection.\n", 3, 4});
                else
                    n->add_log("No online SW / FW updates available", 1);
            }
        } else if (auto stored = task.profile.lock()) {
            *stored = result;
            const updates_model::update_profile_model entry{result, task.context, task.model};
            update_description d;
            const bool essential_sw = result.get_sw_update(sw_update::ESSENTIAL, d);
            const bool essential_fw = result.get_fw_update(sw_update::ESSENTIAL, d);
            if (essential_sw || essential_fw) {
                if (auto u = task.updates.lock()) u->update_profile(entry, true);
                if (auto n = task.notifications.lock()) {
                    const std::string who = result.device_name + " (S/N " + result.serial_number + ")\n";
                    if (essential_sw && result.get_sw_update(sw_update::ESSENTIAL, d))
                        n->add_log(who + "Current SW version: " + result.software_version.to_string() +
                                       "\nEssential SW version: " + d.ver.to_string(),
                                   2);
                    if (essential_fw && result.get_fw_update(sw_update::ESSENTIAL, d))
                        n->add_log(who + "Current FW version: " + result.firmware_version.to_string() +
                                       "\nEssential FW version: " + d.ver.to_string(),
                                   2);
                }
            } else if (auto u = task.updates.lock()) {
                if (!u->has_profiles()) {
                    if (auto n = task.notifications.lock(); n && sw) post_software_update_alert(*task.model, n, *stored, task.manual);
                    if (auto n = task.notifications.lock(); n && fw)
                        post_firmware_update_alert(*task.model, task.context, n, *stored, task.manual);
                }
                u->update_profile(entry, false);
            }
        }

        if (task.manual && !failed && !sw && !fw) {
            auto toast = std::make_shared<sw_update_up_to_date_model>();
            toast->snooze_key = "no_updates_alert." + name_and_serial(task.model->device).second;
            if (auto n = task.notifications.lock()) {
                n->add_notification_model(toast);
                std::lock_guard<std::mutex> lock(task.model->mutex);
                task.model->related_notifications.push_back(toast);
            }
        }
    } catch (const std::exception&) {
        // the run ends; what was posted stays
    }
}

}  // namespace

void check_updates_and_calibration(device_model& model, viewer_state& viewer) {
    {
        std::lock_guard<std::mutex> lock(model.mutex);
        for (auto& n : model.related_notifications)
            if (n) n->dismiss(false);
    }
    if (model.allow_remove && !model.device.is<playback>()) start_updates_check(model, viewer, false);
}

void start_updates_check(device_model& model, viewer_state& viewer, bool manual) {
    if (!model.update_profile) model.update_profile = std::make_shared<device_model::update_profile_type>();
    update_check_task task{viewer.context, viewer.updates, viewer.notifications, &model, model.update_profile, manual};
    if (model.updates_thread.joinable()) model.updates_thread.join();
    model.updates_thread = std::thread([task]() mutable {
        const update_check_task run = std::move(task);  // released when the check ends
        check_for_updates(run);
    });
}

void forget_device_updates(device_model& model) {
    if (model.updates && model.update_profile)
        model.updates->set_device_disconnected(model.update_profile->fw_update_serial, &model);
}

void post_software_update_alert(device_model& model, std::shared_ptr<notifications_model> notifications,
                                const device_model::update_profile_type& profile, bool manual) {
    update_description r;
    // Only a recommended offer is recommended (an experimental one stays in the updates window).
    if (!profile.get_sw_update(sw_update::RECOMMENDED, r)) return;
    auto toast = std::make_shared<sw_recommended_update_alert_model>(sw_update::software_version_text,
                                                                     r.ver.to_string(), r.link);
    toast->snooze_key = "sw_update_alert." + r.ver.to_string() + "." + name_and_serial(model.device).second;
    toast->has_dismiss_options = true;
    if (manual) toast->clear_delay();
    if (toast->is_delayed()) return;
    notifications->add_notification_model(toast);
    std::lock_guard<std::mutex> lock(model.mutex);
    model.related_notifications.push_back(toast);
}

bool post_firmware_update_alert(device_model& model, const kv2::context& ctx,
                                std::shared_ptr<notifications_model> notifications,
                                const device_model::update_profile_type& profile, bool manual) {
    update_description r;
    if (!profile.get_fw_update(sw_update::RECOMMENDED, r)) return false;
    std::vector<uint8_t> image;
    for (int attempt = 0; attempt < 3 && image.empty(); ++attempt) {
        http::http_downloader d;
        d.set_size_limit(sw_update::firmware_image_size_limit);
        std::vector<uint8_t> bytes;
        if (d.download_to_bytes_vector(r.link, bytes, nullptr)) image = std::move(bytes);
    }
    if (image.empty()) {
        notifications->output.add_log(2, "common/device-model", 1581, "Error in downloading FW binary file: " + r.link);
        return false;
    }
    auto manager =
        std::make_shared<firmware_update_manager>(notifications, model, model.device, ctx, std::move(image), true);
    const auto [name, serial] = name_and_serial(model.device);
    auto toast = fw_update_notification_model::create(name + " (S/N " + serial + ")\n" + "Current Version: " +
                                                          profile.firmware_version.to_string() + "\n" +
                                                          "Recommended Version: " + r.ver.to_string(),
                                                      manager, false);
    toast->snooze_key = "fw_update_alert." + r.ver.to_string() + "." + serial;
    toast->has_dismiss_options = true;
    if (manual) toast->clear_delay();
    if (toast->is_delayed()) return false;
    notifications->add_notification_model(toast);
    std::lock_guard<std::mutex> lock(model.mutex);
    model.related_notifications.push_back(toast);
    return true;
}

}  // namespace kv2

#include "viewer/flows/firmware_update_manager.h"

#include "viewer/core/device_model.h"
#include "viewer/flows/fw_update_notification_model.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>
#include <core/os_helpers.h>
#include <kvutils/log.h>
#include <kvutils/os.h>
#include <sw_update/versions_db_manager.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <thread>

namespace kv2 {

namespace {

// An SDK progress callback that forwards the fraction to a callable.
template <class F>
class update_progress_callback : public kv2_update_progress_callback {
public:
    explicit update_progress_callback(F f) : f_(std::move(f)) {}
    void on_update_progress(const float progress) override { f_(progress); }
    void release() override { delete this; }

private:
    F f_;
};

template <class F>
kv2_update_progress_callback* progress_callback(F f) {
    return new update_progress_callback<F>(std::move(f));
}

bool info_is(const device& d, kv2_camera_info info, const char* value) {
    return d.supports(info) && std::string(d.get_info(info)) == value;
}

std::string device_name(const device& d) {
    return d.supports(KV2_CAMERA_INFO_NAME) ? d.get_info(KV2_CAMERA_INFO_NAME) : "";
}

}  // namespace

std::string get_fw_update_serial(const device& dev) {
    if (dev.supports(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID)) return dev.get_info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID);
    const auto sensors = dev.query_sensors();
    if (!sensors.empty() && sensors.front().supports(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID))
        return sensors.front().get_info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID);
    throw std::runtime_error("Device does not provide a firmware update serial number");
}

std::string firmware_update_info_link() { return documentation_page("/docs/firmware-update"); }

std::string file_name_safe(const std::string& serial) {
    std::string out;
    for (char c : serial)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out.push_back(c);
    return out;
}

firmware_update_manager::firmware_update_manager(std::shared_ptr<notifications_model> notifications,
                                                 device_model& owner, device dev, context ctx,
                                                 std::vector<uint8_t> image, bool is_signed)
    : process_manager("Firmware Update"), signed_image(is_signed), notifications_(notifications),
      device_(std::move(dev)), context_(std::move(ctx)), image_(std::move(image)), owner_model_(owner) {}

void firmware_update_manager::warn(const std::string& text, int line) {
    if (auto n = notifications_.lock()) n->output.add_log(2, __FILE__, line, text);
}

bool firmware_update_manager::check_fw_compatibility(const device& dev, const std::vector<uint8_t>& image) const {
    const updatable view(dev);
    if (!view) throw std::runtime_error("Device could not be used as updatable device");
    kv2_error* e = nullptr;
    const int ok = kv2_check_firmware_compatibility(view.get().get(), image.data(), static_cast<int>(image.size()), &e);
    error::handle(e);
    return ok != 0;
}

void firmware_update_manager::backup_flash(const updatable& view, int& start, const std::string& serial) {
    log("Trying to back-up camera flash memory");
    std::string message;
    try {
        kv2_error* e = nullptr;
        const kv2_raw_data_buffer* raw = kv2_create_flash_backup_cpp(
            view.get().get(), progress_callback([this, &start](float p) {
                progress = std::ceil(p * 5) / 5 * static_cast<float>(30 - start) + static_cast<float>(start);
            }),
            &e);
        error::handle(e);
        std::shared_ptr<const kv2_raw_data_buffer> owner(raw, kv2_delete_raw_data);
        const int size = kv2_get_raw_data_size(raw, &e);
        error::handle(e);
        const unsigned char* bytes = kv2_get_raw_data(raw, &e);
        error::handle(e);
        const std::vector<uint8_t> flash(bytes, bytes + size);
        if (!flash.empty()) {
            const std::string path = kvutils::os::get_special_folder(kvutils::os::special_folder::app_data) +
                                     file_name_safe(serial) + "." + get_timestamped_file_name() + ".bin";
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
            out.close();
            if (!out) throw std::runtime_error("Cannot write " + path);
            message = "Backup completed and saved as '" + path + "'";
        } else {
            message = "Backup flash is not supported";
        }
    } catch (const std::exception& ex) {
        message = "WARNING: backup failed; continuing without it...";
        warn(message + ", Error: " + ex.what(), __LINE__);
    } catch (...) {
        message = "WARNING: backup failed; continuing without it...";
        if (auto n = notifications_.lock()) n->add_log(message + ", Unknown error occurred", 1);
    }
    if (!message.empty()) log(message);
}

bool firmware_update_manager::find_dfu_device(const std::string& serial, update_device& recovery) {
    const device_list devices = context_.query_devices();
    for (uint32_t i = 0; i < devices.size(); ++i) {
        try {
            const update_device view(devices[i]);
            if (view && view.supports(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID) &&
                std::string(view.get_info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID)) == serial) {
                log("DFU device '" + serial + "' found");
                recovery = view;
                return true;
            }
        } catch (const std::exception& e) {
            warn(std::string("Exception caught in FW Update process-flow: ") + e.what() + "; Retrying...", __LINE__);
        } catch (...) {
        }
    }
    return false;
}

bool firmware_update_manager::find_original_device(const std::string& serial) {
    const device_list devices = context_.query_devices();
    for (uint32_t i = 0; i < devices.size(); ++i) {
        try {
            const device d = devices[i];
            const auto sensors = d.query_sensors();
            if (!sensors.empty() && sensors.front().supports(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID) &&
                std::string(sensors.front().get_info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID)) == serial) {
                log("Discovered connection of the original device");
                return true;
            }
        } catch (...) {
        }
    }
    return false;
}

bool firmware_update_manager::wait_for_recovery_device(const updatable& view, const std::string& serial,
                                                       update_device& recovery, const std::function<void()>& cleanup) {
    kv2_error* e = nullptr;
    kv2_enter_update_state(view.get().get(), &e);
    error::handle(e);
    const bool found = check_for([&] { return find_dfu_device(serial, recovery); }, cleanup, waits.recovery_limit);
    if (!found) fail("Recovery device did not connect in time!");
    return found;
}

bool firmware_update_manager::wait_for_original_device(const std::string& serial, const std::function<void()>& cleanup) {
    return check_for([&] { return find_original_device(serial); }, cleanup, waits.reconnect_limit);
}

void firmware_update_manager::finish_when_reconnected(const std::string& serial, const std::function<void()>& cleanup) {
    if (wait_for_original_device(serial, cleanup)) {
        log("Device reconnected successfully!\nFW update process completed successfully");
        progress = 100;
        done = true;
    } else {
        fail("Original device did not reconnect in time!");
    }
}

void firmware_update_manager::process_flow(std::function<void()> cleanup, invoker) {
    const bool gmsl = info_is(device_, KV2_CAMERA_INFO_CONNECTION_TYPE, "GMSL");
    if (signed_image && gmsl) {
        process_mipi_signed_fw(cleanup);
        return;
    }
    const std::string serial = get_fw_update_serial(device_);

    {
        std::lock_guard<std::mutex> lock(owner_model_.mutex);
        auto& list = owner_model_.related_notifications;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const std::shared_ptr<notification_model>& n) {
                                      return std::dynamic_pointer_cast<fw_update_notification_model>(n) != nullptr;
                                  }),
                   list.end());
        for (const auto& n : list)
            if (std::dynamic_pointer_cast<sw_recommended_update_alert_model>(n)) n->dismiss(false);
    }

    progress = 5;
    int s = 10;
    // Only a whole image that the camera itself accepts is written.
    if (image_.empty() || image_.size() > static_cast<size_t>(INT_MAX)) {
        fail("The firmware image is empty or too large");
        return;
    }
    update_device recovery(device_);
    const updatable view(device_);
    if (view) {
        if (!check_fw_compatibility(device_, image_)) {
            fail("The firmware version is not compatible with " + device_name(device_) + "\n");
            return;
        }
        if (!gmsl) backup_flash(view, s, serial);
        s = static_cast<int>(progress.load()) + 10;
        if (signed_image) {
            log("Requesting to switch to recovery mode");
            if (!wait_for_recovery_device(view, serial, recovery, cleanup)) return;
        }
    }

    if (recovery) {
        progress = static_cast<float>(s);
        log("Recovery device connected, starting update..\nInternal write is in progress\nPlease DO NOT DISCONNECT the camera");
        kv2_error* e = nullptr;
        kv2_update_firmware_cpp(recovery.get().get(), image_.data(), static_cast<int>(image_.size()),
                                progress_callback([this, &s](float p) {
                                    progress = std::ceil(p * 10) / 10 * static_cast<float>(90 - s) + static_cast<float>(s);
                                }),
                                &e);
        error::handle(e);
        log("Firmware Download completed, await DFU transition event");
        std::this_thread::sleep_for(waits.after_signed_write);
    } else {
        const updatable again(device_);
        kv2_error* e = nullptr;
        kv2_update_firmware_unsigned_cpp(again.get().get(), image_.data(), static_cast<int>(image_.size()),
                                         progress_callback([this, &s](float p) {
                                             progress = std::ceil(p * 10) / 10 * static_cast<float>(90 - s) +
                                                        static_cast<float>(s);
                                         }),
                                         KV2_UNSIGNED_UPDATE_MODE_UPDATE, &e);
        error::handle(e);
        log("Firmware Update completed, waiting for device to reconnect");
        if (gmsl) {
            kv2_hardware_reset(device_.get().get(), &e);
            error::handle(e);
            std::this_thread::sleep_for(waits.after_hardware_reset);
        }
    }

    finish_when_reconnected(serial, cleanup);
}

void firmware_update_manager::process_mipi_signed_fw(const std::function<void()>& cleanup) {
    const bool recovery_mode = info_is(device_, KV2_CAMERA_INFO_PRODUCT_ID, "BBCD");
    if (!recovery_mode && !check_fw_compatibility(device_, image_)) {
        fail("The firmware version is not compatible with " + device_name(device_) + "\n");
        return;
    }
    const std::string serial = get_fw_update_serial(device_);
    progress = 1;
    const update_device view(device_);
    if (!view) {
        fail("The firmware version could not be burnt on " + device_name(device_) + "\n");
        return;
    }
    struct milestone {
        float threshold;
        const char* text;
    } static const milestones[] = {{5.f, "Burning Signed Firmware on MIPI device"},
                                   {95.f, "Firmware Update completed, waiting for device to reconnect"},
                                   {100.f, "FW update process completed successfully"}};
    int next = 0;
    kv2_error* e = nullptr;
    kv2_update_firmware_cpp(view.get().get(), image_.data(), static_cast<int>(image_.size()),
                            progress_callback([this, &next](float p) {
                                progress = p * 100;
                                if (next < 3 && progress >= milestones[next].threshold) log(milestones[next++].text);
                            }),
                            &e);
    error::handle(e);
    if (recovery_mode) {
        const std::string text =
            "For GMSL MIPI device please reboot, or reload arvoxx driver\nsudo rmmod arvoxx && sudo modprobe arvoxx"
            "\nand restart the korvane-viewer";
        log(text);
        KV_LOG(INFO) << text;
        std::this_thread::sleep_for(waits.mipi_recovery_pause);
        progress = 100;
        done = true;
        return;
    }
    finish_when_reconnected(serial, cleanup);
}

}  // namespace kv2

// Writing a firmware image into one camera as a background job: the flash is
// backed up, a signed image goes through the camera's recovery mode, an
// unsigned one straight into the running camera, and the job waits for the
// camera to come back.
#pragma once

#include "viewer/toasts/process_manager.h"

#include <kvwrap/kvwrap.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class device_model;
class notifications_model;

// A device whose firmware can be updated (empty when it cannot).
class updatable : public device {
public:
    explicit updatable(const device& d) : device(d.get()) { keep_if_extendable_to(KV2_EXTENSION_UPDATABLE); }
};

// A camera in recovery (DFU) mode (empty for any other device).
class update_device : public device {
public:
    explicit update_device(const device& d) : device(d.get()) { keep_if_extendable_to(KV2_EXTENSION_UPDATE_DEVICE); }
};

// The firmware-update identifier of the device, else of its first sensor;
// throws when neither has one.
std::string get_fw_update_serial(const device& dev);
std::string firmware_update_info_link();
// The serial as it may appear in a file name: only [A-Za-z0-9_-] kept.
std::string file_name_safe(const std::string& serial);

class firmware_update_manager : public process_manager {
public:
    firmware_update_manager(std::shared_ptr<notifications_model> notifications, device_model& owner, device dev,
                            context ctx, std::vector<uint8_t> image, bool signed_image);

    bool check_fw_compatibility(const device& dev, const std::vector<uint8_t>& image) const;
    void backup_flash(const updatable& view, int& start, const std::string& serial);
    bool wait_for_recovery_device(const updatable& view, const std::string& serial, update_device& recovery,
                                  const std::function<void()>& cleanup);
    bool wait_for_original_device(const std::string& serial, const std::function<void()>& cleanup);
    bool find_dfu_device(const std::string& serial, update_device& recovery);
    bool find_original_device(const std::string& serial);

    // The waits and pauses of the flow; tests shorten them.
    struct timing {
        int64_t recovery_limit = 600'000'000;   // 100-ns units (60 s)
        int64_t reconnect_limit = 600'000'000;  // 100-ns units (60 s)
        std::chrono::milliseconds after_signed_write{3000};
        std::chrono::milliseconds after_hardware_reset{2000};
        std::chrono::milliseconds mipi_recovery_pause{5000};
    } waits;

    const bool signed_image;
    device_model& owner() const { return owner_model_; }
    std::shared_ptr<notifications_model> notifications() const { return notifications_.lock(); }

protected:
    void process_flow(std::function<void()> cleanup, invoker invoke) override;

private:
    void process_mipi_signed_fw(const std::function<void()>& cleanup);
    // Done once the camera is back, else failed.
    void finish_when_reconnected(const std::string& serial, const std::function<void()>& cleanup);
    void warn(const std::string& text, int line);

    std::weak_ptr<notifications_model> notifications_;
    device device_;
    context context_;
    std::vector<uint8_t> image_;
    device_model& owner_model_;
};

}  // namespace kv2

// The update offers that the devices' update checks found, and the modal
// "Updates Window" that shows them: newer SDK versions with their download
// page, and firmware that it downloads and writes into the camera.
// Essential offers block Close until installed or waived.
#pragma once

#include "viewer/toasts/process_manager.h"

#include <sw_update/dev_updates_profile.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv2 {

class device_model;
class notifications_model;
class ux_window;

class updates_model {
public:
    struct update_profile_model {
        sw_update::dev_updates_profile::update_profile profile;
        kv2::context context;
        device_model* owner_model = nullptr;
    };
    struct position_params {
        float width, height, origin_x, origin_y, divider_y;
    };

    ~updates_model();

    // Replaces the entry of the same device (by firmware-update serial), or
    // appends it when `append` is set.
    void update_profile(const update_profile_model& entry, bool append);
    // The device of that serial went away with its model `owner`.
    void set_device_disconnected(const std::string& fw_update_serial, const device_model* owner);
    std::vector<update_profile_model> pending_profiles() const;
    bool has_profiles() const;

    // Per frame, UI thread.
    void draw(std::shared_ptr<notifications_model> notifications, ux_window& window, std::string& error_message);
    bool draw_software_section(const char* window_name, const update_profile_model& profile, const position_params& p,
                               ux_window& window);
    bool draw_firmware_section(std::shared_ptr<notifications_model> notifications, const char* window_name,
                               const update_profile_model& profile, const position_params& p, ux_window& window,
                               std::string& error_message);

    // The offers a section lists (sorted, the stale ones dropped) and
    // whether an essential or recommended one is pending.
    struct offers {
        std::vector<sw_update::update_description> list;
        bool essential = false, recommended = false;
    };
    static offers select_offers(const std::map<sw_update::update_policy_type, sw_update::update_description>& map,
                                sw_update::version current);

    // Whether Close is allowed at the last frame drawn, and the press of it.
    bool close_allowed() const { return close_allowed_; }

    int selected_profile = 0;
    int selected_sw_version = 0;
    int selected_fw_version = 0;
    bool ignore_essential = false;
    bool emphasize_waiver = false;
    std::atomic<int> fw_update_state{0};  // 0 idle, 1 downloading, 2 updating, 3 done, 4 download failed, 5 update failed
    kv2::progress_bar progress_bar;
    std::atomic<int> fw_download_progress{0};
    bool retry_download = false;
    std::shared_ptr<process_manager> update_manager;
    std::vector<uint8_t> fw_image;
    // The camera of `entry` as it is connected now: the profile's device,
    // its recovery device, or the camera back from recovery, found by its
    // firmware-update serial (the profile's device when none is found).
    device update_target(const update_profile_model& entry);
    system_clock_source clock = system_clock_now();

private:
    void start_download(const std::string& link);
    void join_download();

    std::vector<update_profile_model> profiles;
    mutable std::mutex profiles_mutex;
    std::vector<update_profile_model> shown_;  // the draw routine's copy
    bool close_allowed_ = true;
    std::thread download_thread_;
    std::string fw_update_serial_;  // of the camera last updated, noted while it was connected
};

}  // namespace kv2

// The update and calibration flows of a device model: the update check
// started for a new device, the firmware and update-check entries of the
// device menu, and its calibration entries. install_device_flows hands them
// to the device models through the viewer state.
#pragma once

#include "viewer/core/device_model.h"

#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class notifications_model;
class viewer_state;

// Sets the viewer state's device hooks to the functions below.
void install_device_flows(viewer_state& viewer);

// ---- updates (device_updates.cpp) -------------------------------------------
// Dismisses the device's alerts and, for a removable live device, checks for
// updates on the model's `updates_thread`.
void check_updates_and_calibration(device_model& model, viewer_state& viewer);
// Joins a previous check, then starts one; `manual` when the user asked.
void start_updates_check(device_model& model, viewer_state& viewer, bool manual);
void post_software_update_alert(device_model& model, std::shared_ptr<notifications_model> notifications,
                                const device_model::update_profile_type& profile, bool manual);
bool post_firmware_update_alert(device_model& model, const kv2::context& ctx,
                                std::shared_ptr<notifications_model> notifications,
                                const device_model::update_profile_type& profile, bool manual);
// Tells the updates window that the device is gone.
void forget_device_updates(device_model& model);

// ---- firmware entries (device_update_menu.cpp) ------------------------------
// The firmware and update-check entries of the device menu.
void add_update_entries(device_model& model, std::vector<device_menu_entry>& entries, viewer_state& viewer,
                        std::string& error_message);
// Asks for a firmware file and writes it into the camera as a background
// job with its toast; failures go to `error_message`.
void update_firmware_from_file(device_model& model, viewer_state& viewer, std::string& error_message);
void update_unsigned_firmware_from_file(device_model& model, viewer_state& viewer, std::string& error_message);

// ---- calibration entries (device_calibration_menu.cpp) ----------------------
// The calibration entries of the device menu: the newer series' or the older
// series' (each false without a self-calibrating sensor), else two disabled
// entries.
void draw_calibration_menu(device_model& model, viewer_state& viewer, std::string& error_message);
bool draw_arvo_calibration_entries(device_model& model, viewer_state& viewer, std::string& error_message);
bool draw_dravo_calibration_entries(device_model& model, viewer_state& viewer, std::string& error_message);
// "Recover Logs from Flash": the flash's firmware logs into the output log.
void recover_flash_logs(device_model& model, viewer_state& viewer);

}  // namespace kv2

// The model of one device in the panel column: a sensor model per sensor,
// the device's camera information, the state the panel keeps between window
// frames, and the per-sensor on/off control. UI thread; `related_notifications`
// is shared with the update check under `mutex`.
#pragma once

#include "viewer/detected_objects.h"
#include "viewer/subdevice_model.h"

#include <core/clock.h>
#include <imgui.h>
#include <kvwrap/kvwrap.h>
#include <sw_update/dev_updates_profile.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv2 {

class viewer_model;
class ux_window;
class notification_model;
class syncer_model;
class updates_model;
class notifications_model;

class device_model {
public:
    using update_profile_type = sw_update::dev_updates_profile::update_profile;
    // Builds a sensor model per sensor, reads the camera information and
    // scans the presets folder. SDK errors reach the caller.
    device_model(kv2::device dev, std::string& error_message, viewer_model& viewer, bool allow_remove = true);
    // The flatscope tool's form; `first_configuration` changes nothing here.
    device_model(kv2::device dev, std::string& error_message, viewer_model& viewer, bool first_configuration,
                 bool allow_remove);
    ~device_model();
    device_model(const device_model&) = delete;
    device_model& operator=(const device_model&) = delete;

    // The panel: the header with the device name and one section per sensor
    // with its on/off switch (queued in `draw_later`), the stream selection
    // and the option rows.
    void draw_controls(float panel_width, float panel_height, ux_window& window, std::string& error_message,
                       device_model*& device_to_remove, viewer_model& viewer, float windows_width,
                       std::vector<std::function<void()>>& draw_later, bool load_json_if_streaming,
                       std::function<void(std::function<void()>)> json_loading, bool draw_device_outline);
    // The per-sensor on/off control, drawn over its section header at `pos`.
    void draw_stream_toggle(std::string& error_message, float windows_width, ux_window& window,
                            std::shared_ptr<subdevice_model> sensor_model, viewer_model& viewer, ImVec2 pos);
    // What pressing the control does, without the drawing: stops a streaming
    // sensor, or starts an idle one (repairing an unsupported selection).
    void toggle_stream(std::shared_ptr<subdevice_model> sensor_model, viewer_model& viewer, std::string& error_message);
    // True once every `read_only_refresh_period` while some sensor has
    // read-only options to re-read; the panel then re-reads them.
    bool take_read_only_refresh();
    // Starts every idle sensor with its current selection.
    void start_default_streams(viewer_model& viewer);

    // Update checks (device_updates.cpp): dismisses this device's alerts and,
    // for a removable live device, checks for updates on `updates_thread`.
    void check_updates_and_calibration(viewer_model& viewer);
    // Joins a previous check, then starts one; `manual` when the user asked.
    void start_updates_check(viewer_model& viewer, bool manual);
    void post_software_update_alert(std::shared_ptr<notifications_model> notifications,
                                    const update_profile_type& profile, bool manual);
    bool post_firmware_update_alert(const kv2::context& ctx, std::shared_ptr<notifications_model> notifications,
                                    const update_profile_type& profile, bool manual);

    std::vector<std::shared_ptr<subdevice_model>> sensor_models;
    std::shared_ptr<syncer_model> viewer_syncer;
    std::shared_ptr<kv2::syncer> syncer;
    bool reload_advanced_controls = true;
    kv2::device device;
    std::string panel_id;
    bool is_recording = false;
    int playback_progress = 0;
    int playback_speed_index = 2;
    bool playback_repeat = true;
    bool show_device_details = false;
    bool allow_remove;
    bool show_depth_only = false;
    bool show_stream_selection = true;
    std::vector<std::pair<std::string, std::string>> device_info;
    std::vector<std::pair<std::string, std::string>> restart_info;
    std::set<std::string> preset_files;
    std::string selected_settings_file;
    std::vector<std::shared_ptr<notification_model>> related_notifications;  // under `mutex`
    bool confirm_advanced_mode = false;
    std::thread updates_thread;
    std::mutex mutex;
    std::chrono::steady_clock::duration read_only_refresh_period = std::chrono::seconds(6);
    // Time source of the read-only refresh; tests drive their own.
    const clock_source* clock = &clock_source::steady();
    clock_source::time_point last_read_only_refresh = clock->now();
    std::shared_ptr<atomic_objects_in_frame> detected_objects;
    std::shared_ptr<updates_model> updates;
    // The last update check's result that offered anything.
    std::shared_ptr<update_profile_type> update_profile;
    bool is_dravo = false;
    bool refresh_read_only_options = false;

    // The older name of `show_depth_only`.
    bool& depth_sensors_only = show_depth_only;

private:
    void draw_sensor_section(const std::shared_ptr<subdevice_model>& sub, float windows_width, ux_window& window,
                             std::string& error_message, viewer_model& viewer, bool update_read_only,
                             std::vector<std::function<void()>>& draw_later);
    // Arms the next panel frame to re-read the read-only options.
    void refresh_read_only_soon();
    void stop_sensor(const std::shared_ptr<subdevice_model>& sub, viewer_model& viewer);
    // Starts `chosen` (the selected profiles when empty); failures go to
    // `error_message`, and the stream views open all the same.
    void start_sensor(const std::shared_ptr<subdevice_model>& sub, std::vector<stream_profile> chosen,
                      viewer_model& viewer, std::string& error_message);
    // The repaired profiles when the selection is not supported (empty when
    // it is); `startable` is false when there is nothing to start.
    std::vector<stream_profile> profiles_to_start(const std::shared_ptr<subdevice_model>& sub, bool& startable);
};

}  // namespace kv2

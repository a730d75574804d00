// The model of one device in the panel column: a sensor model per sensor,
// the device's camera information, the state the panel keeps between window
// frames, and the per-sensor on/off control. UI thread; `related_notifications`
// is shared with the update check under `mutex`.
#pragma once

#include "viewer/blocks/calibration_model.h"
#include "viewer/blocks/dds_config_model.h"
#include "viewer/blocks/detected_objects.h"
#include "viewer/blocks/hdr_model.h"
#include "viewer/core/advanced_mode.h"
#include "viewer/core/recording.h"
#include "viewer/core/subdevice_model.h"

#include <core/clock.h>
#include <imgui.h>
#include <kvwrap/kvwrap.h>
#include <nlohmann/json.hpp>
#include <sw_update/dev_updates_profile.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv2 {

class viewer_state;
class ux_window;
class notification_model;
class syncer_model;
class updates_model;
class option_model;

// One entry of the device menu popup as the panel draws it this frame.
struct device_menu_entry {
    std::string label;
    bool check_item = false;  // drawn as a check item showing `checked`
    bool checked = false;
    bool disabled = false;
    std::string tooltip;      // shown on hover, also while disabled; may be empty
    std::function<void()> action;
};

// The camera-information texts of ids 0 to 20 the device reports, in id
// order; ids 5 and 7 only with `all`.
std::vector<std::string> get_device_info_list(const kv2::device& dev, bool all);
// The same with each text's camera-information name.
std::vector<std::pair<std::string, std::string>> get_device_info_pairs(const kv2::device& dev, bool all);
class notifications_model;

class device_model {
public:
    using update_profile_type = sw_update::dev_updates_profile::update_profile;
    // Builds a sensor model per sensor, reads the camera information and
    // scans the presets folder. SDK errors reach the caller.
    device_model(kv2::device dev, std::string& error_message, viewer_state& viewer, bool allow_remove = true);
    // The flatscope tool's form; `first_configuration` changes nothing here.
    device_model(kv2::device dev, std::string& error_message, viewer_state& viewer, bool first_configuration,
                 bool allow_remove);
    ~device_model();
    device_model(const device_model&) = delete;
    device_model& operator=(const device_model&) = delete;

    // The panel: the header with the device name and one section per sensor
    // with its on/off switch (queued in `draw_later`), the stream selection
    // and the option rows.
    void draw_controls(float panel_width, float panel_height, ux_window& window, std::string& error_message,
                       device_model*& device_to_remove, viewer_state& viewer, float windows_width,
                       std::vector<std::function<void()>>& draw_later, bool load_json_if_streaming,
                       std::function<void(std::function<void()>)> json_loading, bool draw_device_outline);
    // The per-sensor on/off control, drawn over its section header at `pos`.
    void draw_stream_toggle(std::string& error_message, float windows_width, ux_window& window,
                            std::shared_ptr<subdevice_model> sensor_model, viewer_state& viewer, ImVec2 pos);
    // What pressing the control does, without the drawing: stops a streaming
    // sensor, or starts an idle one (repairing an unsupported selection).
    void toggle_stream(std::shared_ptr<subdevice_model> sensor_model, viewer_state& viewer, std::string& error_message);
    // True once every `read_only_refresh_period` while some sensor has
    // read-only options to re-read; the panel then re-reads them.
    bool take_read_only_refresh();
    // Starts every idle sensor with its current selection.
    void start_default_streams(viewer_state& viewer);

    // ---- device menu row and popup ------------------------------------------
    // The record, sync, details and menu buttons with their labels row, the
    // popup and the dialogs of the device; returns the row's height (60).
    float draw_device_menu(float panel_width, ux_window& window, std::string& error_message, viewer_state& viewer);
    void draw_details_button(ux_window& window, ImFont* icon_font, ImVec2 size);
    // The device-details rows and the firmware link; returns their height
    // (0 while hidden).
    float draw_device_details(ux_window& window);
    // The popup's entries for the device's current state, top to bottom.
    std::vector<device_menu_entry> device_menu_entries(viewer_state& viewer, std::string& error_message);
    // The "Post-Processing" tree of a sensor with its queued toggles.
    void draw_post_processing(const std::shared_ptr<subdevice_model>& sub, float windows_width, ux_window& window,
                              viewer_state& viewer, std::string& error_message,
                              std::vector<std::function<void()>>& draw_later, bool refresh);
    // Asks `question` and, on "Yes", switches advanced mode (`turn_on`); the
    // camera restarts, so `restart` takes its camera information. True while
    // the question stays open. A failed switch raises kv2::error.
    // ---- advanced mode ------------------------------------------------------
    // The "Advanced Controls" tree; true when a group was written.
    bool draw_advanced_mode_panel(std::shared_ptr<notifications_model> notifications, ux_window& window,
                                  std::string& error_message, bool streaming);
    // The groups of an advanced-mode device with advanced mode on; a failed
    // write restores the group from the device and raises.
    bool draw_advanced_controls(const kvarvo::advanced_mode& am, std::string& error_message, bool is_arvo_f7);
    void reload_advanced_groups(const kvarvo::advanced_mode& am);
    bool toggle_advanced_mode(bool turn_on, const std::string& question,
                              std::vector<std::pair<std::string, std::string>>& restart,
                              std::shared_ptr<notifications_model> notifications, ux_window& window,
                              std::string& error_message);
    bool any_streaming() const;

    // ---- settings files and presets -----------------------------------------
    // Writes the device JSON with the "viewer" stream selection (".json" is
    // added when missing); the old file stays when the write fails, which
    // raises. The path joins the presets and becomes the selected file.
    void save_settings(const std::string& path);
    // Hands the file to the SDK, then applies its viewer part; raises on
    // failure (a file that cannot be read leaves the presets).
    void load_settings(const std::string& path);
    void apply_viewer_settings(const std::string& text);
    void add_viewer_settings(nlohmann::json& j) const;
    // The load button's action: a file dialog, then load_settings.
    void choose_and_load_settings(std::string& error_message);
    // The presets combo's pick of a file: load_settings, its failure told in
    // `error_message`; a file that failed is not shown chosen.
    void pick_settings_file(const std::string& path, std::string& error_message);
    // Adds the preset files of `folder` made for this device's model.
    void scan_presets(const std::string& folder);
    // The visual-preset row: camera presets and preset files in one combo.
    bool draw_presets_combo(option_model& opt, std::string& error_message,
                            std::shared_ptr<notifications_model> notifications, ux_window& window);
    // The settings row: presets combo, load and save; returns its height (40).
    float draw_settings_panel(float panel_width, ux_window& window, std::string& error_message, viewer_state& viewer,
                              bool refresh, bool load_json_if_streaming,
                              std::function<void(std::function<void()>)> json_loading);

    // ---- recording ----------------------------------------------------------
    // The record button: stops a running recording, else starts one into a
    // file named by the time (or picked in a save dialog).
    void begin_recording(viewer_state& viewer, std::string& error_message);
    void start_recording(const std::string& path, std::string& error_message);
    void stop_recording(viewer_state& viewer);
    // A depth-mapping camera streaming without its stereo module (product
    // "0B6B" only).
    bool is_recording_blocked() const;

    // ---- playback (playback_controls.cpp) -----------------------------------
    // The playback row and seek bar of a played-back device, at the cursor.
    void draw_playback_row(ux_window& window, viewer_state& viewer);
    // Step, stop, play or pause, repeat, speed and details; returns 35.
    float draw_playback_controls(ux_window& window, ImFont* font, viewer_state& viewer);
    // The seek slider with position and duration; returns 50.
    float draw_playback_seek_bar();
    void seek_playback(long long ns);
    // One frame step (at the viewer's highest stream rate) forward or back;
    // back only when the position is at least one step.
    void step_playback(viewer_state& viewer, bool forward);
    void pause_playback(viewer_state& viewer);
    void resume_playback(viewer_state& viewer);
    // Play on a stopped playback: its sensors start again with their selection.
    void restart_playback(viewer_state& viewer);

    bool is_advanced_mode_device() const;
    bool advanced_mode_enabled() const;

    // Options drawn above the "Controls" node of a sensor section, and the
    // order of the ones inside it.
    static std::vector<int> first_option_ids(bool serializable);
    static std::vector<int> controls_option_order(const std::vector<int>& sensor_order, const std::set<int>& held,
                                                  const std::unordered_set<int>& skipped, bool serializable);

    std::vector<std::shared_ptr<subdevice_model>> sensor_models;
    std::shared_ptr<syncer_model> viewer_syncer;
    std::shared_ptr<kv2::syncer> syncer;
    // Streams that the program runs on this device itself, outside the
    // sensor models (flatscope's pipeline). A calibration borrows them:
    // `release` stops them so that the sensor models can stream, `resume`
    // brings them back as they were; both run on the UI thread, and a
    // failure raises. Both empty where the sensor models do the streaming.
    struct program_stream_hooks {
        std::function<void()> release;
        std::function<void()> resume;
        explicit operator bool() const { return release && resume; }
    } program_streams;
    std::shared_ptr<kv2::recorder> recorder;
    advanced_cache advanced_controls;
    bool reload_advanced_controls = true;
    kv2::device device;
    std::string panel_id;
    bool is_recording = false;
    int playback_progress = 0;
    int playback_speed_index = 2;
    bool playback_repeat = true;
    // The playback's status in the last drawn frame (-1: none yet), and
    // whether the Stop button ended it: a playback that stops by itself at
    // the file's end starts again while Repeat is on.
    int shown_playback_status = -1;
    bool playback_stopped_by_user = false;
    bool show_device_details = false;
    bool allow_remove;
    bool show_depth_only = false;
    bool show_stream_selection = true;
    std::vector<std::pair<std::string, std::string>> device_info;
    // Where draw_device_details put each row, in the panel window's
    // coordinates: the label's text, the value's field and the value's text
    // width. A value too long for the label's line gets a line of its own.
    struct detail_row_layout {
        float label_left = 0, label_right = 0;
        float field_left = 0, field_right = 0, field_top = 0, field_bottom = 0;
        float value_width = 0;  // the value's text with the field's padding
    };
    std::vector<detail_row_layout> details_layout;
    std::vector<std::pair<std::string, std::string>> restart_info;
    std::set<std::string> preset_files;
    std::string selected_settings_file;
    std::vector<std::shared_ptr<notification_model>> related_notifications;  // under `mutex`
    // The calibration window, drawn with the panel; its entry opens it.
    std::unique_ptr<calibration_model> calibration;
    std::shared_ptr<subdevice_model> self_calibrating_sensor() const;
    std::shared_ptr<subdevice_model> first_colour_sensor() const;
    // The network configuration and HDR preset dialogs (device_dialogs.cpp).
    std::unique_ptr<dds_config_model> dds_config;
    std::unique_ptr<hdr_model> hdr;
    // The menu's "DDS Configuration" entry, when the device offers it.
    void add_network_menu_entry(std::vector<device_menu_entry>& entries, bool streaming);
    // Both dialogs, every frame.
    void draw_device_dialogs(ux_window& window, std::string& error_message);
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
    std::shared_ptr<notifications_model> notifications_;
    std::function<void(device_model&)> removed_hook_;
    void draw_sensor_section(const std::shared_ptr<subdevice_model>& sub, float windows_width, ux_window& window,
                             std::string& error_message, viewer_state& viewer, bool update_read_only,
                             std::vector<std::function<void()>>& draw_later);
    // Arms the next panel frame to re-read the read-only options.
    void refresh_read_only_soon();
    void stop_sensor(const std::shared_ptr<subdevice_model>& sub, viewer_state& viewer);
    // Starts `chosen` (the selected profiles when empty); failures go to
    // `error_message`, and the stream views open all the same.
    void start_sensor(const std::shared_ptr<subdevice_model>& sub, std::vector<stream_profile> chosen,
                      viewer_state& viewer, std::string& error_message);
    // The repaired profiles when the selection is not supported (empty when
    // it is); `startable` is false when there is nothing to start.
    std::vector<stream_profile> profiles_to_start(const std::shared_ptr<subdevice_model>& sub, bool& startable);
};

}  // namespace kv2

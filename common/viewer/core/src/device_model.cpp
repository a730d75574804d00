// The device model: its sensor models, camera information and presets, the
// per-sensor on/off control and the start of a device's default streams.
#include "viewer/core/device_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notification_model.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>
#include <kvutils/os.h>

#include <dirent.h>

#include <cstring>
#include <iostream>
#include <cctype>

namespace kv2 {

namespace {

// Builds the model of one device and starts and stops its sensors. The constructor makes a
// subdevice_model for each sensor, gathers the information rows that the panel draws, and starts a
// playback device's streams at once. A start asked for by the user goes through profiles_to_start,
// which tells whether the sensor can start, and then start_sensor; the device's sensors share one
// syncer, made at the first start. Sensors named for motion or tracking turn the viewer's
// synchronization off when they start, and stop_sensor puts the saved setting back.
constexpr auto info_product_id = static_cast<kv2_camera_info>(8);
constexpr auto info_product_line = static_cast<kv2_camera_info>(11);

using detail::info_or_empty;
using detail::sensor_name;

// A case-sensitive search for either word anywhere in the name: "Motion Module" matches, "Stereo
// Module" does not.
bool is_motion_or_tracking(const std::string& name) {
    return name.find("Tracking") != std::string::npos || name.find("Motion") != std::string::npos;
}


void log_warning(viewer_state& viewer, const std::string& text) {
    if (viewer.notifications) viewer.notifications->add_log(text, 2);
}

}  // namespace

device_model::device_model(kv2::device dev, std::string& error_message, viewer_state& viewer, bool first_configuration,
                           bool allow)
    : device_model(std::move(dev), error_message, viewer, allow) {
    (void)first_configuration;
}

// The order matters: panel_id and the helper models come first, then the sensors, and only then
// the steps that walk sensor_models. The viewer's added hook runs after the information rows are
// filled and a playback device has been started.
device_model::device_model(kv2::device dev, std::string& error_message, viewer_state& viewer, bool allow)
    : viewer_syncer(viewer.syncer), device(std::move(dev)), allow_remove(allow),
      detected_objects(std::make_shared<atomic_objects_in_frame>()), updates(viewer.updates),
      notifications_(viewer.notifications), removed_hook_(viewer.device_flows.removed) {
    const auto [name, serial] = get_device_name(device);
    // Used in the ImGui IDs of the whole panel, so the serial keeps two devices of the same name
    // apart.
    panel_id = name + ", " + serial;
    calibration = std::make_unique<calibration_model>(device, viewer.notifications);
    dds_config = std::make_unique<dds_config_model>(device);
    hdr = std::make_unique<hdr_model>(device);

    const bool whole_device_objects = [&] {
        if (!device.supports(info_product_id)) return false;
        const char* id = device.get_info(info_product_id);
        return id && std::strcmp(id, "0B5B") == 0;
    }();
    for (const kv2::sensor& s : device.query_sensors()) {
        auto shared = std::make_shared<kv2::sensor>(s);
        auto record = std::make_shared<atomic_objects_in_frame>();
        // Colour sensors write to the device's shared record of detected objects, while other
        // sensors keep the one made for them above. For the product id tested above, all sensors
        // share the device's record.
        if (shared->is<color_sensor>() || whole_device_objects) record = detected_objects;
        sensor_models.push_back(
            std::make_shared<subdevice_model>(device, shared, record, error_message, viewer, this));
    }

    for (const auto& sub : sensor_models) {
        try {
            // One sensor with this option is enough to turn on the timed refresh in
            // take_read_only_refresh. A sensor that throws when asked is passed over, and the
            // search goes on.
            if (sub->sensor->supports(static_cast<kv2_option>(106))) {
                refresh_read_only_options = true;
                break;
            }
        } catch (...) {
        }
    }

    for (int id = 0; id <= 20; ++id) {
        const auto info = static_cast<kv2_camera_info>(id);
        const char* name = kv2_camera_info_to_string(info);
        const std::string key = name ? name : "";
        try {
            if (!device.supports(info)) continue;
            const char* value = device.get_info(info);
            const std::string text = value ? value : "";
            device_info.emplace_back(key, text);
            if (id == 11) is_dravo = text == "Dravo";
        } catch (...) {
            device_info.emplace_back(key, "???");
        }
    }

    // Every profile is enabled first, because start_default_streams starts just what is selected.
    if (device.is<playback>()) {
        for (const auto& sub : sensor_models)
            for (const stream_profile& p : sub->profiles) sub->enabled_streams[p.unique_id()] = true;
        start_default_streams(viewer);
    }

    if (viewer.device_flows.added) viewer.device_flows.added(*this, viewer);

    const std::string folder =
        kvutils::os::get_special_folder(kvutils::os::special_folder::documents) + "libkorvane2/presets/";
    try {
        // Presets are optional here: a failed scan leaves a warning in the log and the device
        // model is still built.
        scan_presets(folder);
    } catch (const std::exception& e) {
        log_warning(viewer, std::string("Exception caught trying to detect presets: ") + e.what());
    }
}

device_model::~device_model() {
    // An exception leaving a destructor ends the program, so it is caught and printed here.
    try {
        {
            // The inner block frees the mutex before the join below. Joining with it held could
            // wait forever on a worker that needs the same mutex.
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& n : related_notifications)
                if (n) n->dismiss(false);
        }
        if (updates_thread.joinable()) updates_thread.join();
        if (removed_hook_) removed_hook_(*this);
        // Stream views and the worker may keep the sensor models longer.
        for (const auto& sub : sensor_models) sub->owner = nullptr;
    } catch (const std::exception& e) {
        std::cerr << "Exception in device_model destructor: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception in device_model destructor" << std::endl;
    }
}

// Gives the first match in sensor order, or null when no sensor can calibrate itself, so callers
// must test the result.
std::shared_ptr<subdevice_model> device_model::self_calibrating_sensor() const {
    for (const auto& s : sensor_models)
        if (s->supports_self_calibration()) return s;
    return nullptr;
}

std::shared_ptr<subdevice_model> device_model::first_colour_sensor() const {
    for (const auto& s : sensor_models)
        if (s->sensor->is<color_sensor>()) return s;
    return nullptr;
}

// Moves the last refresh back by slightly more than one period, so the next take_read_only_refresh
// finds it due. With a period of 5 s and the clock at 20 s, it becomes just under 15 s, and the
// next is due just before 20 s. It has no effect while refresh_read_only_options is false.
void device_model::refresh_read_only_soon() {
    last_read_only_refresh = clock->now() - read_only_refresh_period - std::chrono::nanoseconds(100);
}

void device_model::stop_sensor(const std::shared_ptr<subdevice_model>& sub, viewer_state& viewer) {
    sub->stop_streaming(viewer.notifications);
    if (is_motion_or_tracking(sensor_name(*sub->sensor)))
        viewer.synchronization_enabled = viewer.saved_synchronization.load();
    bool any = false;
    for (const auto& s : sensor_models) any |= s->streaming.load();
    // With the last stream stopped, the read-only values are read again without waiting out the
    // period.
    if (!any) refresh_read_only_soon();
}

void device_model::start_sensor(const std::shared_ptr<subdevice_model>& sub, std::vector<stream_profile> chosen,
                                viewer_state& viewer, std::string& error_message) {
    try {
        // An empty list means that the user's own selection is to be started. It is collected
        // inside the try, so a failure ends up in error_message.
        if (chosen.empty()) chosen = sub->collect_selected_profiles(true);
        if (!syncer) syncer = viewer.syncer->create_syncer();
        if (is_motion_or_tracking(sensor_name(*sub->sensor))) {
            // Saved before it is cleared, since stop_sensor restores from this copy.
            viewer.saved_synchronization = viewer.synchronization_enabled.load();
            viewer.synchronization_enabled = false;
        }
        refresh_read_only_soon();
        sub->start_streaming(chosen, viewer, syncer);
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
    for (const stream_profile& p : chosen) viewer.add_stream_view(sub, p);
}

// There are three outcomes. An empty list with startable true means the selection is fine and
// start_sensor collects it; a filled list is a fallback to start instead; an empty list with
// startable false means nothing can be started.
std::vector<stream_profile> device_model::profiles_to_start(const std::shared_ptr<subdevice_model>& sub,
                                                            bool& startable) {
    startable = true;
    if (sub->is_selection_supported()) return {};
    std::vector<stream_profile> repaired = sub->get_fallback_profiles();
    startable = !repaired.empty();
    return repaired;
}

void device_model::toggle_stream(std::shared_ptr<subdevice_model> sub, viewer_state& viewer,
                                 std::string& error_message) {
    if (sub->streaming) {
        stop_sensor(sub, viewer);
        return;
    }
    bool startable = false;
    std::vector<stream_profile> chosen = profiles_to_start(sub, startable);
    if (startable) start_sensor(sub, std::move(chosen), viewer, error_message);
}

void device_model::draw_stream_toggle(std::string& error_message, float windows_width, ux_window& window,
                                      std::shared_ptr<subdevice_model> sub, viewer_state& viewer, ImVec2 pos) {
    // The x comes from the window's width and the y from the section's header: at width 300 and
    // pos.y 100 the switch is at 240, 107.
    ImGui::SetCursorPos(ImVec2(windows_width - 60, pos.y + 7));
    ImGui::PushFont(window.get_font());
    const ImVec4 section_bg = dark_blue_grey;
    ImGui::PushStyleColor(ImGuiCol_Button, section_bg);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, section_bg);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, section_bg);
    const float font = static_cast<float>(window.get_font_size());
    const ImVec2 size(3 * font, font);
    const std::string name = sensor_name(*sub->sensor);

    if (sub->streaming) {
        const float4 blue = light_blue;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(blue));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(lighten_color(blue, 0.1f)));
        // Without a ## the panel id and sensor name are part of the label itself. They make the
        // button's ID unique, and ImGui clips them at the button's width.
        const std::string label = u8"\uf205   on  " + panel_id + "," + name;
        if (ImGui::Button(label.c_str(), size)) stop_sensor(sub, viewer);
        if (ImGui::IsItemHovered()) {
            window.request_hand_cursor();
            show_tooltip("Stop streaming data from selected sub-device");
        }
        ImGui::PopStyleColor(2);
    } else {
        const float4 red = bright_red;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(red));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(lighten_color(red, 0.1f)));
        bool startable = false;
        // Asked on each frame while the sensor is off, so the switch changes to plain disabled
        // text as soon as the selection can't be started.
        std::vector<stream_profile> chosen = profiles_to_start(sub, startable);
        if (!startable) {
            bool any_enabled = false;
            for (const auto& e : sub->enabled_streams) any_enabled |= e.second;
            ImGui::TextDisabled("  \uf204\noff   ");
            if (ImGui::IsItemHovered())
                show_tooltip(any_enabled ? "Selected value is not supported" : "No stream selected");
        } else {
            const std::string label = u8"\uf204   off " + panel_id + ", " + name;
            if (ImGui::Button(label.c_str(), size)) start_sensor(sub, std::move(chosen), viewer, error_message);
            if (ImGui::IsItemHovered()) {
                window.request_hand_cursor();
                show_tooltip("Start streaming data from this sensor");
            }
        }
        ImGui::PopStyleColor(2);
    }
    // Pops the three button colours. Each branch above has already popped its own two, so the
    // count holds for both.
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
}

void device_model::start_default_streams(viewer_state& viewer) {
    if (!syncer) syncer = viewer.syncer->create_syncer();
    for (const auto& sub : sensor_models) {
        if (sub->streaming) continue;
        // A sensor that another owner (a pipeline) has opened is not idle;
        // one this model is still stopping is, once its stop is done (the
        // start would wait for it anyway).
        sub->wait_pending_stop();
        if (!sub->sensor->get_active_streams().empty()) continue;
        std::vector<stream_profile> chosen;
        // A sensor whose selection can't be resolved is skipped, so that the sensors after it
        // still get their start.
        try {
            chosen = sub->collect_selected_profiles(true);
        } catch (...) {
            continue;
        }
        if (chosen.empty()) continue;
        if (is_motion_or_tracking(sensor_name(*sub->sensor))) {
            viewer.saved_synchronization.exchange(viewer.synchronization_enabled.load());
            viewer.synchronization_enabled.exchange(false);
        }
        sub->start_streaming(chosen, viewer, syncer);
        for (const stream_profile& p : chosen) viewer.add_stream_view(sub, p);
    }
}

}  // namespace kv2

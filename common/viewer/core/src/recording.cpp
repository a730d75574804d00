// The record button's actions: recording a live device into a ROS bag file
// named by the time or picked in a dialog.
#include "viewer/core/recording.h"

#include "viewer/core/camera_info.h"

#include "viewer/core/device_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <core/os_helpers.h>
#include <core/string_helpers.h>
#include <core/text_conversions.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace kv2 {

namespace {

constexpr auto info_product_id = static_cast<kv2_camera_info>(8);
constexpr auto depth_mapping_extension = static_cast<kv2_extension>(58);

bool sensor_is(const kv2::sensor& s, kv2_extension ext) {
    kv2_error* e = nullptr;
    const int r = kv2_is_sensor_extendable_to(s.get().get(), ext, &e);
    error::handle(e);
    return r > 0;
}

std::shared_ptr<kv2_device> make_record_device(const device& live, const std::string& file, int compression) {
    kv2_error* e = nullptr;
    kv2_device* d = compression < 0 ? kv2_create_record_device(live.get().get(), file.c_str(), &e)
                                    : kv2_create_record_device_ex(live.get().get(), file.c_str(), compression, &e);
    // Checked before the handle is wrapped, so a failed call raises here and the deleter never
    // sees its result.
    error::handle(e);
    return std::shared_ptr<kv2_device>(d, kv2_delete_device);
}

// Why a recording cannot be written into `folder`, in words for the user;
// "" when it can.
std::string folder_problem(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error_code overloads a check that itself fails counts as "no" instead of throwing,
    // so the caller gets a text in either case.
    if (!fs::exists(folder, ec)) return "the folder does not exist";
    if (!fs::is_directory(folder, ec)) return "it is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::string("the folder cannot be written to (") +
                                                           std::strerror(errno) + ")";
    return {};
}

std::string cannot_record(const std::string& what) {
    return "Cannot record: " + what + ". Choose another folder in Settings, Playback & Record.";
}

}  // namespace

recorder::recorder(const device& live, const std::string& file, int compression)
    : device(make_record_device(live, file, compression)) {}

std::string recorder::filename() const {
    kv2_error* e = nullptr;
    const char* name = kv2_record_device_filename(_dev.get(), &e);
    error::handle(e);
    return name ? name : "";
}

// Example: 3723004000000 ns is 1 h, 2 min, 3 s and 4 ms and gives "1:02:03.004". Hours are not
// padded, and whatever is below a millisecond is cut off, not rounded.
std::string format_playback_time(uint64_t ns) {
    const uint64_t hours = ns / 3600000000000ull;
    ns %= 3600000000000ull;
    const uint64_t minutes = ns / 60000000000ull;
    ns %= 60000000000ull;
    const uint64_t seconds = ns / 1000000000ull;
    ns %= 1000000000ull;
    const uint64_t ms = ns / 1000000ull;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long long>(ms));
    return text;
}

// A zero duration is caught before the division, and a position past the end is held at 100. The
// fraction is cut off: 2 of 3 gives 66.
int playback_progress_percent(uint64_t position, uint64_t duration, bool stopped) {
    if (stopped || duration == 0) return 0;
    const double p = std::min(1.0, std::max(0.0, double(position) / double(duration)));
    return static_cast<int>(p * 100);
}

// Nanoseconds from one frame to the next: 30 fps gives 33333333. Without a usable rate the step is
// 1 ms.
uint64_t playback_frame_step(double highest_fps) {
    if (highest_fps <= 0) return 1000000;
    return static_cast<uint64_t>(1000.0 / highest_fps * 1000000.0);
}

// True only for product id "0B6B" while a sensor with the depth mapping extension streams and no
// stereo depth sensor does. Idle sensors do not count, and a device without a product id is not
// blocked.
bool device_model::is_recording_blocked() const {
    if (!device.supports(info_product_id)) return false;
    const char* id = device.get_info(info_product_id);
    if (!id || std::string(id) != "0B6B") return false;
    bool mapping = false, stereo = false;
    for (const auto& sub : sensor_models) {
        if (!sub->streaming) continue;
        mapping |= sensor_is(*sub->sensor, depth_mapping_extension);
        stereo |= sensor_is(*sub->sensor, KV2_EXTENSION_DEPTH_STEREO_SENSOR);
    }
    return mapping && !stereo;
}

// Acts as a toggle: during a recording it stops that recording.
void device_model::begin_recording(viewer_state& viewer, std::string& error_message) {
    if (is_recording) {
        stop_recording(viewer);
        return;
    }
    const int save_mode = string_to_int(config_file::instance().get("record.file_save_mode").str());
    std::string folder = config_file::instance().get("record.default_path").str();
    if (!ends_with(folder, "/") && !ends_with(folder, "\\")) folder += "/";
    const std::string name = get_timestamped_file_name() + ".bag";
    std::string path;
    // An empty stored path has become "/" by now, so a length below 2 means there is no usable
    // default and the dialog is shown.
    if (save_mode != 0 || folder.size() < 2) {
        // The filter is a description and a pattern separated by a NUL; the literal's own final
        // NUL closes the list.
        const char* chosen = file_dialog_open(file_dialog_save_mode, "ROS-bag\0*.bag\0", folder.c_str(), name.c_str());
        if (!chosen) return;
        path = chosen;
        if (!ends_with(to_lower(path), ".bag")) path += ".bag";
    } else {
        // The default folder, on a fresh account not made yet.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // create_directories also returns false when the folder is already there, so only ec tells
        // a failure.
        if (ec) {
            error_message = cannot_record("the folder " + folder.substr(0, folder.size() - 1) + " cannot be created (" +
                                          ec.message() + ")");
            return;
        }
        path = folder + name;
    }
    if (!path.empty()) start_recording(path, error_message);
}

void device_model::start_recording(const std::string& path, std::string& error_message) {
    if (recorder) return;
    const int c = string_to_int(config_file::instance().get("record.compression").str());
    try {
        // A stored 2 becomes -1, which make_record_device turns into the plain create call; 0
        // becomes 1 and other values become 0.
        recorder = std::make_shared<kv2::recorder>(device, path, c == 2 ? -1 : (c == 0 ? 1 : 0));
    } catch (const std::exception& e) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // The folder is looked at only after the failure, and its problem, if one is found, is
        // shown in place of the SDK's reason. A bare file name has no parent path and stands for
        // the current folder.
        const std::string problem = folder_problem(folder.empty() ? "." : folder);
        error_message = cannot_record(path + " cannot be written (" + (problem.empty() ? e.what() : problem) + ")");
        return;
    }
    // Reached only with a recorder in hand, so a failed start leaves the flags as they were.
    for (const auto& sub : sensor_models) sub->recording = true;
    is_recording = true;
}

void device_model::stop_recording(viewer_state& viewer) {
    std::string file;
    if (recorder) {
        // The name has to be asked for before reset, which gives up the handle it comes from.
        file = recorder->filename();
        recorder.reset();
    }
    for (const auto& sub : sensor_models) sub->recording = false;
    is_recording = false;
    if (viewer.notifications) viewer.notifications->add_notification({"Saved recording to:\n" + file, 1, 4});
}

}  // namespace kv2

// The streams of a calibration run: chosen on the depth (and colour) sensor
// model, started and stopped on the UI thread, watched from the job thread
// through the invoker.
#include "viewer/flows/on_chip_calib_manager.h"

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"

#include <algorithm>
#include <thread>

namespace kv2 {

namespace {

// Keys of the streams whose first format name is `format`, in key order.
std::vector<int> streams_offering(const subdevice_model& m, const std::string& format) {
    // Only the first format name counts: a stream that lists the format second is left out. This
    // is what lets callers select format index 0 for the keys returned.
    std::vector<int> keys;
    for (const auto& entry : m.format_names_by_stream)
        if (!entry.second.empty() && entry.second.front() == format) keys.push_back(entry.first);
    return keys;
}

// Leaves the selected rate as it was when fps is not in the list; if the value occurs more than
// once, the last position is used.
void select_rate(subdevice_model& m, int fps) {
    for (size_t i = 0; i < m.shared_rate_values.size(); ++i)
        if (m.shared_rate_values[i] == fps) m.selection.shared_rate_index = static_cast<int>(i);
}

// The rate is part of the comparison, so a view still showing the same stream at another fps does
// not match.
bool same_stream(const stream_profile& a, const stream_profile& b) {
    return a.stream_type() == b.stream_type() && a.format() == b.format() && a.stream_index() == b.stream_index() &&
           a.fps() == b.fps();
}

// True for a reported descriptor that does not begin with "3.": "2.1" gives true and "3.2" gives
// false. A device that reports no descriptor is not treated as slow.
bool low_speed_usb(const subdevice_model& m) {
    return m.device.supports(KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR) &&
           std::string(m.device.get_info(KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR)).rfind("3.", 0) != 0;
}

}  // namespace

// Tries twice with a 600 ms pause between, then stops whatever was started and throws. A failed
// try can leave streams running, which is why stop_viewer comes before the throw.
void on_chip_calib_manager::start_streaming(int width, int height, int fps, invoker invoke) {
    if (try_start_viewer(width, height, fps, invoke)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (try_start_viewer(width, height, fps, invoke)) return;
    stop_viewer(invoke);
    log("Failed to start streaming");
    throw std::runtime_error("Failed to start streaming (" + std::to_string(width) + ", " + std::to_string(height) +
                             ", " + std::to_string(fps) + ")!");
}

// Selects the streams for the calibration kind, starts them and waits for a fresh frame. Selection
// and start go through the invoker, while the waiting stays on the calling thread. Returns false
// if the selection is not supported or no frame shows up in time.
bool on_chip_calib_manager::try_start_viewer(int width, int height, int fps, invoker invoke) {
    bool supported = false;
    std::vector<stream_profile> depth_profiles, color_profiles;
    invoke([&] {
        auto& m = *depth_sensor_model;
        bool two = false;
        // Kind 5 uses two infrared streams at this size only; at any other size it falls through
        // to the depth stream in the last branch.
        if (calib_kind == 5 && width == 1280 && height == 720) {
            // These keys are fallbacks, replaced below when the sensor lists streams with the
            // wanted format. viewer_queue later looks up the frames by the same uid values.
            uid = 1, uid2 = 2;
            const auto ir = streams_offering(m, ir_format);
            if (!ir.empty()) uid = ir[0];
            if (ir.size() > 1) uid2 = ir[1];
            two = true;
            m.select_resolution(width, height, 3);
        } else if (calib_kind == 4) {
            uid = 1;
            const auto ir = streams_offering(m, ir_format);
            if (!ir.empty()) uid = ir[0];
            m.select_resolution(width, height, 3);
        } else if (calib_kind == 6) {
            uid = 1, uid2 = 0;
            const auto ir = streams_offering(m, ir_format);
            const auto depth = streams_offering(m, depth_format);
            if (!ir.empty()) uid = ir[0];
            if (!depth.empty()) uid2 = depth[0];
            // Kind 6 runs an infrared and a depth stream on one sensor, so a resolution is
            // selected for both.
            m.select_resolution(width, height, 3);
            m.select_resolution(width, height, 1);
            if (color_sensor_model) {
                auto& c = *color_sensor_model;
                c.selection.format_index_by_stream.clear();
                c.selection.format_index_by_stream[color_uid] = 0;
                for (const auto& entry : c.format_names_by_stream) {
                    // The colour format may stand anywhere in a stream's list, unlike in
                    // streams_offering, so its position becomes the format index: found third, it
                    // gives index 2. The first stream offering it ends the search.
                    auto at = std::find(entry.second.begin(), entry.second.end(), color_format);
                    if (at == entry.second.end()) continue;
                    color_uid = entry.first;
                    c.selection.format_index_by_stream[color_uid] = static_cast<int>(at - entry.second.begin());
                    break;
                }
            }
            // Both setters throw if the option does not read back as 0, which leaves the rest of
            // this selection undone.
            set_laser_power(0);
            set_thermal_compensation(0);
        } else {
            uid = 0;
            const auto depth = streams_offering(m, depth_format);
            if (!depth.empty()) uid = depth[0];
            m.select_resolution(width, height, 1);
        }
        const bool second = two || calib_kind == 6;
        // Clearing first drops the streams enabled earlier, so only those chosen for this
        // calibration are started.
        m.enabled_streams.clear();
        m.enabled_streams[uid] = true;
        if (second) m.enabled_streams[uid2] = true;
        m.selection.format_index_by_stream.clear();
        m.selection.format_index_by_stream[uid] = 0;
        if (second) m.selection.format_index_by_stream[uid2] = 0;
        select_rate(m, fps);
        // This leaves the lambda only; supported stays false, and the method then returns false
        // before starting anything.
        if (!m.is_selection_supported()) return;
        supported = true;
        // The same list is used to start the sensor and to recognise its frames afterwards.
        depth_profiles = m.collect_selected_profiles(false);
        if (calib_kind == 6 && color_sensor_model) {
            auto& c = *color_sensor_model;
            c.enabled_streams[color_uid] = true;
            select_rate(c, fps);
            c.select_resolution(width, height, 2);
            color_profiles = c.collect_selected_profiles(false);
        }
    });
    if (!supported) return false;
    invoke([&] { start_selected_streams(depth_profiles, color_profiles); });
    // At 10 ms a pass, the 200 passes wait at least 2 s. Only the depth sensor's profiles are
    // watched; colour frames are not waited for.
    for (int pass = 0; pass < 200; ++pass) {
        const bool seen = recent_frame_seen(depth_profiles, invoke);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (seen) return true;
    }
    return false;
}

// Reports whether at least one of the profiles has had a frame in the last 100 ms. With two
// streams selected, one live stream is enough.
bool on_chip_calib_manager::recent_frame_seen(const std::vector<stream_profile>& profiles, invoker invoke) {
    bool seen = false;
    invoke([&] {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto& entry : viewer.streams) {
            const auto& view = entry.second;
            for (const auto& p : profiles)
                if (same_stream(view.start_profile, p) && now - view.last_arrival < std::chrono::milliseconds(100))
                    seen = true;
        }
    });
    return seen;
}

// Exceptions are swallowed so that a failed stop does not replace the error its caller is about to
// report, as in start_streaming.
void on_chip_calib_manager::stop_viewer(invoker invoke) {
    try {
        invoke([this] { stop_selected_streams(); });
    } catch (...) {
    }
}

// Starts the depth sensor, and for kind 6 the colour sensor, on one shared syncer that is created
// on first use and kept in the model. The colour profiles are ignored for other kinds.
void on_chip_calib_manager::start_selected_streams(const std::vector<stream_profile>& depth_profiles,
                                                   const std::vector<stream_profile>& color_profiles) {
    if (!model.syncer) model.syncer = viewer.syncer->create_syncer();
    depth_sensor_model->start_streaming(depth_profiles, viewer, model.syncer);
    for (const auto& p : depth_profiles) viewer.add_stream_view(depth_sensor_model, p);
    if (calib_kind == 6 && color_sensor_model) {
        color_sensor_model->start_streaming(color_profiles, viewer, model.syncer);
        for (const auto& p : color_profiles) viewer.add_stream_view(color_sensor_model, p);
    }
}

// False while the streams are lent, even though model.program_streams still exists; this is what
// allows stop_selected_streams to act during a calibration.
bool on_chip_calib_manager::program_streams_running() const {
    return model.program_streams && !program_streams_lent_;
}

// Releases the program's streams so that the calibration can open the sensor. A second call does
// nothing until give_back_program_streams has cleared the flag.
void on_chip_calib_manager::borrow_program_streams() {
    if (!program_streams_running()) return;
    model.program_streams.release();
    program_streams_lent_ = true;
}

void on_chip_calib_manager::give_back_program_streams() {
    if (!program_streams_lent_) return;
    // This must run while the flag is still set: with it cleared, stop_selected_streams would take
    // the streams for the program's and return at once.
    stop_sensor_streams();
    // The calibration's streams must be off the sensor before the program
    // opens it again.
    depth_sensor_model->wait_pending_stop();
    if (color_sensor_model) color_sensor_model->wait_pending_stop();
    model.program_streams.resume();
    // Cleared last, so if resume throws, the streams still count as lent and a later call tries
    // again.
    program_streams_lent_ = false;
}

void on_chip_calib_manager::stop_selected_streams() {
    // The program's streams are not the calibration's to stop; it borrows
    // them first.
    if (program_streams_running()) return;
    if (depth_sensor_model->streaming) depth_sensor_model->stop_streaming(viewer.notifications);
    if (color_sensor_model && color_sensor_model->streaming) color_sensor_model->stop_streaming(viewer.notifications);
}

void on_chip_calib_manager::stop_sensor_streams() {
    try {
        stop_selected_streams();
    } catch (...) {
    }
}

// Shows one or two infrared streams with the laser off, before any run has started. The rate
// callback picks the frame rate on the prepared selection. A failure is swallowed, so the wizard
// stays open without a preview.
void on_chip_calib_manager::start_infrared_preview(bool pair, const std::function<void(subdevice_model&)>& rate) {
    try {
        borrow_program_streams();
        stop_sensor_streams();
        auto& m = *depth_sensor_model;
        // Saved by the first preview only; a second one would otherwise record the first preview's
        // selection as the state to go back to.
        if (!view_before_preview_) {
            view_before_preview_ = viewer.is_3d_view.load();
            selection_before_preview_ = std::make_shared<subdevice_ui_selection>(m.selection);
        }
        viewer.is_3d_view = false;
        uid = 1;
        if (pair) uid2 = 2;
        const auto ir = streams_offering(m, ir_format);
        if (!ir.empty()) uid = ir[0];
        if (pair && ir.size() > 1) uid2 = ir[1];
        m.enabled_streams.clear();
        m.selection.format_index_by_stream.clear();
        for (int key : pair ? std::vector<int>{uid, uid2} : std::vector<int>{uid}) {
            m.enabled_streams[key] = true;
            m.selection.format_index_by_stream[key] = 0;
        }
        rate(m);
        m.select_resolution(1280, 720, 3);
        start_selected_streams(m.collect_selected_profiles(false), {});
        save_laser_and_thermal();  // the laser comes back on when the wizard ends
        set_laser_power(0);
    } catch (...) {
    }
}

// Previews both infrared streams at 5 or 6 fps, whichever the sensor lists; if neither is listed,
// the current rate stays.
void on_chip_calib_manager::start_preview_streams() {
    start_infrared_preview(true, [](subdevice_model& m) {
        for (size_t i = 0; i < m.shared_rate_values.size(); ++i)
            if (m.shared_rate_values[i] == 5 || m.shared_rate_values[i] == 6)
                m.selection.shared_rate_index = static_cast<int>(i);
    });
}

void on_chip_calib_manager::start_ground_truth_preview() {
    start_infrared_preview(false, [](subdevice_model& m) {
        // Falls back to the first listed rate when select_rate does not find the wanted 6 or 30.
        m.selection.shared_rate_index = 0;
        select_rate(m, low_speed_usb(m) ? 6 : 30);
    });
}

// Undoes what a calibration changed, along one of two paths. With workspace_restored already set
// there is only a preview to undo, and otherwise the whole saved workspace is put back. In both,
// the program's streams are returned last.
void on_chip_calib_manager::restore_stream_state(invoker invoke) {
    if (workspace_restored) {
        invoke([this] {
            // A preview without a run: what it changed goes back.
            if (view_before_preview_) {
                stop_sensor_streams();
                viewer.is_3d_view = *view_before_preview_;
                if (selection_before_preview_) depth_sensor_model->selection = *selection_before_preview_;
                view_before_preview_.reset();
                selection_before_preview_.reset();
            }
            give_back_program_streams();
        });
        return;
    }
    viewer.is_3d_view = saved_3d_view;
    viewer.synchronization_enabled = saved_sync;
    stop_viewer(invoke);
    invoke([&] {
        // The selections go back only after stop_viewer, so they are not changed under running
        // streams. Resetting the saved copies keeps them from being applied twice.
        if (saved_selection) depth_sensor_model->selection = *saved_selection;
        saved_selection.reset();
        if (calib_kind == 6 && saved_color_selection && color_sensor_model)
            color_sensor_model->selection = *saved_color_selection;
        saved_color_selection.reset();
        depth_sensor_model->filters_enabled = saved_post_processing;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (was_streaming) try_start_viewer(0, 0, 0, invoke);
    workspace_restored = true;
    invoke([this] { give_back_program_streams(); });
}

namespace {

// Sets an option and reads it back, throwing if the value did not take. An option the sensor does
// not have is skipped without an error. The message ends in "on" or "off", so a failed 0 for the
// laser reads "Failed to set laser off".
void set_checked(subdevice_model& m, kv2_option option, float value, const char* what) {
    auto it = m.option_models.find(option);
    if (it == m.option_models.end()) return;
    std::string error;
    it->second.set_option(option, value, error, std::chrono::milliseconds(0));
    it->second.refresh(error, m.viewer.notifications);
    if (it->second.value_as_float() != value)
        throw std::runtime_error(std::string(what) + (value != 0 ? "on" : "off"));
}

}  // namespace

void on_chip_calib_manager::set_laser_power(float value) {
    set_checked(*depth_sensor_model, KV2_OPTION_EMITTER_ENABLED, value, "Failed to set laser ");
}

void on_chip_calib_manager::set_thermal_compensation(float value) {
    set_checked(*depth_sensor_model, KV2_OPTION_THERMAL_COMPENSATION, value, "Failed to set thermal compensation ");
}

}  // namespace kv2

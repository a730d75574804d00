// The sensor model's running side: start, the asynchronous stop, frame
// delivery on the SDK's threads, pause and resume, the per-frame option
// refresh and the SDK's options-changed reports.
#include "viewer/core/subdevice_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/option_model.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/notifications_model.h"

#include <cstring>
#include <iostream>

namespace kv2 {

namespace {

// Plain ints, because refresh_one_option compares them with the int ids held in option_ids.
constexpr int option_auto_exposure = 10;
constexpr int option_depth_units = 28;
constexpr int option_stereo_baseline = 40;

// The callback the SDK calls with each frame of the sensor. It holds one
// reference of the syncer; the model must outlive the SDK's use of it, which
// ends with kv2_stop.
class sensor_frame_callback final : public kv2_frame_callback {
public:
    sensor_frame_callback(std::shared_ptr<syncer> s, viewer_state* v, subdevice_model* m)
        : syncer_(std::move(s)), viewer_(v), model_(m) {}

    // Called by the SDK, so exceptions are caught here and logged; none may pass into the SDK's
    // code.
    void on_frame(kv2_frame* ref) override {
        frame f(ref);  // released on every path
        try {
            model_->frame_callback(std::move(f), syncer_);
        } catch (const std::exception& e) {
            report(std::string("Frame delivery failed: ") + e.what());
        } catch (...) {
            report("Frame delivery failed");
        }
    }
    // The object is created with new in start_streaming and handed to the SDK, which ends its life
    // through this call. Nothing else may delete it.
    void release() override { delete this; }

private:
    // Runs inside the catch handlers above, so a failure to log is swallowed too.
    void report(const std::string& text) noexcept {
        try {
            if (viewer_->notifications) viewer_->notifications->add_log(text, 3);
        } catch (...) {
        }
    }

    std::shared_ptr<syncer> syncer_;
    viewer_state* viewer_;
    subdevice_model* model_;
};

using detail::sensor_name;

}  // namespace

// Opens and starts the sensor with the given profiles. Errors from the SDK reach the caller as
// exceptions, and the streaming flags are set only after the start has succeeded.
void subdevice_model::start_streaming(const std::vector<stream_profile>& list, viewer_state& v,
                                      std::shared_ptr<kv2::syncer> s) {
    // An earlier stop may still be closing this same sensor in the background, and opening must
    // wait for it. An exception from that stop is rethrown here.
    wait_pending_stop();
    check_embedded_decimation();
    read_mapping_extrinsics();

    if (v.notifications) {
        std::string text = "Starting streaming of ";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) text += ", ";
            text += kv2_stream_to_string(list[i].stream_type());
        }
        v.notifications->add_log(text + "...", 1);
    }

    sensor->open(list);
    // Each flag is set right after its step. If the start below fails, the sensor counts as open
    // but not started, and a later stop_streaming closes it without stopping it.
    sensor_open_ = true;
    kv2_error* e = nullptr;
    kv2_start_cpp(sensor->get().get(), new sensor_frame_callback(std::move(s), &v, this), &e);
    error::handle(e);
    sensor_started_ = true;

    // Makes refresh_one_option begin again with the first option.
    options_stale = true;
    streaming = true;
    if (selection.per_type_resolutions)
        for (const stream_profile& p : list) streaming_by_type[p.stream_type()] = true;
    if (is_colour_sensor_ && detection_record) {
        std::lock_guard<std::mutex> lock(detection_record->mutex);
        detection_record->sensor_on = true;
    }
}

// Hands a frame either to the syncer, when one exists and synchronization is on, or to the queue
// of its own stream. An empty frame is ignored.
void subdevice_model::frame_callback(frame f, const std::shared_ptr<kv2::syncer>& s) {
    if (!f) return;
    if (s && viewer.synchronization_enabled.load()) {
        (*s)(std::move(f));
        return;
    }
    // Read before the frame is moved into the queue, since the handle is not to be used after
    // that.
    const int uid = f.get_profile().unique_id();
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        auto& queues = viewer.post_processing.queues;
        auto it = queues.find(uid);
        // The queue is made when a stream's first frame arrives, with a capacity of one.
        if (it == queues.end()) it = queues.emplace(uid, frame_queue(1)).first;
        it->second.enqueue(std::move(f));
    }
    // Called after the block above has released streams_mutex, so the hook does not run under that
    // lock.
    frame_hook();
}

// Updates the flags at once and leaves the SDK calls to a background task, so the caller does not
// wait for the sensor. Use wait_pending_stop where the end of the stop matters.
void subdevice_model::stop_streaming(std::shared_ptr<notifications_model> notifications) {
    if (notifications) notifications->add_log("Stopping streaming", 1);
    streaming.exchange(false);
    paused.exchange(false);
    if (selection.per_type_resolutions) {
        streaming_by_type[1] = false;
        streaming_by_type[3] = false;
    }
    if (!profiles.empty()) {
        const int type = profiles.front().stream_type();
        if (type == 2) {
            if (detection_record) {
                // The record is shared, so its objects and its sensor_on flag change together
                // under its own mutex.
                std::lock_guard<std::mutex> lock(detection_record->mutex);
                detection_record->objects.clear();
                detection_record->sensor_on = false;
            }
        } else if (type == 1) {
            viewer.disable_measurement();
        }
    }

    // Only what this model opened and started is stopped in the SDK; an idle
    // sensor (or one that others stream) gets no SDK call.
    const bool was_started = sensor_started_;
    // The flags are copied and then cleared before the task starts, so a second stop finds both
    // false and returns without another SDK call.
    const bool was_open = sensor_open_;
    sensor_started_ = false;
    sensor_open_ = false;
    if (!was_started && !was_open) return;

    std::lock_guard<std::mutex> lock(stop_lock);
    // Moving the old future out leaves pending_stop empty, so the assignment below does not block
    // on a task that is still running.
    std::future<void> previous = std::move(pending_stop);
    pending_stop = std::async(std::launch::async, [this, s = sensor, previous = std::move(previous), was_started,
                                                   was_open]() mutable {
        // Chains the stops: a new task waits for the previous one, so two never work on the sensor
        // at once. The sensor is then stopped before it is closed.
        if (previous.valid()) previous.get();
        if (was_started) s->stop();
        if (was_open) s->close();
        options_stale = true;
    });
}

void subdevice_model::wait_pending_stop() {
    std::future<void> f;
    {
        std::lock_guard<std::mutex> lock(stop_lock);
        // The future is moved out under the lock but waited for outside it, so stop_streaming is
        // not held up meanwhile. A second caller finds an invalid future and returns at once.
        // get() rethrows what the task threw.
        f = std::move(pending_stop);
    }
    if (f.valid()) f.get();
}

void subdevice_model::pause() {
    paused.exchange(true);
    // The conversion gives an empty handle for a device that is not a playback; then just the flag
    // changes.
    if (playback p = device) {
        kv2_error* e = nullptr;
        auto status = kv2_playback_device_get_current_status(p.get().get(), &e);
        error::handle(e);
        // The SDK is asked to pause only while it is playing, so a repeated call changes nothing
        // there. resume mirrors this with the paused status.
        if (status == KV2_PLAYBACK_STATUS_PLAYING) {
            e = nullptr;
            kv2_playback_device_pause(p.get().get(), &e);
            error::handle(e);
        }
    }
}

void subdevice_model::resume() {
    paused.exchange(false);
    if (playback p = device) {
        kv2_error* e = nullptr;
        auto status = kv2_playback_device_get_current_status(p.get().get(), &e);
        error::handle(e);
        if (status == KV2_PLAYBACK_STATUS_PAUSED) {
            e = nullptr;
            kv2_playback_device_resume(p.get().get(), &e);
            error::handle(e);
        }
    }
}

void subdevice_model::on_options_changed(const options_list& list) {
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<const kv2_option_value> value = list.value_at(i);
        // Checked for each entry, so a teardown that begins in the middle of a long list stops
        // further updates.
        if (!value || destroying) continue;
        std::lock_guard<std::mutex> lock(option_models_lock);
        auto it = option_models.find(static_cast<int>(value->id));
        // Reports for options without a model are dropped; no model is created here.
        if (it != option_models.end()) it->second.on_external_value(value);
    }
}

// Refreshes at most one option per call, spreading the reads over many frames: with three options,
// three calls complete a round. Later calls return early until options_stale is set again.
void subdevice_model::refresh_one_option(std::string& error, std::shared_ptr<notifications_model> notifications) {
    // The exchange clears the flag before the round begins, so a change reported during the round
    // starts another. Block settings are saved at the same point.
    if (options_stale.exchange(false)) {
        next_option_index = 0;
        save_processing_block("colorizer", colorizer_block, true);
        save_processing_block("yuy2rgb", yuy_decoder_block, true);
        save_processing_block("m420_to_rgb", m420_decoder_block, true);
        save_processing_block("y411", y411_decoder_block, true);
        for (auto& block : filter_models) block->save_to_config_file();
    }
    if (next_option_index >= static_cast<int>(option_ids.size())) return;

    const int id = option_ids[next_option_index];
    auto it = option_models.find(id);
    if (it != option_models.end()) {
        option_model& model = it->second;
        model.refresh(error, notifications);
        if (id == option_auto_exposure) {
            const bool was_on = auto_exposure_on;
            auto_exposure_on = model.value_as_float() > 0;
            // The region is read only when auto exposure goes from off to on, not at each refresh.
            if (!was_on && auto_exposure_on) {
                try {
                    if (roi_sensor roi = *sensor) {
                        int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
                        roi.get_region_of_interest(min_x, min_y, max_x, max_y);
                        // Converts corners to position and size: corners (100, 50) and (500, 350)
                        // give {100, 50, 400, 300}.
                        ae_roi_rect = {static_cast<float>(min_x), static_cast<float>(min_y),
                                       static_cast<float>(max_x - min_x), static_cast<float>(max_y - min_y)};
                    }
                } catch (...) {
                    // Back to off, so that the next refresh of this option sees the change from
                    // off to on again and retries the read.
                    auto_exposure_on = false;
                }
            }
        } else if (id == option_depth_units) {
            depth_units = model.value_as_float();
        } else if (id == option_stereo_baseline) {
            stereo_baseline = model.value_as_float();
        }
    }
    ++next_option_index;
}

// Applies to one product id and one sensor name; other models return early and leave
// mapping_extrinsics as it was.
void subdevice_model::read_mapping_extrinsics() {
    const auto product_id = static_cast<kv2_camera_info>(8);
    if (!device.supports(product_id) || std::strcmp(device.get_info(product_id), "0B6B") != 0) return;
    if (sensor_name(*sensor) != "Depth Mapping Camera") return;
    stream_profile from, to;
    for (const stream_profile& p : device.first<depth_sensor>().get_stream_profiles())
        if (p.stream_type() == 1) {
            from = p;
            break;
        }
    // Searches this model's own profiles, which reset_profiles stored in reverse, so the match is
    // the last one the SDK listed.
    for (const stream_profile& p : profiles)
        if (p.stream_type() == 13) {
            to = p;
            break;
        }
    // Both ends are needed; if either profile is missing, the previous value stays.
    if (from && to) mapping_extrinsics = from.get_extrinsics_to(to);
}

}  // namespace kv2

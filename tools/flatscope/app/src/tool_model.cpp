/*
 * Runs a depth camera through one pipeline and feeds the viewer and the metrics from it. A reader
 * thread, alive from constructor to destructor, keeps the latest frameset in newest_. start opens
 * the first camera found; update_configuration then rebuilds the device panel and
 * attach_stream_views ties views, colorizer and metrics to the active streams. A calibration
 * borrows the camera through lend_streams and take_back_streams, which attaches the views again.
 * Device changes arrive on an SDK thread, which does no more than set device_lost_ under the
 * mutex.
 */
#include "flatscope/app/tool_model.h"

#include <core/notification_data.h>
#include <korvane2/kv2_advanced_mode.h>
#include <kvwrap/save_to_ply.h>
#include <viewer/toasts/export_manager.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

namespace kv2::flatscope {

namespace {

// Camera information, stream and format numbers of the SDK used here.
constexpr kv2_camera_info info_name = static_cast<kv2_camera_info>(0);
constexpr kv2_camera_info info_usb_type = static_cast<kv2_camera_info>(10);
constexpr kv2_camera_info info_connection = static_cast<kv2_camera_info>(16);
constexpr kv2_stream stream_depth = static_cast<kv2_stream>(1);
constexpr kv2_stream stream_infrared = static_cast<kv2_stream>(3);
constexpr kv2_format format_z16 = static_cast<kv2_format>(1);
constexpr kv2_format format_ethernet_ir = static_cast<kv2_format>(9);

// An info the device does not support counts as no match, and get_info is not called for it.
bool info_equals(const kv2::device& dev, kv2_camera_info info, const std::string& value) {
    return dev.supports(info) && value == dev.get_info(info);
}

}  // namespace

// ---- recorder host ----------------------------------------------------------------

void viewer_recorder_host::post_notification(const kv2::notification_data& notification) {
    if (viewer_.notifications) viewer_.notifications->add_notification(notification);
}

int viewer_recorder_host::selected_texture_source_uid() const { return viewer_.selected_texture_source_uid; }

void viewer_recorder_host::export_point_cloud(const std::string& filename, kv2::frame frameset) {
    // The export reports its progress through the notifications; without them nothing is written.
    if (!viewer_.notifications) return;
    const auto toast = kv2::start_export(*viewer_.notifications, filename, std::make_unique<kv2::save_to_ply>(filename),
                                         std::move(frameset));
    std::lock_guard<std::mutex> lock(exports_mutex_);
    // Finished and failed jobs are dropped at each new export, so the list does not grow with the
    // number of captures. The destructor waits for what is left.
    exports_.erase(std::remove_if(exports_.begin(), exports_.end(),
                                  [](const std::shared_ptr<kv2::process_manager>& m) { return m->done || m->failed; }),
                   exports_.end());
    exports_.push_back(toast->manager);
}

viewer_recorder_host::~viewer_recorder_host() {
    // The files of the last captures are written before the program goes on
    // to tear down what their jobs use.
    std::lock_guard<std::mutex> lock(exports_mutex_);
    // One deadline for all jobs together: if the first takes 50 seconds, the others have 10 left.
    // A job that hangs can therefore not keep the program from ending.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const auto& m : exports_)
        while (!m->done && !m->failed && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// ---- devices-changed callback -----------------------------------------------------

struct tool_model::devices_callback : kv2_devices_changed_callback {
    explicit devices_callback(tool_model* owner) : owner(owner) {}
    void on_devices_changed(kv2_device_list* removed, kv2_device_list* added) override {
        // Both lists are owned from here on. This comes before the owner test, so they are freed
        // by the empty callback as well.
        kv2::device_list r(std::shared_ptr<kv2_device_list>(removed, kv2_delete_device_list));
        kv2::device_list a(std::shared_ptr<kv2_device_list>(added, kv2_delete_device_list));
        if (!owner) return;
        try {
            owner->on_devices_changed(r, a);
        } catch (...) {
            // nothing may escape into the SDK's notification thread
        }
    }
    // The object deletes itself, so it has to be created with new, and no pointer to it may be
    // kept on this side.
    void release() override { delete this; }
    tool_model* owner;  // null: the empty callback of a destroyed tool
};

// Runs near the end of each start attempt that found a camera, and puts a new callback in place of
// the earlier one.
void tool_model::install_devices_callback() {
    kv2_error* e = nullptr;
    kv2_set_devices_changed_callback_cpp(context.get().get(), new devices_callback(this), &e);
    kv2::error::handle(e);
}

// ---- construction ------------------------------------------------------------------

const std::vector<std::string>& tool_model::roi_choices() {
    static const std::vector<std::string> choices{"80%", "60%", "40%", "20%"};
    return choices;
}

// The index is that of roi_choices: 1 is "60%" and gives 0.6. An index outside the list, such as
// -1 or 4, gives 0.4. A new choice has to be added to both lists and to the bound of 4.
float tool_model::roi_fraction_of(int choice) {
    static const float fractions[] = {0.8f, 0.6f, 0.4f, 0.2f};
    return choice >= 0 && choice < 4 ? fractions[choice] : 0.4f;
}

tool_model::tool_model(kv2::context& ctx, bool debug, metrics_model::options metrics_options)
    : context(ctx),
      pipeline(std::make_shared<kv2::pipeline>(ctx)),
      viewer(ctx, debug),
      host_(viewer),
      metrics(host_, std::move(metrics_options)) {
    viewer.is_3d_view = true;
    viewer.show_stop_button = false;
    // The 2D view shows only while a calibration has the camera; the
    // pipeline's streams come back when its toast goes.
    viewer.no_streams_hint = "Nothing is streaming! Dismiss the calibration to resume";
    viewer.draw_roi_quad = true;
    viewer.sync_toggle_enabled = false;
    viewer.synchronization_enabled = false;
    viewer.reflectivity_enabled = true;
    viewer.skipped_options.insert(81);
    viewer.skipped_options.insert(84);
    // Started last, because read_pipeline begins at once and uses the pipeline and newest_.
    reader_ = std::thread([this] { read_pipeline(); });
}

void tool_model::read_pipeline() {
    while (reading_.load()) {
        try {
            // The wait ends after 100 ms even without frames, so that the loop sees reading_ go
            // false and the destructor's join does not hang.
            kv2::frameset frames;
            // A newer frameset replaces the one waiting in `newest_`.
            if (pipeline->try_wait_for_frames(&frames, 100)) newest_.enqueue(frames);
        } catch (const std::exception&) {
            // Not streaming (not started yet, or between a stop and a start).
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

tool_model::~tool_model() {
    // The reader goes first: it uses members that are destroyed after this body.
    reading_ = false;
    if (reader_.joinable()) reader_.join();
    // The SDK replaces the callback only once no notification still runs it.
    try {
        kv2_error* e = nullptr;
        // The installed callback points at this object. One with a null owner takes its place, so
        // a later plug or unplug finds no dead tool. An error is freed and not thrown, since a
        // destructor must not throw.
        kv2_set_devices_changed_callback_cpp(context.get().get(), new devices_callback(nullptr), &e);
        if (e) kv2_free_error(e);
    } catch (...) {
    }
}

std::shared_ptr<metric_plot> tool_model::register_metric(const std::string& name, float min, float max,
                                                         bool requires_plane_fit, const std::string& units,
                                                         const std::string& description) {
    return metrics.register_metric(name, min, max, requires_plane_fit, units, description);
}

// ---- start, configuration, stop ---------------------------------------------------

bool tool_model::start(ux_window& window) {
    // A loss seen before this attempt belongs to the camera of an earlier
    // one (an unplug, or the restart after an advanced-mode switch, whose
    // notifications the callback installation below has let run).
    device_lost_ = false;
    const kv2::device_list devices = context.query_devices();
    // No camera yet: the attempt ends before a callback is installed or anything is changed in the
    // pipeline.
    if (devices.size() == 0) return false;
    const kv2::device dev = devices[0];

    int fps = 30;
    if (info_equals(dev, info_connection, "USB") && dev.supports(info_usb_type) &&
        std::string(dev.get_info(info_usb_type)).find("2.") != std::string::npos)
        fps = 15;

    const std::string name = dev.get_info(info_name);
    // The Ethernet members of the series carry this mark in their name.
    const bool ethernet = name.find("OLVARA ") != std::string::npos;

    kv2::config cfg;
    if (ethernet) {
        cfg.enable_stream(stream_depth, -1, 1280, 720, format_z16, fps);
        cfg.enable_stream(stream_infrared, -1, 1280, 720, format_ethernet_ir, fps);
    } else {
        // No size, format or rate is fixed here, so what really runs has to be read from the
        // active profile afterwards.
        cfg.enable_stream(stream_depth, -1, 0, 0, KV2_FORMAT_ANY, 0);
        cfg.enable_stream(stream_infrared, -1, 0, 0, KV2_FORMAT_ANY, 0);
    }

    bool started = false;
    // A request that cannot be resolved is no error: `started` stays false and the user gets no
    // message.
    if (cfg.can_resolve(*pipeline)) {
        try {
            started = static_cast<bool>(pipeline->start(cfg));
        } catch (...) {
            // The message comes first: the stop of a pipeline that never
            // started may fail as well.
            if (!device_busy_reported) {
                window.add_on_load_message("Device is not functional or busy!");
                // Start is attempted again and again, and the flag keeps the message from being
                // added each time. stop() clears it, so the next camera can be reported anew.
                device_busy_reported = true;
            }
            pipeline->stop();
        }
    }

    // True only if the pipeline runs and no switch to advanced mode was needed; the caller takes
    // false as not loaded.
    bool result = started;
    if (started) {
        const kv2::device active = pipeline->get_active_profile().get_device();
        kv2_error* e = nullptr;
        const bool advanced = kv2_is_device_extendable_to(active.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e) > 0;
        kv2::error::handle(e);
        if (advanced) {
            // A camera connected over DDS is not switched: it goes on in whatever mode it is in.
            const bool network = info_equals(active, info_connection, "DDS");
            int enabled = 0;
            e = nullptr;
            kv2_is_enabled(active.get().get(), &enabled, &e);
            kv2::error::handle(e);
            if (!enabled && !network) {
                window.add_on_load_message("Toggling device into Advanced Mode...");
                // The camera restarts: streaming ends first, so that the next
                // attempt starts the pipeline afresh instead of finding it
                // still started on the camera that left.
                pipeline->stop();
                e = nullptr;
                kv2_toggle_advanced_mode(active.get().get(), 1, &e);
                kv2::error::handle(e);
                // The active profile belongs to a camera about to restart, so no panel is built on
                // it. A later attempt finds the mode enabled and gets past this branch.
                result = false;
            }
        }
        if (result) update_configuration();
    }

    install_devices_callback();

    const auto profile = pipeline->get_active_profile();
    const kv2::stream_profile depth = profile.get_stream(stream_depth);
    if (auto video = depth.as<kv2::video_stream_profile>()) {
        // The text is compared with the entries of the resolution list, so it must be spelled as
        // they are, "1280 x 720" for instance. Without a match the selection stays as it was.
        const std::string text = std::to_string(video.width()) + " x " + std::to_string(video.height());
        if (depth_sensor_model) {
            const auto& texts = depth_sensor_model->resolution_texts;
            for (size_t i = 0; i < texts.size(); ++i)
                if (texts[i] == text) {
                    depth_sensor_model->selection.resolution_index = static_cast<int>(i);
                    // Set along with the selection, because update_configuration carries
                    // last_good_selection over to the next panel.
                    depth_sensor_model->last_good_selection.resolution_index = static_cast<int>(i);
                    break;
                }
        }
    }
    return result;
}

// Needs a running pipeline, since device and streams are read from its active profile. It drops
// what belonged to the old streams, builds a new panel, then hands the metrics their new inputs.
// The views come last because they need the depth sensor model and the baseline found on the way.
void tool_model::update_configuration() {
    subdevice_ui_selection kept;
    bool restore = false;
    const kv2::device dev = pipeline->get_active_profile().get_device();

    // New streams end a pause: the cloud, the metrics and the header's
    // Pause button go on together with the frames of the new choice.
    viewer.paused = false;
    if (device_panel && depth_sensor_model) {
        if (!first_configuration) {
            // The new panel brings new sensor models, so the user's last working choice is copied
            // out here and put back further down. For a first configuration there is nothing worth
            // keeping.
            kept = depth_sensor_model->last_good_selection;
            restore = true;
        }
        // The views are dropped by whether their sensor still streams, so the flags have to be
        // cleared first.
        for (auto& s : device_panel->sensor_models) s->streaming = false;
        viewer.drop_inactive_streams();
        // The last frameset and the processed queue are emptied, so that no picture of the old
        // streams is drawn among the new ones.
        viewer.post_processing.last_frameset = {kv2::frame(), 0};
        kv2::frame f;
        while (viewer.post_processing.processed.poll_for_frame(&f)) f = kv2::frame();
        viewer.selected_depth_source_uid = -1;
        viewer.selected_texture_source_uid = -1;
    }

    device_panel = std::make_shared<device_model>(dev, error_message, viewer, first_configuration, false);
    // A calibration run streams through the sensor models: the pipeline
    // gives the camera up for it and takes it back afterwards.
    device_panel->program_streams.release = [this] { lend_streams(); };
    device_panel->program_streams.resume = [this] { take_back_streams(); };
    // The old pointer belongs to the previous panel. A device without a depth sensor leaves it
    // null, hence the tests below.
    depth_sensor_model.reset();
    for (auto& s : device_panel->sensor_models)
        if (s->sensor->is<kv2::depth_sensor>()) {
            depth_sensor_model = s;
            break;
        }

    device_panel->show_depth_only = true;
    device_panel->show_stream_selection = false;
    if (depth_sensor_model) {
        depth_sensor_model->show_stream_selector = false;
        depth_sensor_model->show_rate_selector = true;
        depth_sensor_model->resolution_change_while_streaming = true;
        depth_sensor_model->rate_change_while_streaming = true;
    }

    // Stays -1 when the baseline is unknown, because there is no infrared pair or its extrinsics
    // cannot be read. Streaming goes on in either case.
    float baseline_mm = -1;
    if (depth_sensor_model) {
        kv2::stream_profile left, right;
        for (const auto& p : depth_sensor_model->sensor->get_stream_profiles()) {
            if (p.stream_type() != stream_infrared) continue;
            if (p.stream_index() == 2) right = p;
            if (p.stream_index() == 1 && !left) left = p;
        }
        if (left && right) {
            try {
                const kv2_extrinsics x = left.get_extrinsics_to(right);
                // The sign depends on which imager is taken as the origin and only the distance
                // counts: a translation of -0.05 gives 50 mm.
                baseline_mm = std::fabs(x.translation[0] * 1000.f);
            } catch (const std::exception&) {
                error_message = "Extrinsic parameters are not available";
            }
        }
    }

    metrics.reset();
    {
        // Each stream type is listed once, in order of first appearance: depth, infrared, infrared
        // becomes depth, infrared.
        std::vector<kv2_stream> kinds;
        for (const auto& p : pipeline->get_active_profile().get_streams())
            if (std::find(kinds.begin(), kinds.end(), p.stream_type()) == kinds.end()) kinds.push_back(p.stream_type());
        metrics.set_capture_streams(std::move(kinds));
    }
    metrics.set_device_info_text(metrics_recorder::write_csv_header(dev, pipeline->get_active_profile()));

    if (restore && depth_sensor_model) {
        depth_sensor_model->last_good_selection = kept;
        depth_sensor_model->selection = depth_sensor_model->last_good_selection;
    }

    // Remembered for take_back_streams, which attaches the views again without reading the
    // extrinsics a second time.
    baseline_mm_ = baseline_mm;
    attach_stream_views(baseline_mm);
}

// Called for a new configuration and again after a calibration. The pipeline must be streaming,
// and baseline_mm may be -1 for unknown.
void tool_model::attach_stream_views(float baseline_mm) {
    for (auto& sub : device_panel->sensor_models) {
        if (!sub->sensor->is<kv2::depth_sensor>()) continue;
        sub->show_metrics_roi = true;
        sub->metrics_roi_fraction = roi_fraction;
        const auto streams = pipeline->get_active_profile().get_streams();
        // The pipeline opened the streams, not the sensor model, so the model has to be told that
        // it is streaming.
        sub->streaming = true;
        sub->colorizer_block->set_option(static_cast<kv2_option>(32), 0.f);
        sub->colorizer_block->set_option(static_cast<kv2_option>(33), 0.3f);
        sub->colorizer_block->set_option(static_cast<kv2_option>(34), 2.7f);
        for (const auto& profile : streams) {
            viewer.add_stream_view(sub, profile);
            {
                // Held only while the entry of viewer.streams is looked up and filled;
                // add_stream_view has already returned by then.
                std::lock_guard<std::mutex> lock(viewer.streams_mutex);
                auto& view = viewer.streams[profile.unique_id()];
                // The view gets the sensor model's own blocks, so the options set on the colorizer
                // above apply to its picture.
                view.texture->colorizer = sub->colorizer_block;
                view.texture->yuy_decoder = sub->yuy_decoder_block;
                view.texture->m420_decoder = sub->m420_decoder_block;
                view.texture->y411_decoder = sub->y411_decoder_block;
            }
            // What follows sets up the metrics from the depth stream; other streams need no more
            // than their view.
            if (profile.stream_type() != stream_depth) continue;
            int width = 0, height = 0;
            kv2_intrinsics intrinsics{};
            if (auto video = profile.as<kv2::video_stream_profile>()) {
                width = video.width();
                height = video.height();
                intrinsics = video.get_intrinsics();
            }
            const float units = kv2::depth_sensor(*sub->sensor).get_depth_scale();
            metrics.set_stream_parameters(intrinsics, units, baseline_mm);
            // Half the fraction on either side of the centre. With 0.4 and 1280 x 720, h is 0.2: x
            // runs from 384 to 896 and y from 216 to 504.
            const float h = roi_fraction * 0.5f;
            kv2::region_of_interest roi;
            roi.min_x = static_cast<int>(width * (0.5f - h));
            roi.min_y = static_cast<int>(height * (0.5f - h));
            roi.max_x = static_cast<int>(width * (0.5f + h));
            roi.max_y = static_cast<int>(height * (0.5f + h));
            metrics.set_roi(roi, roi_fraction);
            // The sensor's own depth stream is marked: the selection matches
            // its enabled entries against the sensor's profiles by their ids.
            for (const auto& p : sub->profiles)
                if (p.stream_type() == stream_depth) {
                    sub->enabled_streams[p.unique_id()] = true;
                    break;
                }
        }
        // Read back after the loop, which may have set a new region, so that the sensor model
        // holds the same rectangle as the metrics.
        const kv2::region_of_interest r = metrics.roi();
        sub->metrics_roi = {r.min_x, r.min_y, r.max_x, r.max_y};
    }
}

void tool_model::lend_streams() {
    // A second call must not run on: the pipeline is already stopped, and the remembered streams
    // would be at risk.
    if (streams_lent_) return;
    // Read before the stop, while there is still an active profile to ask; take_back_streams
    // restarts with exactly these.
    const auto streams = pipeline->get_active_profile().get_streams();
    drop_queued_frames();
    pipeline->stop();
    lent_streams_ = streams;
    // Set only once the stop has returned. If it throws, the streams do not count as lent and
    // take_back_streams does nothing.
    streams_lent_ = true;
    for (auto& s : device_panel->sensor_models) s->streaming = false;
    // The pipeline's views go with it; the calibration adds its own.
    viewer.drop_inactive_streams();
    viewer.selected_depth_source_uid = -1;
    viewer.selected_texture_source_uid = -1;
}

void tool_model::take_back_streams() {
    // Also the way out when stop() ended the session during a calibration, since it clears the
    // flag.
    if (!streams_lent_) return;
    // The same retries as a configuration change: the sensor may still be
    // closing after the calibration's streams.
    const auto deadline = std::chrono::steady_clock::now() + start_retry_limit;
    for (;;) {
        try {
            restart_with(lent_streams_);
            break;
        } catch (const std::exception&) {
            // Tries about every 100 ms until the deadline, then passes the last error on.
            // streams_lent_ and lent_streams_ are still set at that point, so a later call can try
            // again.
            if (std::chrono::steady_clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // A frameset the reader took before the calibration began is stale.
    drain_pipeline();
    streams_lent_ = false;
    lent_streams_.clear();
    viewer.drop_inactive_streams();
    viewer.selected_depth_source_uid = -1;
    viewer.selected_texture_source_uid = -1;
    attach_stream_views(baseline_mm_);
}

void tool_model::stop(ux_window& window) {
    // The loan is forgotten, so that a calibration ending later does not restart these streams.
    streams_lent_ = false;
    lent_streams_.clear();
    try {
        // The pipeline may not be running; the state below has to be reset all the same.
        pipeline->stop();
    } catch (...) {
    }
    device_busy_reported = false;
    // The next camera starts with its own selection and does not inherit that of this one.
    first_configuration = true;
    window.reset();
}

kv2::device tool_model::get_active_device() const {
    try {
        return pipeline->get_active_profile().get_device();
    } catch (...) {
        // With no active profile the answer is an empty device, which callers have to test for.
        return kv2::device();
    }
}

void tool_model::on_devices_changed(const kv2::device_list& removed, const kv2::device_list&) {
    const kv2::device dev = get_active_device();
    if (!dev) return;
    // Only the loss of the camera in use counts; other devices may come and go. The flag is
    // written under the mutex because this runs on the SDK's thread.
    if (removed.contains(dev)) {
        std::lock_guard<std::mutex> lock(mutex);
        device_lost_ = true;
    }
}

}  // namespace kv2::flatscope

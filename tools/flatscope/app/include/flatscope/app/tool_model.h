#pragma once
// flatscope's model: the pipeline that streams the measured camera, the
// embedded viewer, the device panel of that camera, the metrics model and
// the state of the control panel's widgets.
//
// Threads: the window's loader thread runs start() (and the
// update_configuration() it calls) while the splash keeps the UI from
// drawing; the UI thread runs render() and everything else; the SDK's
// notification thread runs on_devices_changed(), which only records that the
// streaming camera went away. The next render() then stops the pipeline and
// brings the splash back.
#include "flatscope/aim_hints.h"
#include "flatscope/aim_hints_view.h"
#include "flatscope/metrics_model.h"

#include <core/frame_export.h>
#include <kvwrap/kvwrap.h>
#include <os/file_dialog.h>
#include <viewer/core/device_model.h>
#include <viewer/core/subdevice_model.h>
#include <viewer/app/viewer_model.h>
#include <viewer/shell/ux_window.h>
#include <viewer/toasts/process_manager.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kv2::flatscope {

// The metrics recorder's view of the viewer: notifications, the texture
// source of the point cloud and PLY export jobs.
class viewer_recorder_host : public recorder_host {
public:
    explicit viewer_recorder_host(viewer_model& viewer) : viewer_(viewer) {}
    ~viewer_recorder_host() override;
    viewer_recorder_host(const viewer_recorder_host&) = delete;
    viewer_recorder_host& operator=(const viewer_recorder_host&) = delete;
    void post_notification(const kv2::notification_data& notification) override;
    int selected_texture_source_uid() const override;
    void export_point_cloud(const std::string& filename, kv2::frame frameset) override;

private:
    viewer_model& viewer_;
    // Export jobs (each with its progress toast) that may still run.
    std::mutex exports_mutex_;
    std::vector<std::shared_ptr<kv2::process_manager>> exports_;
};

class tool_model {
public:
    // Region choices of the control panel and their fractions.
    static const std::vector<std::string>& roi_choices();
    static float roi_fraction_of(int choice);

    tool_model(kv2::context& ctx, bool debug, metrics_model::options metrics_options = {});
    ~tool_model();
    tool_model(const tool_model&) = delete;
    tool_model& operator=(const tool_model&) = delete;

    std::shared_ptr<metric_plot> register_metric(const std::string& name, float min, float max,
                                                 bool requires_plane_fit, const std::string& units,
                                                 const std::string& description);

    // Loader thread: true when streaming runs and no advanced-mode switch
    // was needed.
    bool start(ux_window& window);
    // Rebuilds the device panel and the stream views for the active profile.
    void update_configuration();
    // Stops streaming and returns the window to its splash.
    void stop(ux_window& window);
    // The device of the pipeline's active profile, or an empty device.
    kv2::device get_active_device() const;
    // SDK notification thread.
    void on_devices_changed(const kv2::device_list& removed, const kv2::device_list& added);

    // One window frame: the control panel, the view area and the frame
    // hand-off (UI thread).
    void render(ux_window& window);
    void show_aim_hints(ux_window& window, const rect& view);

    // The view area of a window of this size.
    rect view_rect(const ux_window& window) const;
    // Passes of render() that handed a frame to the metrics model.
    uint64_t frames_to_metrics() const { return frames_to_metrics_.load(); }
    // Whether the devices-changed handler saw the streaming camera go away
    // and render() has not yet reacted.
    bool device_lost() const { return device_lost_.load(); }
    // Whether a calibration run has the camera's streams.
    bool streams_lent() const { return streams_lent_; }

    kv2::context& context;
    std::shared_ptr<kv2::pipeline> pipeline;
    std::shared_ptr<device_model> device_panel;
    viewer_model viewer;
    std::shared_ptr<subdevice_model> depth_sensor_model;

private:
    viewer_recorder_host host_;

public:
    metrics_model metrics;
    std::string error_message;
    bool first_configuration = true;
    bool device_busy_reported = false;
    float roi_fraction = 0.4f;
    int roi_choice = 2;
    aim_hints hints;
    std::mutex mutex;
    bool ui_ground_truth_on = false;
    int ui_ground_truth_mm = 0;
    bool ui_limit_captures = false;
    int ui_captures_limit = 1;
    // How long the configuration apply keeps retrying a refused start.
    std::chrono::milliseconds start_retry_limit{2000};
    // Whether a dialog program can ask for the recording's path; where none
    // can, the window shows its own path prompt. Default: zenity or kdialog
    // is installed and there is a display.
    std::function<bool()> native_save_dialog = [] {
        const os::dialog_programs programs = os::dialog_programs::from_environment();
        return programs.has_display && (!programs.zenity.empty() || !programs.kdialog.empty());
    };

    // The snapshot button: starts a recording (asking for its path) or
    // stops the running one.
    void toggle_recording();
    // Whether the dialog program asks for a recording's path right now.
    bool save_dialog_open() const;
    bool save_prompt_open() const { return save_prompt_.shown; }
    // What the running recording has written, as the panel shows it.
    std::string recording_progress_text();
    // Where that text stood in the last drawn frame (screen pixels), and
    // the panel's visible right edge then; empty while not recording.
    struct text_rect {
        float left = 0, top = 0, right = 0, bottom = 0, visible_right = 0;
    };
    std::optional<text_rect> recording_line;
    // The Distance and Angle values as the panel shows them: the measured
    // ones while the region holds a plane, "No plane" while the hint asks
    // for a wall; frozen while paused.
    std::string distance_text() const;
    std::string angle_text() const;
    std::string save_prompt_text() const { return save_prompt_.path.data(); }

private:
    struct devices_callback;

    void draw_configuration(ux_window& window);
    void draw_metrics(ux_window& window);
    void apply_stream_selection();
    void restart_with(const std::vector<kv2::stream_profile>& previous);
    void hand_off_frames(const rect& view, ux_window& window);
    void install_devices_callback();
    void draw_save_prompt();
    // Starts the recording once the dialog program answered with a path.
    void poll_save_dialog();
    void start_recording_at(int captures, const std::string& path);
    void drop_queued_frames();
    // The stream views, their colourisers and the metrics' stream and region
    // for the pipeline's active streams.
    void attach_stream_views(float baseline_mm);
    // The device panel's program_streams hooks (UI thread): the pipeline
    // stops for a calibration's own streams and restarts with the streams
    // it had.
    void lend_streams();
    void take_back_streams();
    // Lets go of the frameset the reader took that no window frame has used.
    void drain_pipeline();

    // The pipeline's reader: takes every frameset as it comes and keeps only
    // the newest for the next window frame, so that the camera gets its
    // frames back at its own pace however slowly the window draws.
    void read_pipeline();
    kv2::frame_queue newest_{1};
    std::atomic<bool> reading_{true};
    std::thread reader_;

    std::future<std::optional<std::string>> dialog_answer_;
    int dialog_captures_ = -1;
    std::atomic<bool> device_lost_{false};
    std::atomic<uint64_t> frames_to_metrics_{0};
    std::vector<metric_plot::frame_view> shown_plots_;  // the plots as last drawn
    float last_distance_ = 0;
    float last_angle_ = 0;
    bool no_plane_shown_ = true;  // the last unpaused frame asked for a wall
    float baseline_mm_ = -1;
    // While a calibration has the camera: the pipeline is stopped and these
    // are the streams it gets back.
    bool streams_lent_ = false;
    std::vector<kv2::stream_profile> lent_streams_;

    // The window's own prompt for the recording's path.
    struct save_prompt {
        bool requested = false;  // open it with the next frame
        bool focus = false;      // give the field the keyboard, its text selected
        bool shown = false;
        int captures = -1;
        std::string error;
        std::array<char, 1024> path{};
    } save_prompt_;
};

}  // namespace kv2::flatscope

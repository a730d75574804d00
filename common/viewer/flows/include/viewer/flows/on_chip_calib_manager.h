// The job behind the self-calibration wizard: on-chip and tare calibration,
// the distance to a target, focal-length and UV-mapping calibration. Its
// thread sends every change of the viewer and the sensor models, and every
// walk of their containers, to the UI thread through the invoker; it waits
// only on frame queues it holds.
#pragma once

#include "viewer/blocks/subdevice_ui_selection.h"
#include "viewer/toasts/process_manager.h"

#include <kvwrap/kvwrap.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv2 {

class viewer_state;
class device_model;
class subdevice_model;

// The parameters of a calibration run as the SDK reads them.
struct calibration_parameters {
    int calib_kind = 1;
    int host_assistance = 0;
    int speed = 2;
    int average_step_count = 20;
    bool scan_parameter_zero = true;
    int step_count = 20;
    bool apply_preset = true;
    int accuracy = 2;
    int fl_step_count = 51;
    int fy_scan_range = 40;
    int keep_new_value_after_scan = 1;
    int fl_data_sampling = 1;
    int adjust_both_sides = 0;
    int fl_scan_location = 0;
    int fy_scan_direction = 0;
    int white_wall_mode = 0;
};
// The JSON text of an on-chip (kind 1) or tare (kind 3) run.
std::string calibration_json(const calibration_parameters& p);

// A float setting ("viewer_model.target_width_r" and the like), or the
// fallback when it is absent or holds no number.
float calibration_setting(const std::string& key, float fallback);

// Above this exposure (auto exposure off) the run cannot converge.
constexpr float max_calibration_exposure = 15500.0f;

// The run's parameters are the manager's own members (`calib_kind`, `speed`, ...).
class on_chip_calib_manager : public process_manager, public calibration_parameters {
public:
    using steady_source = std::function<std::chrono::steady_clock::time_point()>;

    on_chip_calib_manager(viewer_state& viewer, std::shared_ptr<subdevice_model> depth_sensor, device_model& model,
                          kv2::device dev, std::shared_ptr<subdevice_model> color_sensor = nullptr,
                          bool uv_full_mapping = false);
    ~on_chip_calib_manager() override;

    void apply_calibration(bool use_new);
    void write_calibration();
    void record_calibration_notice();
    // Keeps the laser and thermal compensation values from before the first
    // run or preview that changes them (UI thread).
    void save_laser_and_thermal();
    void restore_laser_and_thermal();
    // Shows the target rectangle (480, 240)-(800, 480) on both sensor
    // models, or clears it.
    void show_target_rectangles();
    void clear_target_rectangles();

    // Streams (the UI thread's side unless noted).
    void start_streaming(int width, int height, int fps, invoker invoke);     // job thread
    bool try_start_viewer(int width, int height, int fps, invoker invoke);    // job thread
    void stop_viewer(invoker invoke);                                         // job thread
    void start_selected_streams(const std::vector<stream_profile>& depth_profiles,
                                const std::vector<stream_profile>& color_profiles);
    void stop_selected_streams();
    void stop_sensor_streams();
    void start_preview_streams();
    void start_ground_truth_preview();
    void restore_stream_state(invoker invoke);
    // The program's own streams of the device (device_model::program_streams):
    // borrowed before the calibration's streams start, given back once its
    // streams are stopped (UI thread). Nothing happens where there are none.
    void borrow_program_streams();
    void give_back_program_streams();
    bool program_streams_borrowed() const { return program_streams_lent_; }
    void set_laser_power(float value);
    void set_thermal_compensation(float value);

    // Runs (job thread).
    void calibrate(invoker invoke);
    void get_ground_truth(invoker invoke);
    void calibrate_focal_length(invoker invoke);
    void calibrate_uv_map(invoker invoke);
    frame get_depth_frame(invoker invoke, int limit_ms);

    const calibration_parameters& parameters() const { return *this; }

    float ground_truth = 1200.0f;
    float focal_length_imbalance = 0;
    float tilt_angle = 0;
    bool tare_health_supported = false;
    std::shared_ptr<subdevice_model> depth_sensor_model;
    std::shared_ptr<subdevice_model> color_sensor_model;
    bool px_py_only;
    std::string ir_format = "Y8";
    std::string depth_format = "Z16";
    std::string color_format = "RGB8";
    std::string device_name = "Unknown";
    float health = -1.0f;
    float health_1 = -1.0f;
    float health_2 = -1.0f;
    std::array<float, 4> uv_health{{-0.1f, -0.1f, -0.1f, -0.1f}};
    kv2::device dev;
    bool laser_saved = false;
    float saved_laser_power = 0;
    float saved_thermal_compensation = 0;
    bool was_streaming = false;
    bool saved_sync = false;
    bool saved_post_processing = false;
    std::shared_ptr<subdevice_ui_selection> saved_selection;
    bool saved_3d_view = false;
    int uid = 0;
    int uid2 = 0;
    int color_uid = 0;
    std::shared_ptr<subdevice_ui_selection> saved_color_selection;
    viewer_state& viewer;
    std::vector<uint8_t> old_calib;
    std::vector<uint8_t> new_calib;
    device_model& model;
    bool workspace_restored = true;

    // The clock of the host-assisted time limits (tests give their own).
    steady_source steady_now = [] { return std::chrono::steady_clock::now(); };

protected:
    void process_flow(std::function<void()> cleanup, invoker invoke) override;

private:
    // The viewer's frame queue of a stream (made when missing), fetched on
    // the UI thread; the job thread then waits on its own reference.
    frame_queue viewer_queue(int key, invoker invoke);
    // Whether a stream view matching one of `profiles` received a frame in
    // the last 100 ms (UI thread through the invoker).
    bool recent_frame_seen(const std::vector<stream_profile>& profiles, invoker invoke);
    // The infrared preview of the focal-length (pair) and ground-truth pages;
    // `rate` picks the frame rate. Failures are swallowed.
    void start_infrared_preview(bool pair, const std::function<void(subdevice_model&)>& rate);
    // Whether the program's own streams run, so that the sensor models'
    // streaming flags are theirs and not the calibration's to stop.
    bool program_streams_running() const;

    bool program_streams_lent_ = false;
    // The 3D-view flag and the depth selection from before a preview changed
    // them; a run that follows saves these instead, and leaving the preview
    // without a run puts them back.
    std::optional<bool> view_before_preview_;
    std::shared_ptr<subdevice_ui_selection> selection_before_preview_;
};

}  // namespace kv2

#pragma once
// The measuring core of flatscope: framesets handed to it are analysed on a
// thread of its own (plane fit, then the metric callback); the UI thread
// reads the latest result, sets the ground truth and the region, feeds the
// plots' validity windows, and starts and stops recordings.
//
// Lock order: the recorder's mutex, then the model's, then a plot's, then
// one of that plot's ratio windows. The analysis thread takes the model's
// mutex only to copy values in and out, never while it holds a plot's.
#include "core/clock.h"
#include "flatscope/depth_analysis.h"
#include "flatscope/metric_plot.h"
#include "flatscope/metrics_recorder.h"

#include <kvwrap/frame.h>
#include <kvwrap/processing.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kv2::flatscope {

class metrics_context;

class metrics_model {
 public:
  // Asks for the recording's base path; none when the user cancelled.
  using save_dialog = std::function<std::optional<std::string>()>;

  struct options {
    std::chrono::milliseconds idle_poll{10};       // wait between empty polls of the queue
    std::chrono::milliseconds analysis_pause{80};  // pause after every frameset
    const clock_source* clock = &clock_source::steady();  // plots' windows and capture times
    save_dialog choose_path;  // default: the "Save File" dialog
  };

  metrics_model(recorder_host& host, options opts);
  explicit metrics_model(recorder_host& host) : metrics_model(host, options()) {}
  ~metrics_model();
  metrics_model(const metrics_model&) = delete;
  metrics_model& operator=(const metrics_model&) = delete;

  // Set before framesets flow (by main), read by the analysis thread.
  metric_callback on_metrics;
  std::function<void()> on_reset;               // also called by reset()
  std::function<void(float)> on_depth_units;    // the depth unit of each analysed frame

  // Sets on_metrics, on_reset and on_depth_units to drive `context`.
  void use_metrics(std::shared_ptr<metrics_context> context);

  // The UI thread's hand-off (the queue holds one frameset; a newer one
  // replaces a waiting one).
  void enqueue(kv2::frame frames);

  // Drops the waiting frameset, the plane-fit validity and the metric
  // history (every streaming reconfiguration).
  void reset();

  void set_ground_truth(int mm);
  void clear_ground_truth();
  analysis_result get_latest() const;
  void set_stream_parameters(const kv2_intrinsics& intrinsics, float depth_units, float baseline_mm);
  void set_roi(const kv2::region_of_interest& roi, float fraction);
  kv2::region_of_interest roi() const;
  bool plane_fit_valid() const;
  void set_device_info_text(std::string text);
  std::string device_info_text() const;
  report_environment environment() const;

  // The aiming hints' part of a window frame: under the model's mutex, the
  // latest corners decide the plane-fit validity, which feeds the validity
  // window of every enabled plot. Returns the validity.
  bool update_plane_fit_validity();

  // Creates a plot and its report column (before the main loop).
  std::shared_ptr<metric_plot> register_metric(const std::string& name, float min, float max,
                                               bool requires_plane_fit, const std::string& units,
                                               const std::string& description);
  const std::vector<std::shared_ptr<metric_plot>>& plots() const { return plots_; }

  // Starts a recording of `captures` framesets (-1: no limit) once the user
  // picked a path; false when the dialog was cancelled.
  bool start_recording(int captures);
  // The dialog that start_recording asks; callers that must not wait for
  // the user run it on a thread of their own and call start_recording_at.
  const save_dialog& path_dialog() const { return options_.choose_path; }
  // The same with a path chosen elsewhere (the asynchronous dialog, or the
  // window's own prompt where no dialog program is installed). A capture is
  // a frameset whose frames all arrived after this call (by their arrival
  // time, where they carry one) and that holds every stream of
  // set_capture_streams. A run that the capture limit ends writes the
  // report alone; the camera's settings are saved by stop_recording.
  void start_recording_at(int captures, const std::string& base_path);
  // Stops a running recording (the metrics panel's button); the device's
  // settings are saved beside the report.
  void stop_recording(const kv2::device* device);
  // The stream types every capture holds (the streaming profile's); framesets
  // missing one of them are not recorded. Empty: any frameset.
  void set_capture_streams(std::vector<kv2_stream> streams);
  // Whether a frameset may be a capture of the recording started at
  // `since` (system clock, milliseconds) needing `streams`.
  static bool is_capture(const kv2::frameset& frames, const std::vector<kv2_stream>& streams, long long since_ms);

  metrics_recorder& recorder() { return recorder_; }
  // Framesets the analysis thread has finished (analysed and recorded).
  uint64_t framesets_done() const { return framesets_done_.load(std::memory_order_acquire); }
  bool is_recording() const { return recorder_.recording(); }

 private:
  void analysis_loop();
  void analyse(const kv2::frameset& frames, std::vector<single_metric_data>& samples);
  void pause(std::chrono::milliseconds duration);

  options options_;
  kv2::frame_queue frames_{1};
  depth_analyzer analyzer_;

  mutable std::mutex mutex_;  // guards the fields below, up to the plots
  kv2_intrinsics intrinsics_{};
  float depth_units_ = 0;
  float stereo_baseline_mm_ = -1;
  int ground_truth_mm_ = 0;
  bool use_ground_truth_ = false;
  bool plane_fit_valid_ = false;
  kv2::region_of_interest roi_;
  float roi_fraction_ = 0.4f;
  analysis_result latest_;
  int captures_left_ = 0;
  bool limit_captures_ = false;
  long long recording_since_ms_ = 0;
  std::vector<kv2_stream> capture_streams_;
  std::string device_info_text_;

  std::vector<std::shared_ptr<metric_plot>> plots_;
  metrics_recorder recorder_;

  std::atomic<bool> active_{true};
  std::atomic<uint64_t> framesets_done_{0};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace kv2::flatscope

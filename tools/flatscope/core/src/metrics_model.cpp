#include "flatscope/metrics_model.h"

#include "core/os_helpers.h"
#include "core/quad.h"
#include "flatscope/metrics.h"
#include "kvutils/log.h"

#include <algorithm>
#include <utility>

namespace kv2::flatscope {
namespace {

std::optional<std::string> save_file_dialog() {
  const char* path = kv2::file_dialog_open(kv2::file_dialog_save_mode, nullptr, nullptr, nullptr);
  if (!path) return std::nullopt;
  return std::string(path);
}

// The centred region covering `fraction` of the frame's width and height.
kv2::region_of_interest centred_region(float fraction, int width, int height) {
  const float half = fraction * 0.5f;
  return {int((0.5f - half) * float(width)), int((0.5f - half) * float(height)), int((0.5f + half) * float(width)),
          int((0.5f + half) * float(height))};
}

}  // namespace

metrics_model::metrics_model(recorder_host& host, options opts)
    : options_(std::move(opts)), recorder_(host, *options_.clock) {
  if (!options_.choose_path) options_.choose_path = save_file_dialog;
  worker_ = std::thread([this] { analysis_loop(); });
}

metrics_model::~metrics_model() {
  active_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    wake_.notify_all();
  }
  worker_.join();
  reset();
}

void metrics_model::use_metrics(std::shared_ptr<metrics_context> context) {
  on_metrics = make_metric_callback(context);
  on_reset = [context] { context->reset(); };
  on_depth_units = [context](float units) { context->set_depth_unit(units); };
}

void metrics_model::enqueue(kv2::frame frames) { frames_.enqueue(std::move(frames)); }

void metrics_model::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plane_fit_valid_ = false;
  }
  kv2::frame dropped;
  while (frames_.poll_for_frame(&dropped)) dropped = kv2::frame();
  if (on_reset) on_reset();
}

void metrics_model::set_ground_truth(int mm) {
  std::lock_guard<std::mutex> lock(mutex_);
  ground_truth_mm_ = mm;
  use_ground_truth_ = true;
}

void metrics_model::clear_ground_truth() {
  std::lock_guard<std::mutex> lock(mutex_);
  use_ground_truth_ = false;
  ground_truth_mm_ = 0;
}

analysis_result metrics_model::get_latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

void metrics_model::set_stream_parameters(const kv2_intrinsics& intrinsics, float depth_units, float baseline_mm) {
  std::lock_guard<std::mutex> lock(mutex_);
  intrinsics_ = intrinsics;
  depth_units_ = depth_units;
  stereo_baseline_mm_ = baseline_mm;
}

void metrics_model::set_roi(const kv2::region_of_interest& roi, float fraction) {
  std::lock_guard<std::mutex> lock(mutex_);
  roi_ = roi;
  roi_fraction_ = fraction;
}

kv2::region_of_interest metrics_model::roi() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return roi_;
}

bool metrics_model::plane_fit_valid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plane_fit_valid_;
}

void metrics_model::set_device_info_text(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_info_text_ = std::move(text);
}

std::string metrics_model::device_info_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_info_text_;
}

report_environment metrics_model::environment() const {
  std::lock_guard<std::mutex> lock(mutex_);
  report_environment env;
  env.plane_fit_valid = plane_fit_valid_;
  env.distance_mm = latest_.distance_mm;
  env.use_ground_truth = use_ground_truth_;
  env.ground_truth_mm = ground_truth_mm_;
  return env;
}

bool metrics_model::update_plane_fit_validity() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool valid = kv2::is_valid_quad(latest_.corners);
  plane_fit_valid_ = valid;
  for (const auto& plot : plots_)
    if (plot->enabled()) plot->add_validity_sample(valid);
  return valid;
}

std::shared_ptr<metric_plot> metrics_model::register_metric(const std::string& name, float min, float max,
                                                            bool requires_plane_fit, const std::string& units,
                                                            const std::string& description) {
  auto plot = std::make_shared<metric_plot>(name, min, max, units, description, requires_plane_fit, *options_.clock);
  plots_.push_back(plot);
  recorder_.add_column(name, units);
  return plot;
}

bool metrics_model::start_recording(int captures) {
  // The dialog runs without any lock held; the analysis goes on meanwhile.
  const std::optional<std::string> path = options_.choose_path();
  if (!path) return false;
  start_recording_at(captures, *path);
  return true;
}

void metrics_model::start_recording_at(int captures, const std::string& base_path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captures_left_ = captures;
    limit_captures_ = captures >= 0;
    recording_since_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  }
  // A recording starts with fresh frames: the frameset that waited while the
  // path was asked for goes, and one the analysis took before this point is
  // not recorded (the loop checks the recorder when it takes a frameset).
  // Only the UI thread enqueues, so nothing older arrives after the drain;
  // frames that arrived earlier and are still on their way through the
  // viewer are known by their arrival time.
  kv2::frame stale;
  while (frames_.poll_for_frame(&stale)) stale = kv2::frame();
  recorder_.start(*this, base_path);
}

void metrics_model::stop_recording(const kv2::device* device) { recorder_.stop(device); }

void metrics_model::set_capture_streams(std::vector<kv2_stream> streams) {
  std::lock_guard<std::mutex> lock(mutex_);
  capture_streams_ = std::move(streams);
}

bool metrics_model::is_capture(const kv2::frameset& frames, const std::vector<kv2_stream>& streams, long long since_ms) {
  if (!frames) return false;
  std::vector<bool> present(streams.size(), false);
  for (const kv2::frame f : frames) {
    const kv2_stream type = f.get_profile().stream_type();
    for (size_t i = 0; i < streams.size(); ++i)
      if (streams[i] == type) present[i] = true;
    if (f.supports_frame_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL) &&
        f.get_frame_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL) < since_ms)
      return false;
  }
  return std::all_of(present.begin(), present.end(), [](bool p) { return p; });
}

void metrics_model::pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(wake_mutex_);
  wake_.wait_for(lock, duration, [this] { return !active_.load(std::memory_order_acquire); });
}

void metrics_model::analyse(const kv2::frameset& frames, std::vector<single_metric_data>& samples) {
  const auto analyse_frame = [&](const kv2::frame& f) {
    const kv2::stream_profile profile = f.get_profile();
    if (profile.stream_type() != KV2_STREAM_DEPTH || profile.format() != KV2_FORMAT_Z16) return;
    const kv2::video_frame video(f);
    if (!video) return;

    analysis_inputs in;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      in.depth_units = depth_units_;
      in.baseline_mm = stereo_baseline_mm_;
      intrinsics_ = kv2::video_stream_profile(profile).get_intrinsics();
      roi_ = centred_region(roi_fraction_, intrinsics_.width, intrinsics_.height);
      in.intrinsics = intrinsics_;
      in.roi = roi_;
      // A ground truth of 0 means none; use_ground_truth_ is not consulted.
      in.ground_truth_mm = ground_truth_mm_;
      in.plane_fit_valid = plane_fit_valid_;
    }
    // Before the stream parameters arrive, the frame's own unit.
    if (!(in.depth_units > 0)) in.depth_units = kv2::depth_frame(f) ? kv2::depth_frame(f).get_units() : 0.001f;
    in.recording = recorder_.recording();
    if (on_depth_units) on_depth_units(in.depth_units);

    const depth_image image{static_cast<const uint16_t*>(video.get_data()), video.get_width(), video.get_height(),
                            video.get_stride_in_bytes() / 2};
    const analysis_result result = analyzer_.analyze(image, in, samples, on_metrics);
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = result;
  };

  if (frames) {
    for (const kv2::frame f : frames) analyse_frame(f);
  }
}

void metrics_model::analysis_loop() {
  while (active_.load(std::memory_order_acquire)) {
    // Read before the poll: a frameset is recorded only when the recording
    // had started (and dropped what waited) before it was taken.
    const bool recording_when_taken = recorder_.recording();
    kv2::frame taken;
    if (!frames_.poll_for_frame(&taken)) {
      pause(options_.idle_poll);
      continue;
    }
    try {
      // A frame that is not a frameset counts as one without frames.
      const kv2::frameset frames(taken);
      std::vector<single_metric_data> samples;
      analyse(frames, samples);

      if (recording_when_taken && recorder_.recording()) {
        bool record = true, stop = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          record = is_capture(frames, capture_streams_, recording_since_ms_);
          if (record && limit_captures_) {
            if (captures_left_ > 0) --captures_left_;
            else record = false;
            stop = captures_left_ == 0;
          }
        }
        // Outside the model's mutex: the recorder takes its own, then ours.
        if (record) recorder_.record_sample(frames, std::move(samples));
        // The limit ends the run with the report alone, no settings file.
        if (stop) recorder_.stop(nullptr);
      }
    } catch (const std::exception& e) {
      KV_LOG(ERROR) << "metrics: analysis of a frameset failed: " << e.what();
    }
    taken = kv2::frame();
    framesets_done_.fetch_add(1, std::memory_order_acq_rel);
    pause(options_.analysis_pause);
  }
}

}  // namespace kv2::flatscope

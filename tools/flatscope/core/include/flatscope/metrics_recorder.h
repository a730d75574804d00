#pragma once
// Turns a measurement run into files. While a recording runs, every
// analysed frameset is a capture: its depth image as PNG, raw dumps and
// information CSVs of its depth and infrared frames, a PLY point cloud, and
// its metric values. The stop writes the metrics report and, when stopped
// with a device, the device's settings.
//
// Lock order: the recorder's mutex, then the metrics model's.
#include "core/clock.h"
#include "flatscope/metrics_report.h"
#include "flatscope/recorder_host.h"

#include <kvwrap/context.h>
#include <kvwrap/pipeline.h>
#include <kvwrap/processing.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kv2::flatscope {

class metrics_model;

class metrics_recorder {
 public:
  explicit metrics_recorder(recorder_host& host, const clock_source& clock = clock_source::steady());

  // Adds a report column (by register_metric, before the main loop).
  void add_column(const std::string& name, const std::string& units);
  report_columns columns() const;

  // Starts a recording into files named after `base_path` (the path chosen
  // in the save dialog) for `owner`'s analysis.
  void start(metrics_model& owner, const std::string& base_path);
  bool recording() const { return recording_.load(std::memory_order_acquire); }

  // One capture (the analysis thread, for each frameset while recording):
  // the snapshot files, and a report row when there are samples.
  void record_sample(const kv2::frameset& frames, std::vector<single_metric_data> samples);

  // Ends the recording: writes base + "_depth_metrics.csv" and, with a
  // device that has the advanced-mode extension, base +
  // "_configuration.json", then forgets the captures and posts "Finished to
  // record frames and matrics data " (naming any file that could not be
  // written). Returns false, doing nothing, when no recording runs.
  bool stop(const kv2::device* device);

  // What the running (or last) recording has written so far: its captures
  // and the bytes of their files, point clouds counted once their export
  // job wrote them. Any thread; does not wait for a capture being written.
  struct progress {
    uint64_t captures = 0;
    uint64_t bytes = 0;
  };
  progress written() const;
  // "12 captures, 45.3 MB written" (kB below a megabyte).
  static std::string progress_text(const progress& p);

  // The device and streaming-profile block of the report.
  static std::string write_csv_header(const kv2::device& device, const kv2::pipeline_profile& profile);

  // File names of a capture. The stem is the base path without the
  // extension of its last component.
  static std::string stem_of(const std::string& base_path);
  // The SDK's stream name, with the stream index when it is not 0.
  static std::string stream_file_name(kv2_stream stream, int index);

 private:
  void save_snapshot(const kv2::frameset& frames);
  void note_failure(const std::string& path);

  recorder_host& host_;
  const clock_source* clock_;
  report_columns columns_;
  std::vector<capture_record> captures_;
  clock_source::time_point start_time_;
  mutable std::mutex mutex_;
  std::atomic<bool> recording_{false};
  std::string base_path_;
  metrics_model* owner_ = nullptr;
  kv2::colorizer colorizer_;
  std::vector<std::string> failed_files_;
  // Adds the size of a file just written to the progress.
  void count_file(const std::string& path);
  std::atomic<uint64_t> captures_written_{0};
  mutable std::atomic<uint64_t> bytes_written_{0};
  // Point clouds whose export jobs may still run.
  mutable std::mutex exports_mutex_;
  mutable std::vector<std::string> pending_exports_;
};

}  // namespace kv2::flatscope

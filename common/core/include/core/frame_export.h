#pragma once
// Writing frames to files: the raw dump and the frame-information CSV of a
// video frame, and the background job that runs an exporter filter (such as
// the PLY writer) on a frame.
#include "core/notification_data.h"

#include <kvwrap/frame.h>
#include <kvwrap/processing.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv2 {

// The frame's data as the SDK holds it: height x stride bytes, row padding
// included, no header. False, writing nothing, for a frame that is not a
// video frame or a file that cannot be written.
bool save_frame_raw_data(const std::string& filename, const frame& f);

// The information of a video frame ("Frame Info: ", type, format, number,
// timestamp, resolution, bytes per pixel, then the intrinsics when the
// profile is a video profile). False, writing nothing, for a frame that is
// not a video frame or a file that cannot be written.
bool save_frame_info_csv(const std::string& filename, const frame& f);

// The frame head (as above, through the timestamp) and one line "Axes" +
// unit + ", " + x, y, z of a motion frame; false for another frame.
bool save_motion_frame_csv(const std::string& filename, const frame& f);
// The frame head and the pose record, one field a line; false for a frame
// that is not a pose frame.
bool save_pose_frame_csv(const std::string& filename, const frame& f);
// The unit the motion file gives its axes in for a stream type.
const char* motion_unit_text(kv2_stream stream);

// The SDK's text for a distortion model.
const char* distortion_to_string(kv2_distortion model);

using notify_function = std::function<void(const notification_data&)>;

// Background export jobs. Each job runs an exporter filter on one frame on a
// thread of its own and reports its outcome through `notify`; the owner
// waits for its jobs when it is destroyed, so `notify` only has to stay
// valid as long as the jobs object.
class export_jobs {
 public:
  export_jobs() = default;
  ~export_jobs();
  export_jobs(const export_jobs&) = delete;
  export_jobs& operator=(const export_jobs&) = delete;

  // The exporter and the frame reference pass to the job; returns at once.
  // The job reports "Finished saving 3D view  to <file name>" (severity 1)
  // or the exporter's error (severity 3), category 5.
  void start(const std::string& filename, std::unique_ptr<filter> exporter, notify_function notify, frame f);

  // Blocks until every job started so far has ended.
  void wait_all();

  // The process-wide jobs (kv2::export_frame).
  static export_jobs& instance();

 private:
  struct job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<job> jobs_;
};

// Starts an export job on the process-wide jobs.
void export_frame(const std::string& filename, std::unique_ptr<filter> exporter, notify_function notify, frame f);

}  // namespace kv2

#include "core/frame_export.h"

#include "core/error_message.h"
#include "core/string_helpers.h"
#include "kvutils/log.h"
#include "os/atomic_file.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace kv2 {

bool save_frame_raw_data(const std::string& filename, const frame& f) {
  const video_frame video(f);
  if (!video) return false;
  const size_t size = size_t(video.get_height()) * size_t(video.get_stride_in_bytes());
  const std::string_view bytes(static_cast<const char*>(video.get_data()), size);
  std::string error;
  if (os::write_file_atomic(filename, bytes, &error)) return true;
  KV_LOG(WARNING) << "frame export: " << error;
  return false;
}

const char* distortion_to_string(kv2_distortion model) {
  switch (model) {
    case KV2_DISTORTION_NONE: return "None";
    case KV2_DISTORTION_MODIFIED_BROWN_CONRADY: return "Modified Brown Conrady";
    case KV2_DISTORTION_INVERSE_BROWN_CONRADY: return "Inverse Brown Conrady";
    case KV2_DISTORTION_FTHETA: return "Ftheta";
    case KV2_DISTORTION_BROWN_CONRADY: return "Brown Conrady";
    case KV2_DISTORTION_KANNALA_BRANDT4: return "Kannala Brandt4";
    default: return "Unknown";
  }
}

bool save_frame_info_csv(const std::string& filename, const frame& f) {
  const video_frame video(f);
  if (!video) return false;
  const stream_profile profile = video.get_profile();
  std::ostringstream csv;
  csv.imbue(std::locale::classic());
  csv << "Frame Info: \n"
      << "Type," << profile.stream_name() << "\n"
      << "Format," << kv2_format_to_string(profile.format()) << "\n"
      << "Frame Number," << video.get_frame_number() << "\n"
      << "Timestamp (ms)," << std::fixed << std::setprecision(2) << video.get_timestamp() << "\n"
      << "Resolution x," << video.get_width() << "\n"
      << "Resolution y," << video.get_height() << "\n"
      << "Bytes per pixel," << video.get_bits_per_pixel() / 8 << "\n";
  if (const video_stream_profile vp(profile); vp) {
    const kv2_intrinsics in = vp.get_intrinsics();
    csv << std::setprecision(6) << "\n"
        << "Intrinsic:,\n"
        << "Fx," << in.fx << "\n"
        << "Fy," << in.fy << "\n"
        << "PPx," << in.ppx << "\n"
        << "PPy," << in.ppy << "\n"
        << "Distorsion," << distortion_to_string(in.model) << "\n";
  }
  std::string error;
  if (os::write_file_atomic(filename, csv.str(), &error)) return true;
  KV_LOG(WARNING) << "frame export: " << error;
  return false;
}

namespace {

// "Frame Info: ", type, format, number and timestamp: the first five lines of
// every frame-information file.
void write_frame_head(std::ostringstream& csv, const frame& f) {
  const stream_profile profile = f.get_profile();
  csv << "Frame Info: \n"
      << "Type," << profile.stream_name() << "\n"
      << "Format," << kv2_format_to_string(profile.format()) << "\n"
      << "Frame Number," << f.get_frame_number() << "\n"
      << "Timestamp (ms)," << std::fixed << std::setprecision(2) << f.get_timestamp() << "\n";
}

bool write_text(const std::string& filename, const std::string& text) {
  std::string error;
  if (os::write_file_atomic(filename, text, &error)) return true;
  KV_LOG(WARNING) << "frame export: " << error;
  return false;
}

std::string join3(float x, float y, float z) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::fixed << std::setprecision(7) << x << ", " << y << ", " << z;
  return s.str();
}

}  // namespace

const char* motion_unit_text(kv2_stream stream) {
  // The simulated and real inertial units report the gyro in rad/s.
  return stream == KV2_STREAM_GYRO ? "( rad/sec )" : "( m/sec^2 )";
}

bool save_motion_frame_csv(const std::string& filename, const frame& f) {
  const motion_frame motion(f);
  if (!motion) return false;
  std::ostringstream csv;
  csv.imbue(std::locale::classic());
  write_frame_head(csv, f);
  const kv2_vector v = motion.get_motion_data();
  csv << "Axes" << motion_unit_text(f.get_profile().stream_type()) << ", " << join3(v.x, v.y, v.z) << "\n";
  return write_text(filename, csv.str());
}

bool save_pose_frame_csv(const std::string& filename, const frame& f) {
  const pose_frame pose(f);
  if (!pose) return false;
  std::ostringstream csv;
  csv.imbue(std::locale::classic());
  write_frame_head(csv, f);
  const kv2_pose p = pose.get_pose_data();
  const auto vec = [](const kv2_vector& v) { return join3(v.x, v.y, v.z); };
  std::ostringstream q;
  q.imbue(std::locale::classic());
  q << std::fixed << std::setprecision(7) << p.rotation.x << ", " << p.rotation.y << ", " << p.rotation.z << ", "
    << p.rotation.w;
  csv << "Acceleration( meters/sec^2 ), " << vec(p.acceleration) << "\n"
      << "Angular_acceleration( radians/sec^2 ), " << vec(p.angular_acceleration) << "\n"
      << "Angular_velocity( radians/sec ), " << vec(p.angular_velocity) << "\n"
      << "Mapper_confidence( 0x0 - Failed 0x1 - Low 0x2 - Medium 0x3 - High ), " << p.mapper_confidence << "\n"
      << "Rotation( quaternion rotation (relative to initial position) ), " << q.str() << "\n"
      << "Tracker_confidence( 0x0 - Failed 0x1 - Low 0x2 - Medium 0x3 - High ), " << p.tracker_confidence << "\n"
      << "Translation( meters ), " << vec(p.translation) << "\n"
      << "Velocity( meters/sec ), " << vec(p.velocity) << "\n";
  return write_text(filename, csv.str());
}

export_jobs::~export_jobs() { wait_all(); }

export_jobs& export_jobs::instance() {
  static export_jobs jobs;
  return jobs;
}

void export_jobs::start(const std::string& filename, std::unique_ptr<filter> exporter, notify_function notify,
                        frame f) {
  std::shared_ptr<filter> owned(std::move(exporter));
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([filename, owned, notify = std::move(notify), f = std::move(f), done]() mutable {
    std::string failure;
    try {
      owned->process(f);  // writes the file; the result is dropped
    } catch (const kv2::error& e) {
      failure = format_error_message(e);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "Unknown error during Export process!";
    }
    f = frame();
    owned.reset();
    if (!failure.empty()) KV_LOG(WARNING) << "export of " << filename << " failed: " << failure;
    if (notify) {
      if (failure.empty()) {
        notify(notification_data("Finished saving 3D view  to " + get_file_name(filename), 1, 5));
      } else {
        notify(notification_data(failure, 3, 5));
      }
    }
    done->store(true, std::memory_order_release);
  });
  std::lock_guard<std::mutex> lock(mutex_);
  // Join the jobs that have ended, so the list holds only running ones.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load(std::memory_order_acquire)) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  jobs_.push_back({std::move(thread), std::move(done)});
}

void export_jobs::wait_all() {
  std::vector<job> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running.swap(jobs_);
  }
  for (auto& j : running) j.thread.join();
}

void export_frame(const std::string& filename, std::unique_ptr<filter> exporter, notify_function notify, frame f) {
  export_jobs::instance().start(filename, std::move(exporter), std::move(notify), std::move(f));
}

}  // namespace kv2

#include "flatscope/metrics_recorder.h"

#include "core/frame_export.h"
#include "flatscope/metrics_model.h"
#include "kvutils/log.h"
#include "os/atomic_file.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <system_error>
#include <sstream>

namespace kv2::flatscope {
namespace {

constexpr int notification_category = 4;  // the SDK's "unknown error" category, as the viewer files these

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// Writes an 8-bit image with the frame's own row stride.
bool write_png(const std::string& path, const kv2::video_frame& image) {
  std::string png;
  const int ok = stbi_write_png_to_func(append_bytes, &png, image.get_width(), image.get_height(),
                                        image.get_bytes_per_pixel(), image.get_data(), image.get_stride_in_bytes());
  std::string error;
  if (ok && os::write_file_atomic(path, png, &error)) return true;
  KV_LOG(WARNING) << "metrics recorder: cannot write " << path << (error.empty() ? "" : ": " + error);
  return false;
}

std::string device_info(const kv2::device& device, kv2_camera_info info) {
  return device.supports(info) ? device.get_info(info) : "";
}

}  // namespace

metrics_recorder::metrics_recorder(recorder_host& host, const clock_source& clock)
    : host_(host), clock_(&clock), start_time_(clock.now()) {}

void metrics_recorder::add_column(const std::string& name, const std::string& units) {
  std::lock_guard<std::mutex> lock(mutex_);
  columns_.emplace_back(name, units);
}

report_columns metrics_recorder::columns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return columns_;
}

void metrics_recorder::start(metrics_model& owner, const std::string& base_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = &owner;
  base_path_ = base_path;
  captures_.clear();
  failed_files_.clear();
  captures_written_ = 0;
  bytes_written_ = 0;
  {
    std::lock_guard<std::mutex> exports(exports_mutex_);
    pending_exports_.clear();
  }
  recording_.store(true, std::memory_order_release);
}

void metrics_recorder::count_file(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) bytes_written_ += size;
}

metrics_recorder::progress metrics_recorder::written() const {
  {
    std::lock_guard<std::mutex> lock(exports_mutex_);
    auto done = std::remove_if(pending_exports_.begin(), pending_exports_.end(), [this](const std::string& path) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (ec) return false;
      bytes_written_ += size;
      return true;
    });
    pending_exports_.erase(done, pending_exports_.end());
  }
  return {captures_written_.load(), bytes_written_.load()};
}

std::string metrics_recorder::progress_text(const progress& p) {
  char size[32];
  if (p.bytes < 1000000)
    std::snprintf(size, sizeof size, "%.1f kB", static_cast<double>(p.bytes) / 1e3);
  else
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(p.bytes) / 1e6);
  return std::to_string(p.captures) + (p.captures == 1 ? " capture, " : " captures, ") + size + " written";
}

std::string metrics_recorder::stem_of(const std::string& base_path) {
  const size_t dot = base_path.find_last_of('.');
  const size_t separator = base_path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return base_path;
  return base_path.substr(0, dot);
}

std::string metrics_recorder::stream_file_name(kv2_stream stream, int index) {
  std::string name = kv2_stream_to_string(stream);
  if (index != 0) name += "_" + std::to_string(index);
  return name;
}

void metrics_recorder::note_failure(const std::string& path) { failed_files_.push_back(path); }

void metrics_recorder::record_sample(const kv2::frameset& frames, std::vector<single_metric_data> samples) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!recording_.load(std::memory_order_acquire) || !frames) return;
  save_snapshot(frames);
  ++captures_written_;
  if (samples.empty()) return;
  const double ms = std::chrono::duration<double, std::milli>(clock_->now() - start_time_).count();
  captures_.push_back({std::move(samples), ms, frames.get_frame_number()});
}

void metrics_recorder::save_snapshot(const kv2::frameset& frames) {
  const std::string stem = stem_of(base_path_);
  const std::string number = std::to_string(frames.get_frame_number());
  const auto file = [&](const kv2::stream_profile& p, const char* suffix) {
    return stem + "_" + stream_file_name(p.stream_type(), p.stream_index()) + "_" + number + suffix;
  };
  for (const kv2::frame f : frames) {
    try {
      const kv2::video_frame video(f);
      if (!video) continue;
      const kv2::stream_profile profile = f.get_profile();
      if (f.is<kv2::depth_frame>()) {
        const kv2::video_frame coloured = colorizer_.process(f);
        const std::string png = file(coloured.get_profile(), ".png");
        if (!coloured || !write_png(png, coloured)) note_failure(png);
        else count_file(png);
      }
      if (profile.stream_type() == KV2_STREAM_DEPTH || profile.stream_type() == KV2_STREAM_INFRARED) {
        const std::string raw = file(profile, ".raw");
        if (!kv2::save_frame_raw_data(raw, f)) {
          note_failure(raw);
          host_.post_notification({"Failed to save frame raw data  " + raw, 1, notification_category});
        } else {
          count_file(raw);
        }
        const std::string metadata = file(profile, "_metadata.csv");
        if (!kv2::save_frame_info_csv(metadata, f)) {
          note_failure(metadata);
          host_.post_notification({"Failed to save frame metadata file " + metadata, 1, notification_category});
        } else {
          count_file(metadata);
        }
      }
    } catch (const std::exception& e) {
      KV_LOG(WARNING) << "metrics recorder: snapshot of frame " << number << " failed: " << e.what();
      note_failure(stem + "_" + number + " (" + e.what() + ")");
    }
  }

  const int texture_uid = host_.selected_texture_source_uid();
  if (texture_uid < 0) return;
  for (const kv2::frame f : frames)
    if (f.get_profile().unique_id() == texture_uid) {
      const std::string ply = stem + "_" + number + "_3d_mesh.ply";
      {
        std::lock_guard<std::mutex> exports(exports_mutex_);
        pending_exports_.push_back(ply);
      }
      host_.export_point_cloud(ply, frames);
      return;
    }
}

bool metrics_recorder::stop(const kv2::device* device) {
  std::vector<kv2::notification_data> posts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_.load(std::memory_order_acquire)) return false;
    recording_.store(false, std::memory_order_release);

    report_environment environment;
    std::string device_block;
    if (owner_) {
      environment = owner_->environment();  // takes the model's mutex inside ours
      device_block = owner_->device_info_text();
    }
    const std::string report = base_path_ + "_depth_metrics.csv";
    std::string error;
    if (!os::write_file_atomic(report, metrics_report_text(device_block, environment, columns_, captures_), &error)) {
      KV_LOG(WARNING) << "metrics recorder: " << error;
      failed_files_.insert(failed_files_.begin(), report);  // the report leads the list
    }

    if (device && *device) {
      try {
        kv2_error* e = nullptr;
        const bool advanced = kv2_is_device_extendable_to(device->get().get(), KV2_EXTENSION_ADVANCED_MODE, &e) != 0;
        kv2::error::handle(e);
        if (advanced) {
          e = nullptr;
          std::shared_ptr<const kv2_raw_data_buffer> buffer(kv2_serialize_json(device->get().get(), &e),
                                                            kv2_delete_raw_data);
          kv2::error::handle(e);
          e = nullptr;
          const int size = kv2_get_raw_data_size(buffer.get(), &e);
          kv2::error::handle(e);
          e = nullptr;
          const unsigned char* data = kv2_get_raw_data(buffer.get(), &e);
          kv2::error::handle(e);
          const std::string path = base_path_ + "_configuration.json";
          if (!os::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(data), size_t(size)), &error))
            throw std::runtime_error(error);
        }
      } catch (const std::exception& e) {
        KV_LOG(WARNING) << "metrics recorder: configuration not saved: " << e.what();
        posts.push_back({"Metrics Recording: JSON Serializaion has failed", 2, notification_category});
      }
    }
    captures_.clear();

    std::string message = "Finished to record frames and matrics data ";
    int severity = 1;
    if (!failed_files_.empty()) {
      severity = 2;
      message += "\nCould not write " + std::to_string(failed_files_.size()) + " file(s):";
      constexpr size_t listed = 5;
      for (size_t i = 0; i < failed_files_.size() && i < listed; ++i) message += "\n" + failed_files_[i];
      if (failed_files_.size() > listed) message += "\n...";
    }
    failed_files_.clear();
    posts.push_back({message, severity, notification_category});
  }
  for (const auto& n : posts) host_.post_notification(n);
  return true;
}

std::string metrics_recorder::write_csv_header(const kv2::device& device, const kv2::pipeline_profile& profile) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "Device Info:"
       << "\nType:," << device_info(device, KV2_CAMERA_INFO_NAME) << "\nHW Id:,"
       << device_info(device, KV2_CAMERA_INFO_PRODUCT_ID) << "\nSerial Num:,"
       << device_info(device, KV2_CAMERA_INFO_SERIAL_NUMBER) << "\nFirmware Ver:,"
       << device_info(device, KV2_CAMERA_INFO_FIRMWARE_VERSION);
  text << "\n\nStreaming profile:\nStream,Format,Resolution,FPS\n";
  for (const kv2::stream_profile& p : profile.get_streams()) {
    const kv2::video_stream_profile video(p);
    text << p.stream_name() << "," << kv2_format_to_string(p.format()) << "," << (video ? video.width() : 0) << "x"
         << (video ? video.height() : 0) << "," << p.fps() << "\n";
  }
  return text.str();
}

}  // namespace kv2::flatscope

#pragma once
// Test support: a session on the simulated camera and a recorder host that
// keeps what the recorder hands it.
#include "flatscope/metrics.h"
#include "flatscope/metrics_model.h"

#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>

#include "core/frame_export.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace flatscope_test {

class fake_host : public kv2::flatscope::recorder_host {
 public:
  void post_notification(const kv2::notification_data& n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.push_back(n);
  }
  int selected_texture_source_uid() const override { return texture_uid; }
  void export_point_cloud(const std::string& filename, kv2::frame frames) override {
    exports.start(filename, std::make_unique<kv2::save_to_ply>(filename), nullptr, std::move(frames));
  }
  // Returns a copy made under the lock, so a test can inspect it while further notifications
  // arrive.
  std::vector<kv2::notification_data> notifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_;
  }

  // Read without the mutex, so set it before other threads use the host.
  int texture_uid = -1;
  kv2::export_jobs exports;

 private:
  mutable std::mutex mutex_;
  std::vector<kv2::notification_data> notifications_;
};

// The simulated camera looking at a wall; depth and the first infrared stream.
class sim_session {
 public:
  explicit sim_session(const std::string& scene_json, bool advanced_mode = false) {
    // scene_json is pasted in unquoted and must itself be a complete JSON value.
    const std::string description = "{\"seed\": 7, \"scene\": " + scene_json +
                                    ", \"devices\": [{\"serial\": \"FS0001\", \"advanced_mode\": " +
                                    (advanced_mode ? "true" : "false") + "}]}";
    kv2_error* e = nullptr;
    // The simulation has to be in place before pipe.start() below looks for a device.
    kv2_test_reset_simulation(description.c_str(), &e);
    kv2::error::handle(e);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1);
    profile = pipe.start(cfg);
    device = profile.get_device();
    const kv2::depth_stereo_sensor depth = device.first<kv2::depth_stereo_sensor>();
    depth_units = depth.get_depth_scale();
    baseline_mm = depth.get_stereo_baseline();
    // Takes the first frameset to read the intrinsics from its depth profile, so next() begins
    // with a later one.
    const kv2::frameset first = pipe.wait_for_frames();
    intrinsics = kv2::video_stream_profile(first.get_depth_frame().get_profile()).get_intrinsics();
  }
  ~sim_session() { pipe.stop(); }

  kv2::frameset next() { return pipe.wait_for_frames(); }

  kv2::pipeline pipe;
  kv2::pipeline_profile profile;
  kv2::device device;
  float depth_units = 0, baseline_mm = 0;
  kv2_intrinsics intrinsics{};
};

// Waits until `done` holds, for at most `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition is tested before the deadline, so it runs at least once and may still succeed
    // after a late wake-up.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace flatscope_test

// The simulated depth camera as a source of infrared pairs: a scene of
// textured boxes at several depths in front of a wall, shifted sideways
// between frames as if the camera were moved.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/core.hpp>

#include "camfw/registry.h"
#include "targetcam/simulated_target_camera.h"

namespace FieldtuneAPI::testing {

class SimulatedStereo {
 public:
  static constexpr int kWidth = 640, kHeight = 360;

  // A camera whose right imager is turned by `errorDeg` (x, y, z) against
  // the calibration its tables hold.
  explicit SimulatedStereo(const double errorDeg[3]) {
    // The noise follows the scene, not the frame number: each position
    // gives the same images whichever frame the pipeline hands over, so the
    // result does not depend on the timing of the streams.
    const std::string description = targetcam::BoxSceneJson("", {errorDeg[0], errorDeg[1], errorDeg[2]});
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(description.c_str(), &e);
    if (e) ADD_FAILURE() << kv2_get_error_message(e);
    device = context.query_devices()[0];
    firmware = camfw::FindFirmware(device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
    kv2::config config;
    config.enable_stream(KV2_STREAM_INFRARED, 1, kWidth, kHeight, KV2_FORMAT_Y8, 30);
    config.enable_stream(KV2_STREAM_INFRARED, 2, kWidth, kHeight, KV2_FORMAT_Y8, 30);
    pipeline.start(config);
  }
  ~SimulatedStereo() { pipeline.stop(); }

  // The pair seen after the scene moved to the k-th position.
  void Capture(int k, cv::Mat& left, cv::Mat& right) {
    // Small moves about the start, so the arrangement stays in view.
    const std::string shift = "{\"shift_mm\": [" + std::to_string(37 * (k % 5 - 2)) + ", " +
                              std::to_string(29 * (k % 3 - 1)) + "]}";
    kv2_error* e = nullptr;
    kv2_test_set_scene(nullptr, shift.c_str(), &e);
    if (e) ADD_FAILURE() << kv2_get_error_message(e);
    // Queued frames show the old scene, and so may the one being rendered:
    // the second frame after the queue is drained began after the change.
    kv2::frameset set;
    while (pipeline.poll_for_frames(&set)) {
    }
    pipeline.wait_for_frames();
    set = pipeline.wait_for_frames();
    left = Copy(set.get_infrared_frame(1));
    right = Copy(set.get_infrared_frame(2));
  }

  kv2::context context;
  kv2::device device;
  std::shared_ptr<camfw::Firmware> firmware;

 private:
  static cv::Mat Copy(const kv2::video_frame& f) {
    return cv::Mat(kHeight, kWidth, CV_8U, const_cast<void*>(f.get_data())).clone();
  }
  kv2::pipeline pipeline{context};
};

}  // namespace FieldtuneAPI::testing

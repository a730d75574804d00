// The simulated depth camera with the printed bar target held up in front
// of it. A test scripts the target's pose; each capture returns the four
// streams the camera delivers for that pose, and TrueCorners says where the
// target's bar corners land in a view, from this fixture's own geometry.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <camfw/firmware.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/core.hpp>

namespace targetcam {

struct TargetPose {
  double distance = 500;                 // mm, pattern centre along the depth camera's axis
  std::array<double, 2> offset{0, 0};    // mm across it (x right, y down)
  double tilt = 0, pan = 0, turn = 0;    // degrees; turn -90 gives horizontal bars
};

struct CameraSetup {
  int width = 1280, height = 720;
  int bars = 6;
  double blur = 0.8;                             // lens blur, pixels
  std::array<double, 3> rightError{0, 0, 0};     // degrees about x, y, z; y is a depth scale error
  std::array<double, 3> colourError{0, 0, 0};    // degrees
};

struct Capture {
  cv::Mat left, right;   // CV_8U
  cv::Mat depth;         // CV_16U, millimetres
  cv::Mat colour;        // CV_8UC2, YUYV
};

enum class View { kLeft, kColour };

// The scene change that holds the target up at `pose` (kv2_test_set_scene).
std::string TargetSceneJson(const TargetPose& pose, const CameraSetup& setup);

// A whole simulation (kv2_test_reset_simulation) for the targetless
// calibration: textured boxes at several depths before a wall, near and far
// alternating over the view like a 3 x 3 checkerboard, noise that follows
// the scene, and one camera (of the default serial when `serial` is empty)
// whose right imager is turned by `rightErrorDeg` (x, y, z) against its tables.
std::string BoxSceneJson(const std::string& serial, const std::array<double, 3>& rightErrorDeg);

// How the simulation turns an imager by an error of `deg` (x, y, z):
// Rz Ry Rx, the angles in degrees.
cv::Matx33d ImagerTurn(const std::array<double, 3>& deg);

class SimulatedTargetCamera {
 public:
  explicit SimulatedTargetCamera(const CameraSetup& setup);
  ~SimulatedTargetCamera();

  // The streams once the camera sees the target at `pose`.
  Capture Show(const TargetPose& pose);
  // The 4N bar corners in the detector's order: the first row (the bar ends
  // nearest pattern v = 0, two per bar from u = 0), then the second row.
  std::vector<cv::Point2f> TrueCorners(const TargetPose& pose, View view) const;

  const CameraSetup& setup() const { return setup_; }
  kv2::device& device() { return device_; }
  camfw::Firmware& firmware() { return *firmware_; }

 private:
  CameraSetup setup_;
  kv2::context context_;
  kv2::device device_;
  std::shared_ptr<camfw::Firmware> firmware_;
  std::unique_ptr<kv2::pipeline> pipeline_;
  kv2_intrinsics left_{}, colour_{};
  kv2_extrinsics leftToColour_{};
  Capture Collect(const std::function<bool(int, const cv::Mat&)>& accept);
  Capture last_;  // the images of the scene in force
};

}  // namespace targetcam

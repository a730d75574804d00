// Optical model of a simulated stereo depth camera: what its factory
// calibration measured. The firmware's flash tables are built from it.
#pragma once

#include <array>
#include <optional>

namespace camfw {

struct PinholeCamera {
  int width = 0;
  int height = 0;
  double fx = 0, fy = 0, ppx = 0, ppy = 0;
  std::array<double, 5> distortion{};  // k1, k2, p1, p2, k3
};

struct StereoCameraModel {
  static constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

  // Left and right infrared imagers at the calibration resolution.
  PinholeCamera left{1280, 800, 640.0, 640.0, 640.0, 400.0, {}};
  PinholeCamera right{1280, 800, 640.0, 640.0, 640.0, 400.0, {}};
  // Left to right: p_right = rotation * p_left + translation; rotation
  // row-major, translation in millimetres.
  std::array<double, 9> rotation = kIdentity;
  std::array<double, 3> translation{-50.0, 0.0, 0.0};
  // Colour imager and its left-to-colour extrinsics, the same way round.
  PinholeCamera colour{1920, 1080, 1380.0, 1380.0, 960.0, 540.0, {}};
  std::array<double, 9> colourRotation = kIdentity;
  std::array<double, 3> colourTranslation{-15.0, 0.0, 0.0};
  // Rectified fx, fy, ppx, ppy of each resolution index (the calibration
  // tables' order) as the camera's own rectified streams are made; unset:
  // those the factory rectification derives.
  std::optional<std::array<std::array<double, 4>, 12>> streamIntrinsics;
};

}  // namespace camfw

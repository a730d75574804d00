// Result caches of the exported class: each computation runs once per
// calibration object.
#pragma once

#include <opencv2/core.hpp>

#include "fieldtune/ZQFieldtune.h"

namespace FieldtuneAPI {

struct ZQFieldtune::RectResultCache {
  bool valid = false;
  cv::Mat R, T;  // stereo rotation and translation, double
};

struct ZQFieldtune::RectCache {
  bool valid = false;
  cv::Mat K, Rl, Rr;  // rectified camera matrix at the working size; rotations as the tables read them
  float rectified[4] = {};
  float left[9] = {};
  float right[9] = {};
};

struct ZQFieldtune::ScaleCache {
  bool valid = false;
  cv::Mat R, T;
};

struct ZQFieldtune::RgbCache {
  bool valid = false;
  cv::Mat Rc, tc;
};

}  // namespace FieldtuneAPI

#pragma once
// The plane fitted to a depth frame's region of interest and what the
// measuring core derives from it.
#include "core/region_of_interest.h"
#include "kvutils/number.h"

#include <array>
#include <string>

namespace kv2 {

// a·x + b·y + c·z + d = 0 with (a, b, c) the unit normal and d in metres;
// all zero when no plane was found.
struct plane {
  float a = 0, b = 0, c = 0, d = 0;

  bool empty() const { return a == 0 && b == 0 && c == 0 && d == 0; }
  bool operator==(const plane& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
};

namespace flatscope {

// One analysed depth frame. Without a plane every field after `roi` is zero.
struct analysis_result {
  int width = 0, height = 0;
  region_of_interest roi;
  float distance_mm = 0;  // camera to plane
  float angle_deg = 0;    // optical axis to plane normal
  float tilt_x = 0, tilt_y = 0;
  kv2::plane plane;
  // The region's corners on the plane, metres: (min_x, min_y), (max_x,
  // min_y), (max_x, max_y), (min_x, max_y).
  std::array<kvutils::number::float3, 4> corners{};
};

// One recorded metric value.
struct single_metric_data {
  float value = 0;
  std::string name;
};

}  // namespace flatscope
}  // namespace kv2

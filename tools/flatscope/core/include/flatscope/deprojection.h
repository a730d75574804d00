#pragma once
// Pixel plus depth to a 3-D point in the camera's frame. The pinhole case
// (no distortion, or a Brown-Conrady model with zero coefficients) is done
// inline because the analysis deprojects every region pixel; other models
// go through the SDK.
#include "kvutils/number.h"

#include <korvane2/kv2.h>

#include <vector>

namespace kv2::flatscope {

class deprojector {
 public:
  explicit deprojector(const kv2_intrinsics& intrinsics);

  kvutils::number::float3 operator()(float x, float y, float depth) const {
    if (pinhole_) return {depth * ((x - in_.ppx) / in_.fx), depth * ((y - in_.ppy) / in_.fy), depth};
    return through_sdk(x, y, depth);
  }

  bool pinhole() const { return pinhole_; }
  const kv2_intrinsics& intrinsics() const { return in_; }

 private:
  kvutils::number::float3 through_sdk(float x, float y, float depth) const;

  kv2_intrinsics in_;
  bool pinhole_;
};

// Deprojection of the pixels of one region, with the per-column and per-row
// ray terms computed once (the same float operations, so the same points as
// deprojector). Other coordinates take the plain path.
class region_deprojector {
 public:
  region_deprojector(const deprojector& deproject, int min_x, int min_y, int max_x, int max_y);

  kvutils::number::float3 operator()(float x, float y, float depth) const {
    if (table_) {
      const int ix = int(x), iy = int(y);
      if (float(ix) == x && float(iy) == y && ix >= min_x_ && ix < max_x_ && iy >= min_y_ && iy < max_y_)
        return {depth * column_[size_t(ix - min_x_)], depth * row_[size_t(iy - min_y_)], depth};
    }
    return deproject_(x, y, depth);
  }

  // The ray terms, when the pinhole tables are in use: a region pixel (x, y)
  // at depth z is (z x column_terms()[x - min_x], z x row_term(y), z).
  bool tabled() const { return table_; }
  const float* column_terms() const { return column_.data(); }
  float row_term(int y) const { return row_[size_t(y - min_y_)]; }

 private:
  const deprojector& deproject_;
  bool table_;
  int min_x_, min_y_, max_x_, max_y_;
  std::vector<float> column_, row_;
};

}  // namespace kv2::flatscope

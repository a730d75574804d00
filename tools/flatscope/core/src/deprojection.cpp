/*
 * Classifies a camera's intrinsics once and, for pinhole cameras, precomputes per-column and
 * per-row factors, so that a region's pixels become 3-D points by multiplying with depth; other
 * models go through the SDK call.
 */
#include "flatscope/deprojection.h"

namespace kv2::flatscope {
namespace {

bool zero_coefficients(const kv2_intrinsics& in) {
  for (float c : in.coeffs)
    if (c != 0) return false;
  return true;
}

}  // namespace

// Brown-Conrady models with all-zero coefficients bend nothing, so they count as pinhole too.
deprojector::deprojector(const kv2_intrinsics& intrinsics)
    : in_(intrinsics),
      pinhole_(intrinsics.model == KV2_DISTORTION_NONE ||
               ((intrinsics.model == KV2_DISTORTION_BROWN_CONRADY ||
                 intrinsics.model == KV2_DISTORTION_INVERSE_BROWN_CONRADY) &&
                zero_coefficients(intrinsics))) {}

kvutils::number::float3 deprojector::through_sdk(float x, float y, float depth) const {
  float point[3];
  const float pixel[2] = {x, y};
  kv2_deproject_pixel_to_point(point, &in_, pixel, depth);
  return {point[0], point[1], point[2]};
}

region_deprojector::region_deprojector(const deprojector& deproject, int min_x, int min_y, int max_x, int max_y)
    : deproject_(deproject),
      table_(deproject.pinhole() && min_x < max_x && min_y < max_y),
      min_x_(min_x),
      min_y_(min_y),
      max_x_(max_x),
      max_y_(max_y) {
  if (!table_) return;
  const kv2_intrinsics& in = deproject.intrinsics();
  column_.resize(size_t(max_x - min_x));
  row_.resize(size_t(max_y - min_y));
  // The upper bounds are exclusive: 100 to 103 gives three entries. With ppx 320 and fx 500,
  // column 420 stores 0.2, so a depth of 2 m gives X = 0.4 m.
  for (int x = min_x; x < max_x; ++x) column_[size_t(x - min_x)] = (float(x) - in.ppx) / in.fx;
  for (int y = min_y; y < max_y; ++y) row_[size_t(y - min_y)] = (float(y) - in.ppy) / in.fy;
}

}  // namespace kv2::flatscope

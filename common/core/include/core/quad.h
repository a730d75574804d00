#pragma once
// The test that four points, the corners of a region projected onto a
// plane, form a usable quadrilateral.
#include "kvutils/number.h"

#include <array>

namespace kv2 {

// No edge between consecutive corners (the last back to the first) is
// shorter than 1 mm, and every pair of consecutive corners, seen from the
// origin, spans a positive angle. A corner at the origin (a ray that missed
// the plane) makes the quadrilateral invalid.
bool is_valid_quad(const std::array<kvutils::number::float3, 4>& corners);

}  // namespace kv2

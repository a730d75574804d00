#pragma once
// Least-squares plane through 3-D points, and where a pixel's ray meets it.
#include "flatscope/analysis_result.h"
#include "flatscope/deprojection.h"

#include <vector>

namespace kv2::flatscope {

// The plane through the points' centroid whose normal is the direction of
// least spread. Throws std::runtime_error("Not enough points to calculate
// plane") for fewer than 3 points; returns the all-zero plane for a
// degenerate set (all points on one line or one point). The component of the
// normal that the fit pins to 1 keeps its positive sign, so a wall in front
// of the camera has c > 0 and d < 0.
kv2::plane fit_plane(const std::vector<kvutils::number::float3>& points);

// The point where the ray of pixel (x, y) crosses the plane between the
// depths `near_depth` and `far_depth` (metres): bisection down to a
// millimetre, then a secant step onto the plane; (0, 0, 0) when the ray does
// not cross it in that range.
kvutils::number::float3 intersect_pixel_with_plane(const kv2::plane& plane, const deprojector& deproject, float x,
                                                   float y, float near_depth, float far_depth);
kvutils::number::float3 intersect_pixel_with_plane(const kv2::plane& plane, const kv2_intrinsics& intrinsics, float x,
                                                   float y, float near_depth, float far_depth);

}  // namespace kv2::flatscope

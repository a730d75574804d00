#include "flatscope/plane_fit.h"

#include <cmath>
#include <stdexcept>

namespace kv2::flatscope {

using kvutils::number::float3;

kv2::plane fit_plane(const std::vector<float3>& points) {
  const size_t n = points.size();
  if (n < 3) throw std::runtime_error("Not enough points to calculate plane");

  // The centroid is summed in double: a single-precision running sum of a
  // large region loses the low bits of every depth once it grows.
  double sx = 0, sy = 0, sz = 0;
  for (const float3& p : points) {
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const float cx = float(sx / double(n)), cy = float(sy / double(n)), cz = float(sz / double(n));

  double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
  for (const float3& p : points) {
    const float dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
    xx += double(dx * dx);
    xy += double(dx * dy);
    xz += double(dx * dz);
    yy += double(dy * dy);
    yz += double(dy * dz);
    zz += double(dz * dz);
  }

  const double det_x = yy * zz - yz * yz;
  const double det_y = xx * zz - xz * xz;
  const double det_z = xx * yy - xy * xy;
  double det_max = det_x;
  if (det_y > det_max) det_max = det_y;
  if (det_z > det_max) det_max = det_z;
  if (det_max <= 0) return {};

  float3 dir;
  if (det_max == det_x) {
    dir = {1.f, float((xz * yz - xy * zz) / det_x), float((xy * yz - xz * yy) / det_x)};
  } else if (det_max == det_y) {
    dir = {float((yz * xz - zz * xy) / det_y), 1.f, float((xz * xy - yz * xx) / det_y)};
  } else {
    dir = {float((yz * xy - yy * xz) / det_z), float((xy * xz - yz * xx) / det_z), 1.f};
  }
  const float3 normal = dir.normalized();
  return {normal.x, normal.y, normal.z, -(normal.x * cx + normal.y * cy + normal.z * cz)};
}

namespace {

float evaluate(const kv2::plane& pl, const float3& p) { return pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d; }

}  // namespace

float3 intersect_pixel_with_plane(const kv2::plane& plane, const deprojector& deproject, float x, float y,
                                  float near_depth, float far_depth) {
  for (bool first = true;; first = false) {
    const float3 p_far = deproject(x, y, far_depth);
    const float f_far = evaluate(plane, p_far);
    const bool narrow = double(std::fabs(far_depth - near_depth)) < 0.001;
    if (narrow && first) return p_far;
    const float f_near = evaluate(plane, deproject(x, y, near_depth));
    if (narrow) {
      // Along a ray the plane's value is linear in depth: one secant step
      // puts the point on the plane instead of up to 1 mm beyond it.
      if (f_far == f_near) return p_far;
      return deproject(x, y, far_depth - f_far * (far_depth - near_depth) / (f_far - f_near));
    }
    if (double(f_far) * double(f_near) > 0) return {};
    const float mid = (near_depth + far_depth) * 0.5f;
    const float f_mid = evaluate(plane, deproject(x, y, mid));
    if (double(f_mid) * double(f_near) < 0) {
      far_depth = mid;
    } else {
      near_depth = mid;
    }
  }
}

float3 intersect_pixel_with_plane(const kv2::plane& plane, const kv2_intrinsics& intrinsics, float x, float y,
                                  float near_depth, float far_depth) {
  return intersect_pixel_with_plane(plane, deprojector(intrinsics), x, y, near_depth, far_depth);
}

}  // namespace kv2::flatscope

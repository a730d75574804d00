#include "flatscope/plane_fit.h"

#include "packed_points.h"

#include <cmath>
#include <stdexcept>

namespace kv2::flatscope {

using kvutils::number::float3;

namespace {

struct moments {
  float cx, cy, cz;               // the centroid
  double xx, xy, xz, yy, yz, zz;  // the sums of the centred products
};

// Where SSE2 is there, the sums are taken four points at a time: point i
// goes into partial sum i mod 4 (two double vectors per quantity), and the
// partial sums are added in a fixed order at the end. The remaining points
// go into partial sum 0.
struct partial_sums {
  double lane[4] = {};
#if FLATSCOPE_PACKED_POINTS
  __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();  // lanes 0, 1 and 2, 3

  void add4(__m128 v) {
    low = _mm_add_pd(low, _mm_cvtps_pd(v));
    high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
#endif
  double total() {
#if FLATSCOPE_PACKED_POINTS
    double l[2], h[2];
    _mm_storeu_pd(l, low);
    _mm_storeu_pd(h, high);
    lane[0] += l[0];
    lane[1] += l[1];
    lane[2] += h[0];
    lane[3] += h[1];
#endif
    return ((lane[0] + lane[1]) + lane[2]) + lane[3];
  }
};

// The centroid is summed in double: a single-precision running sum of a
// large region loses the low bits of every depth once it grows. Each
// centred product is formed in single precision and added in double.
moments central_moments(const std::vector<float3>& points) {
  const size_t n = points.size();
  const float3* P = points.data();
  partial_sums sx, sy, sz;
  size_t i = 0;
#if FLATSCOPE_PACKED_POINTS
  for (; i + 4 <= n; i += 4) {
    __m128 x, y, z;
    load_points4(P + i, x, y, z);
    sx.add4(x);
    sy.add4(y);
    sz.add4(z);
  }
#endif
  for (; i < n; ++i) {
    sx.lane[0] += P[i].x;
    sy.lane[0] += P[i].y;
    sz.lane[0] += P[i].z;
  }
  moments m{};
  m.cx = float(sx.total() / double(n));
  m.cy = float(sy.total() / double(n));
  m.cz = float(sz.total() / double(n));

  partial_sums xx, xy, xz, yy, yz, zz;
  i = 0;
#if FLATSCOPE_PACKED_POINTS
  const __m128 cx = _mm_set1_ps(m.cx), cy = _mm_set1_ps(m.cy), cz = _mm_set1_ps(m.cz);
  for (; i + 4 <= n; i += 4) {
    __m128 x, y, z;
    load_points4(P + i, x, y, z);
    const __m128 dx = _mm_sub_ps(x, cx), dy = _mm_sub_ps(y, cy), dz = _mm_sub_ps(z, cz);
    xx.add4(_mm_mul_ps(dx, dx));
    xy.add4(_mm_mul_ps(dx, dy));
    xz.add4(_mm_mul_ps(dx, dz));
    yy.add4(_mm_mul_ps(dy, dy));
    yz.add4(_mm_mul_ps(dy, dz));
    zz.add4(_mm_mul_ps(dz, dz));
  }
#endif
  for (; i < n; ++i) {
    const float dx = P[i].x - m.cx, dy = P[i].y - m.cy, dz = P[i].z - m.cz;
    xx.lane[0] += double(dx * dx);
    xy.lane[0] += double(dx * dy);
    xz.lane[0] += double(dx * dz);
    yy.lane[0] += double(dy * dy);
    yz.lane[0] += double(dy * dz);
    zz.lane[0] += double(dz * dz);
  }
  m.xx = xx.total();
  m.xy = xy.total();
  m.xz = xz.total();
  m.yy = yy.total();
  m.yz = yz.total();
  m.zz = zz.total();
  return m;
}

}  // namespace

kv2::plane fit_plane(const std::vector<float3>& points) {
  const size_t n = points.size();
  if (n < 3) throw std::runtime_error("Not enough points to calculate plane");

  const moments m = central_moments(points);
  const float cx = m.cx, cy = m.cy, cz = m.cz;
  const double xx = m.xx, xy = m.xy, xz = m.xz, yy = m.yy, yz = m.yz, zz = m.zz;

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

#include "flatscope/metrics.h"

#include "flatscope/order_statistics.h"
#include "packed_points.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kv2::flatscope {

using kvutils::number::float3;

const std::array<metric_definition, 5> depth_metrics = {{
    {"Fill-Rate", 0, 100, "%", false,
     "Fill Rate.\nPercentage of pixels with valid depth\nvalues out of all pixels within the ROI\n"},
    {"Z Accuracy", -10, 10, "%", true,
     "Z-Accuracy given Ground Truth (GT)\n as percentage of the range.\nAlgorithm:\n1. Transpose Z values from the "
     "Fitted to the GT plane\n2. Calculate depth errors:\n err= signed(Transposed Z - GT).\n3. Retrieve the median of "
     "the depth errors:\n4. Interpret results:\n - Positive value indicates that the Plane Fit\nis further than the "
     "Ground Truth (overshot)\n - Negative value indicates the Plane Fit\nis in front of Ground Truth (undershot)\n"},
    {"Plane Fit RMS Error", 0, 5, "%", true,
     "Plane Fit RMS Error .\nThis metric provides RMS of Z-Error (Spatial Noise)\nand is calculated as follows:\nZi - "
     "depth range of i-th pixel (mm)\nZpi -depth of Zi projection onto plane fit (mm)\n               n      \nRMS = "
     "SQRT((SUM(Zi-Zpi)^2)/n)\n             i=1    "},
    {"Subpixel RMS Error", 0, 1, "pixel", true,
     "Subpixel RMS Error .\nThis metric provides the subpixel accuracy\nand is calculated as follows:\nZi - depth "
     "range of i-th pixel (mm)\nZpi -depth of Zi projection onto plane fit (mm)\nBL - optical baseline (mm)\nFL - "
     "focal length, as a multiple of pixel width\nDi = BL*FL/Zi; Dpi = Bl*FL/Zpi\n              n      \nRMS = "
     "SQRT((SUM(Di-Dpi)^2)/n)\n             i=1    "},
    {"Temporal Noise", 0, 100, "%", true,
     "Temporal Noise .\nThis metric provides the depth temporal noise\nand is calculated as follows:\nInput - N "
     "images of Depth_Image\nLoop over the N images and create Depth_Tensor\nDepth_Tensor = (Depth_Image, N)\nRemove "
     "all zeros from Depth_Tensor\nCOMPUTE STD_Matrix = STD of Depth_Tensor(x, y, all)\nCOMPUTE Median_Matrix = "
     "Median of Depth_Tensor(x, y, all)\nCOMPUTE Division_Matrix = STD_Matrix /Median_Matrix\nCOMPUTE "
     "Median_Devision_Matrix = 50% percentile value of Devision_Matrix\nTemporal Noise = Median_Devision_Matrix "
     "multiply by 100 to get percentage\n"},
}};

namespace {

// Plots a finite value and, while recording, appends it to the samples.
void publish(metric_plot* plot, float value, const std::string& name, bool recording,
             std::vector<single_metric_data>& samples) {
  if (!std::isfinite(value)) return;
  if (plot) plot->add_value(value);
  if (recording) samples.push_back({value, name});
}

}  // namespace

namespace {

// Plane error (mm) and, with `subpixel`, subpixel error of every point: s is
// the signed distance to the plane, q = p - n s the point's projection onto
// it. Four points at a time where SSE2 is there, with the same float
// operations in the same order as the scalar loop, so the same values.
void point_errors(const std::vector<float3>& points, const kv2::plane& plane, float k, bool subpixel,
                  std::vector<float>& E, std::vector<float>& U) {
  const size_t n = points.size();
  const float3* P = points.data();
  const float a = plane.a, b = plane.b, c = plane.c, d = plane.d;
  E.resize(n);
  U.resize(subpixel ? n : 0);
  float* e = E.data();
  float* u = U.data();
  size_t i = 0;
#if FLATSCOPE_PACKED_POINTS
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d);
  const __m128 vk = _mm_set1_ps(k), thousand = _mm_set1_ps(1000.f);
  for (; i + 4 <= n; i += 4) {
    __m128 x, y, z;
    load_points4(P + i, x, y, z);
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(va, x), _mm_mul_ps(vb, y)), _mm_mul_ps(vc, z)), vd);
    _mm_storeu_ps(e + i, _mm_mul_ps(s, thousand));
    if (!subpixel) continue;
    const __m128 qx = _mm_sub_ps(x, _mm_mul_ps(va, s)), qy = _mm_sub_ps(y, _mm_mul_ps(vb, s)),
                 qz = _mm_sub_ps(z, _mm_mul_ps(vc, s));
    const __m128 p2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 q2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz));
    _mm_storeu_ps(u + i, _mm_sub_ps(_mm_div_ps(vk, _mm_sqrt_ps(p2)), _mm_div_ps(vk, _mm_sqrt_ps(q2))));
  }
#endif
  for (; i < n; ++i) {
    const float x = P[i].x, y = P[i].y, z = P[i].z;
    const float s = a * x + b * y + c * z + d;
    e[i] = s * 1000.f;
    if (!subpixel) continue;
    const float qx = x - a * s, qy = y - b * s, qz = z - c * s;
    u[i] = k / std::sqrt(x * x + y * y + z * z) - k / std::sqrt(qx * qx + qy * qy + qz * qz);
  }
}

// The nearest and the farthest t points to leave out, by depth key: every
// key below `low` or above `high`, and of the keys equal to them the first
// `low_quota` / `high_quota` met.
template <class Key>
struct depth_trim {
  Key low, high;
  size_t low_quota, high_quota;
};

// The kept points' sums of squared errors (in point order, each square in
// single precision added in double) and, with `G` given, their plane errors.
struct error_sums {
  double plane_squares = 0, subpixel_squares = 0;
  size_t kept = 0;
};

template <class Key>
error_sums sum_kept(const Key* keys, depth_trim<Key> trim, const std::vector<float>& E, const float* U,
                    std::vector<float>* G) {
  error_sums sums;
  if (G) G->resize(E.size());
  for (size_t i = 0; i < E.size(); ++i) {
    if (keys) {
      const Key key = keys[i];
      if (key < trim.low || key > trim.high) continue;
      if (key == trim.low && trim.low_quota > 0) {
        --trim.low_quota;
        continue;
      }
      if (key == trim.high && trim.high_quota > 0) {
        --trim.high_quota;
        continue;
      }
    }
    sums.plane_squares += double(E[i] * E[i]);
    if (U) sums.subpixel_squares += double(U[i] * U[i]);
    if (G) (*G)[sums.kept] = E[i];
    ++sums.kept;
  }
  if (G) G->resize(sums.kept);
  return sums;
}

}  // namespace

void calculate_metrics(metrics_context& context, const std::vector<float3>& pixels, kv2::plane plane,
                       kv2::region_of_interest roi, float baseline_mm, const kv2_intrinsics* intrinsics,
                       int ground_truth_mm, bool plane_fit_valid, float plane_to_ground_truth_mm, float distance_mm,
                       bool recording, std::vector<single_metric_data>& samples) {
  auto& points = context.points_;
  points.clear();
  if (plane_fit_valid && intrinsics && roi.width() > 0 && roi.height() > 0) {
    const deprojector deproject(*intrinsics);
    const region_deprojector deproject_region(deproject, roi.min_x, roi.min_y, roi.max_x, roi.max_y);
    points.reserve(pixels.size());
    for (const float3& p : pixels) points.push_back(deproject_region(p.x, p.y, p.z));
  }
  calculate_metrics(context, pixels, points, plane, roi, baseline_mm, intrinsics, ground_truth_mm, plane_fit_valid,
                    plane_to_ground_truth_mm, distance_mm, recording, samples);
}

void calculate_metrics(metrics_context& context, const std::vector<float3>& pixels,
                       const std::vector<float3>& points, kv2::plane plane, kv2::region_of_interest roi,
                       float baseline_mm, const kv2_intrinsics* intrinsics, int ground_truth_mm, bool plane_fit_valid,
                       float plane_to_ground_truth_mm, float distance_mm, bool recording,
                       std::vector<single_metric_data>& samples) {
  const metric_plots& plots = context.plots_;
  const int w = roi.width(), h = roi.height();
  const size_t n = pixels.size();
  if (w <= 0 || h <= 0 || n == 0 || !intrinsics) return;

  publish(plots.fill_rate.get(), float(n) / float(w * h) * 100.f, depth_metrics[0].name, recording, samples);
  if (!plane_fit_valid) return;
  if (points.size() != n) throw std::invalid_argument("calculate_metrics: one point per region pixel");

  // The points are in metres, so the disparity factor needs no depth unit:
  // k / range (m) is the disparity in pixels.
  const bool has_baseline = baseline_mm > 0;
  const bool has_ground_truth = ground_truth_mm != 0;
  const float k = baseline_mm * 0.001f * intrinsics->fx;
  point_errors(points, plane, k, has_baseline, context.plane_errors_, context.subpixel_errors_);
  const std::vector<float>& E = context.plane_errors_;
  const float* U = has_baseline ? context.subpixel_errors_.data() : nullptr;
  std::vector<float>* G = has_ground_truth ? &context.kept_errors_ : nullptr;

  // Leave out the nearest and the farthest half per cent (t points at each
  // end of the depth order; among equal depths, the first ones met). Depths
  // that are whole camera units are ranked by counting their keys; others
  // by a radix selection of the floats.
  const size_t t = n / 200;
  error_sums sums;
  if (t == 0) {
    sums = sum_kept<float>(nullptr, {}, E, U, G);
  } else if (to_unit_keys(&points[0].z, n, 3, context.depth_unit(), context.depth_keys_)) {
    key_counts& counts = context.depth_counts_;
    counts.count(context.depth_keys_);
    const uint16_t low = counts.kth_smallest(t - 1), high = counts.kth_smallest(n - t);
    sums = sum_kept<uint16_t>(context.depth_keys_.data(), {low, high, t - counts.below(low), t - counts.above(high)},
                              E, U, G);
  } else {
    auto& Z = context.depths_;
    Z.resize(n);
    for (size_t i = 0; i < n; ++i) Z[i] = points[i].z;
    const auto [low, high] = kth_smallest(Z, t - 1, n - t);
    size_t below = 0, above = 0;
    for (float z : Z) {
      below += z < low;
      above += z > high;
    }
    sums = sum_kept<float>(Z.data(), {low, high, t - below, t - above}, E, U, G);
  }
  if (sums.kept == 0) return;

  if (plots.z_accuracy) plots.z_accuracy->set_enabled(ground_truth_mm > 0);
  if (has_ground_truth) {
    // The ground-truth errors are the plane errors plus one offset; adding a
    // constant keeps the order of floats, so the offset is added to the
    // selected error alone. The upper middle of an even count.
    const float m = kth_smallest(*G, G->size() / 2) + plane_to_ground_truth_mm;
    publish(plots.z_accuracy.get(), m / float(ground_truth_mm) * 100.f, depth_metrics[1].name, recording, samples);
  }

  if (has_baseline)
    publish(plots.subpixel_rms.get(), float(std::sqrt(sums.subpixel_squares / double(sums.kept))),
            depth_metrics[3].name, recording, samples);

  const float rms_mm = float(std::sqrt(sums.plane_squares / double(sums.kept)));
  const float relative = rms_mm / distance_mm * 100.f;
  if (std::isfinite(relative) && std::isfinite(rms_mm)) {
    publish(plots.plane_fit_rms.get(), relative, depth_metrics[2].name, recording, samples);
    publish(nullptr, rms_mm, std::string(depth_metrics[2].name) + " mm", recording, samples);
  }

  if (plots.temporal_noise)
    calculate_temporal_noise(pixels, roi, w, h, *plots.temporal_noise, recording, samples, context.temporal_,
                             context.depth_unit());
}

void calculate_temporal_noise(const std::vector<float3>& points, kv2::region_of_interest roi, int region_width,
                              int region_height, metric_plot& plot, bool recording,
                              std::vector<single_metric_data>& samples, temporal_noise_history& history,
                              float depth_unit) {
  if (region_width != roi.width() || region_height != roi.height()) return;
  if (const auto noise = history.add_frame(points, roi, depth_unit))
    publish(&plot, *noise, plot.name(), recording, samples);
}

metric_callback make_metric_callback(std::shared_ptr<metrics_context> context) {
  return [context = std::move(context)](const std::vector<float3>& pixels, const std::vector<float3>& points,
                                        kv2::plane plane,
                                        kv2::region_of_interest roi, float baseline_mm,
                                        const kv2_intrinsics* intrinsics, int ground_truth_mm, bool plane_fit_valid,
                                        float offset_mm, float distance_mm, bool recording,
                                        std::vector<single_metric_data>& samples) {
    calculate_metrics(*context, pixels, points, plane, roi, baseline_mm, intrinsics, ground_truth_mm,
                      plane_fit_valid, offset_mm, distance_mm, recording, samples);
  };
}

}  // namespace kv2::flatscope

#include "flatscope/metrics.h"

#include "flatscope/order_statistics.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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

void calculate_metrics(metrics_context& context, const std::vector<float3>& points, kv2::plane plane,
                       kv2::region_of_interest roi, float baseline_mm, const kv2_intrinsics* intrinsics,
                       int ground_truth_mm, bool plane_fit_valid, float plane_to_ground_truth_mm, float distance_mm,
                       bool recording, std::vector<single_metric_data>& samples) {
  const metric_plots& plots = context.plots_;
  const int w = roi.width(), h = roi.height();
  const size_t n = points.size();
  if (w <= 0 || h <= 0 || n == 0 || !intrinsics) return;

  publish(plots.fill_rate.get(), float(n) / float(w * h) * 100.f, depth_metrics[0].name, recording, samples);
  if (!plane_fit_valid) return;

  // The points are in metres, so the disparity factor needs no depth unit:
  // k / range (m) is the disparity in pixels.
  const bool has_baseline = baseline_mm > 0;
  const bool has_ground_truth = ground_truth_mm != 0;
  const float k = baseline_mm * 0.001f * intrinsics->fx;

  // The 3-D points, as three lists so the error pass below vectorises.
  const deprojector deproject(*intrinsics);
  const region_deprojector deproject_region(deproject, roi.min_x, roi.min_y, roi.max_x, roi.max_y);
  auto& X = context.xs_;
  auto& Y = context.ys_;
  auto& Z = context.zs_;
  X.resize(n);
  Y.resize(n);
  Z.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const float3 p = deproject_region(points[i].x, points[i].y, points[i].z);
    X[i] = p.x;
    Y[i] = p.y;
    Z[i] = p.z;
  }

  // Plane error (mm) and subpixel error of every point: s is the signed
  // distance to the plane, q = p - n s the point's projection onto it.
  auto& E = context.plane_errors_;
  auto& U = context.subpixel_errors_;
  E.resize(n);
  U.resize(n);
  const float a = plane.a, b = plane.b, c = plane.c, d = plane.d;
  for (size_t i = 0; i < n; ++i) {
    const float s = a * X[i] + b * Y[i] + c * Z[i] + d;
    const float qx = X[i] - a * s, qy = Y[i] - b * s, qz = Z[i] - c * s;
    E[i] = s * 1000.f;
    U[i] = k / std::sqrt(X[i] * X[i] + Y[i] * Y[i] + Z[i] * Z[i]) - k / std::sqrt(qx * qx + qy * qy + qz * qz);
  }

  // Leave out the nearest and the farthest half per cent (t points at each
  // end of the depth order; among equal depths, the first ones met).
  const size_t t = n / 200;
  float low = -INFINITY, high = INFINITY;
  size_t low_quota = 0, high_quota = 0;
  if (t > 0) {
    std::tie(low, high) = kth_smallest(Z, t - 1, n - t);
    size_t below = 0, above = 0;
    for (float z : Z) {
      below += z < low;
      above += z > high;
    }
    low_quota = t - below;
    high_quota = t - above;
  }
  auto& G = context.ground_truth_errors_;
  G.resize(n);
  size_t kept = 0;
  double plane_squares = 0, subpixel_squares = 0;
  for (size_t i = 0; i < n; ++i) {
    const float z = Z[i];
    if (t > 0) {
      if (z < low || z > high) continue;
      if (z == low && low_quota > 0) {
        --low_quota;
        continue;
      }
      if (z == high && high_quota > 0) {
        --high_quota;
        continue;
      }
    }
    plane_squares += double(E[i] * E[i]);
    subpixel_squares += double(U[i] * U[i]);
    G[kept++] = E[i] + plane_to_ground_truth_mm;
  }
  if (kept == 0) return;
  G.resize(kept);

  if (plots.z_accuracy) plots.z_accuracy->set_enabled(ground_truth_mm > 0);
  if (has_ground_truth) {
    const float m = kth_smallest(G, G.size() / 2);  // the upper middle of an even count
    publish(plots.z_accuracy.get(), m / float(ground_truth_mm) * 100.f, depth_metrics[1].name, recording, samples);
  }

  if (has_baseline)
    publish(plots.subpixel_rms.get(), float(std::sqrt(subpixel_squares / double(kept))), depth_metrics[3].name,
            recording, samples);

  const float rms_mm = float(std::sqrt(plane_squares / double(kept)));
  const float relative = rms_mm / distance_mm * 100.f;
  if (std::isfinite(relative) && std::isfinite(rms_mm)) {
    publish(plots.plane_fit_rms.get(), relative, depth_metrics[2].name, recording, samples);
    publish(nullptr, rms_mm, std::string(depth_metrics[2].name) + " mm", recording, samples);
  }

  if (plots.temporal_noise)
    calculate_temporal_noise(points, roi, w, h, *plots.temporal_noise, recording, samples, context.temporal_,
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
  return [context = std::move(context)](const std::vector<float3>& points, kv2::plane plane,
                                        kv2::region_of_interest roi, float baseline_mm,
                                        const kv2_intrinsics* intrinsics, int ground_truth_mm, bool plane_fit_valid,
                                        float offset_mm, float distance_mm, bool recording,
                                        std::vector<single_metric_data>& samples) {
    calculate_metrics(*context, points, plane, roi, baseline_mm, intrinsics, ground_truth_mm, plane_fit_valid,
                      offset_mm, distance_mm, recording, samples);
  };
}

}  // namespace kv2::flatscope

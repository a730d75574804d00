#pragma once
// The five depth metrics: fill rate, Z accuracy against a ground truth,
// plane-fit RMS error, subpixel RMS error and temporal noise. The metric
// callback computes them for every analysed depth frame with a plane,
// appends each value to its plot and, while recording, to the samples.
#include "flatscope/depth_analysis.h"
#include "flatscope/metric_plot.h"
#include "flatscope/order_statistics.h"
#include "flatscope/temporal_noise.h"

#include <array>
#include <memory>
#include <vector>

namespace kv2::flatscope {

struct metric_definition {
  const char* name;
  float min, max;  // plot range
  const char* units;
  bool requires_plane_fit;
  const char* description;  // help text under the plot
};

// The metrics in registration order: "Fill-Rate", "Z Accuracy", "Plane Fit
// RMS Error", "Subpixel RMS Error", "Temporal Noise".
extern const std::array<metric_definition, 5> depth_metrics;

// The plots the callback feeds, by role.
struct metric_plots {
  std::shared_ptr<metric_plot> fill_rate, z_accuracy, subpixel_rms, plane_fit_rms, temporal_noise;
};

// What the metric callback keeps between frames: the plots, the temporal
// history and its working lists. Used by the analysis thread only, except
// reset(), which any thread may call.
class metrics_context {
 public:
  explicit metrics_context(metric_plots plots) : plots_(std::move(plots)) {}

  const metric_plots& plots() const { return plots_; }
  temporal_noise_history& temporal_history() { return temporal_; }

  // Forgets the temporal history (at the next frame).
  void reset() { temporal_.request_clear(); }

  // The depth unit (metres per Z16 step) of the frames the points come from.
  void set_depth_unit(float metres) { depth_unit_.store(metres, std::memory_order_relaxed); }
  float depth_unit() const { return depth_unit_.load(std::memory_order_relaxed); }

 private:
  friend void calculate_metrics(metrics_context&, const std::vector<kvutils::number::float3>&, kv2::plane,
                                kv2::region_of_interest, float, const kv2_intrinsics*, int, bool, float, float, bool,
                                std::vector<single_metric_data>&);
  friend void calculate_metrics(metrics_context&, const std::vector<kvutils::number::float3>&,
                                const std::vector<kvutils::number::float3>&, kv2::plane, kv2::region_of_interest,
                                float, const kv2_intrinsics*, int, bool, float, float, bool,
                                std::vector<single_metric_data>&);
  metric_plots plots_;
  temporal_noise_history temporal_;
  std::atomic<float> depth_unit_{0.001f};
  // Working lists, kept between frames.
  std::vector<kvutils::number::float3> points_;
  std::vector<float> plane_errors_, subpixel_errors_, kept_errors_, depths_;
  std::vector<uint16_t> depth_keys_;
  key_counts depth_counts_;
};

// The metric callback's body, over the region pixels and their 3-D points
// (one per pixel, in the same order). Fill rate always; the others only when the
// plane fit is valid. Subpixel RMS needs a stereo baseline (> 0 mm); Z
// accuracy a ground truth (not 0; its plot is enabled for one above 0).
// Values that are not finite are neither plotted nor recorded.
void calculate_metrics(metrics_context& context, const std::vector<kvutils::number::float3>& pixels,
                       const std::vector<kvutils::number::float3>& points, kv2::plane plane,
                       kv2::region_of_interest roi, float baseline_mm, const kv2_intrinsics* intrinsics,
                       int ground_truth_mm, bool plane_fit_valid, float plane_to_ground_truth_mm, float distance_mm,
                       bool recording, std::vector<single_metric_data>& samples);

// The same for the region pixels alone: deprojects them first.
void calculate_metrics(metrics_context& context, const std::vector<kvutils::number::float3>& pixels,
                       kv2::plane plane, kv2::region_of_interest roi, float baseline_mm,
                       const kv2_intrinsics* intrinsics, int ground_truth_mm, bool plane_fit_valid,
                       float plane_to_ground_truth_mm, float distance_mm, bool recording,
                       std::vector<single_metric_data>& samples);

// The temporal-noise step: adds the frame (depths in steps of `depth_unit`
// metres) to the history and, from the 40th frame on, plots (and while
// recording, records) the noise.
void calculate_temporal_noise(const std::vector<kvutils::number::float3>& points, kv2::region_of_interest roi,
                              int region_width, int region_height, metric_plot& plot, bool recording,
                              std::vector<single_metric_data>& samples, temporal_noise_history& history,
                              float depth_unit = 0.001f);

// A metric callback bound to a context.
metric_callback make_metric_callback(std::shared_ptr<metrics_context> context);

}  // namespace kv2::flatscope

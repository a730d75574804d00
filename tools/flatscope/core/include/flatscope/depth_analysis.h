#pragma once
// The analysis of one depth frame: the valid pixels of the region of
// interest become 3-D points, a plane is fitted through them, the rays of
// the image centre and the region's corners are cut with it, and the metric
// callback receives the region pixels.
#include "flatscope/analysis_result.h"
#include "flatscope/deprojection.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kv2::flatscope {

// The metric callback: region pixels (pixel x, pixel y, depth in metres),
// their 3-D points (metres, in the same order), plane, region, stereo baseline (mm), depth intrinsics, ground truth (mm),
// plane-fit-valid flag, plane-to-ground-truth offset (mm), distance (mm),
// recording flag, and the frameset's samples to append to.
using metric_callback =
    std::function<void(const std::vector<kvutils::number::float3>& pixels,
                       const std::vector<kvutils::number::float3>& points, kv2::plane plane,
                       kv2::region_of_interest roi, float baseline_mm, const kv2_intrinsics* intrinsics,
                       int ground_truth_mm, bool plane_fit_valid, float plane_to_ground_truth_mm, float distance_mm,
                       bool recording, std::vector<single_metric_data>& samples)>;

// A Z16 depth image: `stride` values from one row to the next.
struct depth_image {
  const uint16_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

struct analysis_inputs {
  float depth_units = 0.001f;  // metres per raw unit
  float baseline_mm = -1;
  kv2_intrinsics intrinsics{};
  kv2::region_of_interest roi;
  int ground_truth_mm = 0;
  bool plane_fit_valid = false;
  bool recording = false;
};

// Runs the analysis and keeps its working lists between frames, so the
// analysis thread allocates only when the region grows.
class depth_analyzer {
 public:
  // The callback runs at most once, synchronously, and only when a plane was
  // found. A region that is empty, starts left of or above the image, or
  // reaches its right or bottom edge (max_x >= width, max_y >= height) is
  // not analysed.
  analysis_result analyze(const depth_image& image, const analysis_inputs& in,
                          std::vector<single_metric_data>& samples, const metric_callback& callback);

  // The region pixels and their 3-D points of the last analysis.
  const std::vector<kvutils::number::float3>& region_pixels() const { return pixels_; }
  const std::vector<kvutils::number::float3>& region_points() const { return points_; }

 private:
  void gather(const depth_image& image, const analysis_inputs& in, const deprojector& deproject);

  std::vector<kvutils::number::float3> pixels_;
  std::vector<kvutils::number::float3> points_;
};

}  // namespace kv2::flatscope

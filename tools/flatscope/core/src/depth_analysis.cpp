#include "flatscope/depth_analysis.h"

#include "flatscope/plane_fit.h"

#include <cmath>

namespace kv2::flatscope {

using kvutils::number::float3;

namespace {

// Writes every pixel of row y at index n and advances n past the valid ones
// only, so the loop has no branch; the slots must hold the whole row.
size_t gather_row(const uint16_t* row, int y, int min_x, int max_x, float depth_units, const float* column,
                  float row_term, float3* pixels, float3* points, size_t n) {
  const float fy = float(y);
  for (int x = min_x; x < max_x; ++x) {
    const uint16_t raw = row[x];
    const float z = float(raw) * depth_units;
    pixels[n] = {float(x), fy, z};
    points[n] = {z * column[x - min_x], z * row_term, z};
    n += raw != 0;
  }
  return n;
}

}  // namespace

// The valid region pixels and their points, row by row.
void depth_analyzer::gather(const depth_image& image, const analysis_inputs& in, const deprojector& deproject) {
  const region_of_interest& roi = in.roi;
  const region_deprojector deproject_region(deproject, roi.min_x, roi.min_y, roi.max_x, roi.max_y);
  // Sized once for the whole region (growing only zero-fills the holes of
  // the last frame), trimmed to the valid pixels at the end.
  const size_t area = size_t(roi.width()) * size_t(roi.height());
  pixels_.resize(area);
  points_.resize(area);
  size_t n = 0;
  for (int y = roi.min_y; y < roi.max_y; ++y) {
    const uint16_t* row = image.data + size_t(y) * size_t(image.stride);
    if (deproject_region.tabled()) {
      n = gather_row(row, y, roi.min_x, roi.max_x, in.depth_units, deproject_region.column_terms(),
                     deproject_region.row_term(y), pixels_.data(), points_.data(), n);
      continue;
    }
    for (int x = roi.min_x; x < roi.max_x; ++x) {
      if (row[x] == 0) continue;
      const float z = float(row[x]) * in.depth_units;
      pixels_[n] = {float(x), float(y), z};
      points_[n++] = deproject_region(float(x), float(y), z);
    }
  }
  pixels_.resize(n);
  points_.resize(n);
}

analysis_result depth_analyzer::analyze(const depth_image& image, const analysis_inputs& in,
                                        std::vector<single_metric_data>& samples, const metric_callback& callback) {
  analysis_result result;
  result.width = image.width;
  result.height = image.height;
  result.roi = in.roi;
  const region_of_interest& roi = in.roi;
  if (!image.data || roi.min_x < 0 || roi.min_y < 0 || roi.min_x >= roi.max_x || roi.min_y >= roi.max_y ||
      roi.max_x >= image.width || roi.max_y >= image.height)
    return result;

  const deprojector deproject(in.intrinsics);
  gather(image, in, deproject);
  if (points_.size() < 3) return result;

  const kv2::plane p = fit_plane(points_);
  if (p.empty()) return result;

  const float3 centre = intersect_pixel_with_plane(p, deproject, float(in.intrinsics.width) * 0.5f,
                                                   float(in.intrinsics.height) * 0.5f, 0.f, 1000.f);
  const float offset_mm = float(in.ground_truth_mm) > 0 ? centre.z * 1000.f - float(in.ground_truth_mm) : 0.f;

  const float xs[4] = {float(roi.min_x), float(roi.max_x), float(roi.max_x), float(roi.min_x)};
  const float ys[4] = {float(roi.min_y), float(roi.min_y), float(roi.max_y), float(roi.max_y)};
  for (int i = 0; i < 4; ++i) result.corners[i] = intersect_pixel_with_plane(p, deproject, xs[i], ys[i], 0.f, 1000.f);

  result.distance_mm = -p.d * 1000.f;
  // A unit normal may come out a hair longer than 1; acos needs at most 1.
  result.angle_deg = float(double(std::acos(std::fmin(std::fabs(p.c), 1.f))) / 3.141592653589793 * 180.0);
  result.plane = p;

  if (callback)
    callback(pixels_, points_, p, roi, in.baseline_mm, &in.intrinsics, in.ground_truth_mm, in.plane_fit_valid, offset_mm,
             result.distance_mm, in.recording, samples);

  // The projection of the backward optical axis (0, 0, -1) onto the plane.
  const float k = (p.a * 0.f + p.b * 0.f) - p.c;
  result.tilt_x = 0.f - k * p.a;
  result.tilt_y = 0.f - k * p.b;
  return result;
}

}  // namespace kv2::flatscope

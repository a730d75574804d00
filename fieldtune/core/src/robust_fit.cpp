/*
 * Fits lines to 2D points and planes to 3D points, either over all points or with RANSAC. Points
 * become homogeneous design rows, so one residual, |row * model|, serves both shapes and the
 * template Ransac is shared. The public functions check the minimum point count before the
 * sampling relies on it.
 */
#include "fieldtune/core/robust_fit.h"

#include <cmath>
#include <stdexcept>

namespace zqcal {

namespace {

cv::Mat DesignRows(const std::vector<cv::Point2f>& points) {
  cv::Mat rows(static_cast<int>(points.size()), 3, CV_32F);
  for (int i = 0; i < rows.rows; ++i) {
    float* r = rows.ptr<float>(i);
    r[0] = points[i].x, r[1] = points[i].y, r[2] = 1.f;
  }
  return rows;
}

cv::Mat DesignRows(const std::vector<cv::Point3f>& points) {
  cv::Mat rows(static_cast<int>(points.size()), 4, CV_32F);
  for (int i = 0; i < rows.rows; ++i) {
    float* r = rows.ptr<float>(i);
    r[0] = points[i].x, r[1] = points[i].y, r[2] = points[i].z, r[3] = 1.f;
  }
  return rows;
}

// The pointer argument is never read. It only selects the overload, because both fits take the
// same matrix and differ just in their return type.
Line2D FitHomogeneous(const cv::Mat& rows, const Line2D*) { return FitLineHomogeneous(rows); }
Plane3D FitHomogeneous(const cv::Mat& rows, const Plane3D*) { return FitPlaneHomogeneous(rows); }

// |rows * model| for every row.
void AbsResiduals(const cv::Mat& rows, const cv::Mat& model, std::vector<float>& out) {
  out.resize(static_cast<size_t>(rows.rows));
  for (int i = 0; i < rows.rows; ++i) out[i] = std::fabs(static_cast<float>(rows.row(i).dot(model.t())));
}

template <typename Model, typename Point>
void Ransac(const std::vector<Point>& points, int k, int iterations, float threshold, Model& model,
            std::vector<float>& residuals, std::vector<uint8_t>& inliers) {
  if (iterations < 1) throw std::invalid_argument("RANSAC needs at least one iteration");
  const cv::Mat rows = DesignRows(points);
  const int n = rows.rows;
  // If no candidate gains an inlier, the model stays zero. Its residuals are then zero for finite
  // points, so a non-negative threshold keeps every row and the last fit uses them all.
  int best = 0;
  Model bestModel{};
  std::vector<int> sample;
  std::vector<float> r;
  cv::Mat minimal(k, rows.cols, CV_32F);
  for (int it = 0; it < iterations; ++it) {
    SampleDistinctIndices(k, n, sample);
    for (int s = 0; s < k; ++s) rows.row(sample[s]).copyTo(minimal.row(s));
    const Model candidate = FitHomogeneous(minimal, static_cast<const Model*>(nullptr));
    AbsResiduals(rows, ToColumn(candidate), r);
    int count = 0;
    for (float v : r) count += v <= threshold;
    if (count > best) {
      best = count;
      bestModel = candidate;
      // No later candidate can beat a count of n, so the remaining iterations would change
      // nothing.
      if (count == n) break;
    }
  }
  AbsResiduals(rows, ToColumn(bestModel), r);
  inliers.resize(static_cast<size_t>(n));
  cv::Mat kept(0, rows.cols, CV_32F);
  for (int i = 0; i < n; ++i) {
    inliers[i] = r[i] <= threshold;
    if (inliers[i]) kept.push_back(rows.row(i));
  }
  // The refit uses the whole consensus set instead of the minimal sample. The inlier flags still
  // belong to the sampled model while the residuals belong to the refitted one, so a flagged point
  // may end up with a residual above the threshold.
  model = FitHomogeneous(kept, static_cast<const Model*>(nullptr));
  AbsResiduals(rows, ToColumn(model), residuals);
}

}  // namespace

void FitPlane(const std::vector<cv::Point3f>& points, Plane3D& plane, std::vector<float>& residuals) {
  if (points.size() < 3) throw std::runtime_error("At least three points are required!");
  const cv::Mat rows = DesignRows(points);
  plane = FitPlaneHomogeneous(rows);
  AbsResiduals(rows, ToColumn(plane), residuals);
}

void FitLineRansac(const std::vector<cv::Point2f>& points, int iterations, float threshold, Line2D& line,
                   std::vector<float>& residuals, std::vector<uint8_t>& inliers) {
  if (points.size() < 2) throw std::runtime_error("At least two points are required!");
  Ransac(points, 2, iterations, threshold, line, residuals, inliers);
}

void FitPlaneRansac(const std::vector<cv::Point3f>& points, int iterations, float threshold, Plane3D& plane,
                    std::vector<float>& residuals, std::vector<uint8_t>& inliers) {
  if (points.size() < 3) throw std::runtime_error("At least three points are required!");
  Ransac(points, 3, iterations, threshold, plane, residuals, inliers);
}

}  // namespace zqcal

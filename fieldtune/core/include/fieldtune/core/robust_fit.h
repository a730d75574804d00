// Least-squares and RANSAC fits of lines to image points and of planes to
// 3-D points. Samples are drawn from the library's random engine, so a run
// is reproducible after SeedLibraryRandomGenerator.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/library_random.h"
#include "fieldtune/core/line_plane.h"

namespace zqcal {

// The engine's next value and its distinct-index sampler.
inline uint32_t RandomDraw() { return NextRandom(); }
inline void RandomSampleIndices(int count, int n, std::vector<int>& indices) {
  SampleDistinctIndices(count, n, indices);
}

// Least-squares plane; residuals[i] is point i's distance from it. Throws
// std::runtime_error for fewer than three points.
void FitPlane(const std::vector<cv::Point3f>& points, Plane3D& plane, std::vector<float>& residuals);

// RANSAC over minimal samples (two points, three points): the model with the
// most points within `threshold` (the first on a tie; all points ends the
// search) marks the inliers, which are then refitted by least squares.
// residuals are distances from the refitted model; the mask (1 inlier, 0
// outlier) comes from the best sample, so the two can disagree near the
// threshold. Throw std::runtime_error for too few points and
// std::invalid_argument for iterations < 1.
void FitLineRansac(const std::vector<cv::Point2f>& points, int iterations, float threshold, Line2D& line,
                   std::vector<float>& residuals, std::vector<uint8_t>& inliers);
void FitPlaneRansac(const std::vector<cv::Point3f>& points, int iterations, float threshold, Plane3D& plane,
                    std::vector<float>& residuals, std::vector<uint8_t>& inliers);

}  // namespace zqcal

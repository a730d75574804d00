// Conversions between pixels, rays and 3-D points.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// Rays of `length` through each pixel: K^-1 (x, y, 1) scaled to `length`.
// Only K^-1's entries (0,0), (0,2), (1,1), (1,2) are read.
void PixelsToRays(const std::vector<cv::Point2f>& points, const cv::Mat& Kinv, float length,
                  std::vector<cv::Point3f>& rays);

// Each point through the homography H: H (u, v, 1), dehomogenised.
void TransformPoints(const std::vector<cv::Point2f>& points, const cv::Mat& H,
                     std::vector<cv::Point2f>& out);

// Back-projects each pixel to its depth z along the optical axis.
void UnprojectPoints(const cv::Mat& Kinv, const std::vector<cv::Point2f>& points,
                     const std::vector<float>& depth, std::vector<cv::Point3f>& out);

}  // namespace zqcal

// Matrix type conversion and rigid and projective transforms of point sets.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// `m` itself (sharing its data) when it already has `type` (depth and
// channels), else a converted copy.
cv::Mat ConvertTo(const cv::Mat& m, int type);

// out[i] = R p[i] + t in single precision; R 3x3, t 3x1 of any float type.
void RigidTransform(const cv::Point3f* points, size_t count, const cv::Mat& R, const cv::Mat& t,
                    cv::Point3f* out);
void RigidTransform(const std::vector<cv::Point3f>& points, const cv::Mat& R, const cv::Mat& t,
                    std::vector<cv::Point3f>& out);

// (u/w, v/w) of (u, v, w) = H (x, y, 1) in single precision; w = 0 is not
// guarded.
void ApplyHomography(const cv::Point2f* points, size_t count, const cv::Mat& H, cv::Point2f* out);
void ApplyHomography(const std::vector<cv::Point2f>& points, const cv::Mat& H, std::vector<cv::Point2f>& out);

}  // namespace zqcal

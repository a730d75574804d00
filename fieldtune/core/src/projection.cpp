/*
 * Converts between pixels, viewing rays and 3D points. Rays are scaled by their length, while
 * unprojected points are scaled by their z value.
 */
#include "fieldtune/core/projection.h"

#include <cmath>

namespace zqcal {

void PixelsToRays(const std::vector<cv::Point2f>& points, const cv::Mat& Kinv, float length,
                  std::vector<cv::Point3f>& rays) {
  cv::Mat k;
  Kinv.convertTo(k, CV_32F);
  // Only these four entries are used, so Kinv must come from a camera matrix without skew.
  const float a = k.at<float>(0, 0), b = k.at<float>(0, 2), c = k.at<float>(1, 1), d = k.at<float>(1, 2);
  rays.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const cv::Point3f v(a * points[i].x + b, c * points[i].y + d, 1.0f);
    // Length runs along the ray: (0.75, 0, 1) has norm 1.25, so length 1 gives (0.6, 0, 0.8).
    rays[i] = v * (length / std::sqrt(v.dot(v)));
  }
}

void TransformPoints(const std::vector<cv::Point2f>& points, const cv::Mat& H,
                     std::vector<cv::Point2f>& out) {
  CV_Assert(H.rows == 3 && H.cols == 3);
  cv::Matx33d h;
  // The temporary Mat wraps h.val with matching size and type, so convertTo writes directly into
  // h.
  H.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
  out.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const cv::Vec3d p = h * cv::Vec3d(points[i].x, points[i].y, 1.0);
    out[i] = cv::Point2f(float(p[0] / p[2]), float(p[1] / p[2]));
  }
}

void UnprojectPoints(const cv::Mat& Kinv, const std::vector<cv::Point2f>& points,
                     const std::vector<float>& depth, std::vector<cv::Point3f>& out) {
  if (points.size() != depth.size())
    cv::error(cv::Error::StsAssert, "points.size() == depth.size()", "zqcal::UnprojectPoints", __FILE__,
              __LINE__);
  cv::Mat k;
  Kinv.convertTo(k, CV_32F);
  const float a = k.at<float>(0, 0), b = k.at<float>(0, 2), c = k.at<float>(1, 1), d = k.at<float>(1, 2);
  out.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const float z = depth[i];
    // Here z is the depth itself: (0.75, 0, 1) at depth 400 gives (300, 0, 400).
    out[i] = cv::Point3f((a * points[i].x + b) * z, (c * points[i].y + d) * z, z);
  }
}

}  // namespace zqcal

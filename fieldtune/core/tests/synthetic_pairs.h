// Synthetic stereo correspondences with a known rotation and baseline.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

namespace zqcal::testing {

inline cv::Mat Rx(float a) { return (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)); }
inline cv::Mat Ry(float a) { return (cv::Mat_<float>(3, 3) << std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)); }
inline cv::Mat Rz(float a) { return (cv::Mat_<float>(3, 3) << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1); }

inline cv::Point3f Normalised(const cv::Point3f& v) { return v * (1.0f / std::sqrt(v.dot(v))); }

inline cv::Point3f Apply(const cv::Mat& M, const cv::Point3f& v) {
  const cv::Mat r = M * (cv::Mat_<float>(3, 1) << v.x, v.y, v.z);
  return {r.at<float>(0), r.at<float>(1), r.at<float>(2)};
}

// Scene points 0.5 to 3 m ahead; the left camera sees them through
// R_true^T, the right camera sits at `baseline` along direction `d` of the
// rotated frame. Returns unit left and right rays.
inline void MakeRayPairs(const cv::Mat& rTrue, const cv::Point3f& d, float baseline, int count, unsigned seed,
                         std::vector<cv::Point3f>& left, std::vector<cv::Point3f>& right) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> lateral(-0.6f, 0.6f), depth(500.0f, 3000.0f);
  const cv::Mat rInv = rTrue.t();
  const cv::Point3f centre = Normalised(d) * baseline;
  left.clear();
  right.clear();
  for (int i = 0; i < count; ++i) {
    const float z = depth(rng);
    const cv::Point3f p(lateral(rng) * z, lateral(rng) * z, z);
    left.push_back(Normalised(Apply(rInv, p)));
    right.push_back(Normalised(p - centre));
  }
}

// Unit normals of the epipolar planes through each right ray and the
// x-axis baseline, as the calibrators compute them.
inline std::vector<cv::Point3f> EpipolarNormals(const std::vector<cv::Point3f>& right) {
  std::vector<cv::Point3f> normals;
  for (const cv::Point3f& r : right) normals.push_back(Normalised(r.cross(cv::Point3f(1, 0, 0))));
  return normals;
}

inline double MaxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat a64, b64;
  a.convertTo(a64, CV_64F);
  b.convertTo(b64, CV_64F);
  return cv::norm(a64, b64, cv::NORM_INF);
}

}  // namespace zqcal::testing

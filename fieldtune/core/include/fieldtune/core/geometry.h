// Small 3x3 matrix helpers shared by every calibrator and both optimisers.
// Matrices are cv::Mat; 3-vectors are single precision.
#pragma once

#include <opencv2/core.hpp>

namespace zqcal {

namespace detail {
[[noreturn]] void RaiseNot3x3(const char* function, const char* file, int line);
[[noreturn]] void RaiseNotFloat(const char* function, const char* file, int line);
}  // namespace detail

// [1/fx, 0, -cx/fx; 0, 1/fy, -cy/fy; 0, 0, 1] of a pinhole matrix; skew and
// the bottom row are not read. The result has K's precision (float or double).
cv::Mat InvertK(const cv::Mat& K);

// M * v for a 3x3 single-precision M, without allocating: the inner
// operation of the optimisers' per-correspondence loops.
inline cv::Point3f MatMult(const cv::Mat& M, const cv::Point3f& v) {
  if (M.rows != 3 || M.cols != 3) detail::RaiseNot3x3("zqcal::MatMult", __FILE__, __LINE__);
  if (M.type() != CV_32F) detail::RaiseNotFloat("zqcal::MatMult", __FILE__, __LINE__);
  const float* r0 = M.ptr<float>(0);
  const float* r1 = M.ptr<float>(1);
  const float* r2 = M.ptr<float>(2);
  return {r0[0] * v.x + r0[1] * v.y + r0[2] * v.z,
          r1[0] * v.x + r1[1] * v.y + r1[2] * v.z,
          r2[0] * v.x + r2[1] * v.y + r2[2] * v.z};
}

// Gram-Schmidt on the first two rows of a near-rotation; the third row is
// their cross product (M's third row is not read).
cv::Mat Orthonormalize3(const cv::Mat& M);

// (x, y, z) as a 3x1 single-precision matrix.
inline cv::Mat PointToMat(const cv::Point3f& v) { return (cv::Mat_<float>(3, 1) << v.x, v.y, v.z); }

}  // namespace zqcal

/*
 * Small 3x3 matrix helpers that check shape and element type before they read any element. Failed
 * checks go through the two Raise functions, which end in an OpenCV error.
 */
#include "fieldtune/core/geometry.h"

#include <cmath>
#include <cstdlib>

namespace zqcal {
namespace detail {

void RaiseNot3x3(const char* function, const char* file, int line) {
  cv::error(cv::Error::StsAssert, "mat.cols == 3 && mat.rows == 3", function, file, line);
  std::abort();  // cv::error does not return
}

void RaiseNotFloat(const char* function, const char* file, int line) {
  cv::error(cv::Error::StsAssert, "mat.type() == CV_32F", function, file, line);
  std::abort();
}

}  // namespace detail

namespace {
// Closed form for a pinhole matrix. Only the focal lengths and the centre are read; skew is taken
// as 0 and the last row as (0, 0, 1). With fx = 500 and cx = 320 the first row becomes (0.002, 0,
// -0.64).
template <typename T>
cv::Mat InvertPinhole(const cv::Mat& K) {
  const T fx = K.at<T>(0, 0), fy = K.at<T>(1, 1), cx = K.at<T>(0, 2), cy = K.at<T>(1, 2);
  return (cv::Mat_<T>(3, 3) << T(1) / fx, T(0), -cx / fx, T(0), T(1) / fy, -cy / fy, T(0), T(0), T(1));
}
}  // namespace

cv::Mat InvertK(const cv::Mat& K) {
  if (K.rows != 3 || K.cols != 3) detail::RaiseNot3x3("zqcal::InvertK", __FILE__, __LINE__);
  if (K.type() == CV_64F) return InvertPinhole<double>(K);
  if (K.type() != CV_32F) detail::RaiseNotFloat("zqcal::InvertK", __FILE__, __LINE__);
  return InvertPinhole<float>(K);
}

// Gram-Schmidt on the first two rows. Row 0 keeps its direction, and row 1 loses its part along
// row 0. The third row of M is ignored and rebuilt as a cross product, which makes the determinant
// +1. Rows 0 and 1 must be nonzero and not parallel.
cv::Mat Orthonormalize3(const cv::Mat& M) {
  if (M.rows != 3 || M.cols != 3) detail::RaiseNot3x3("zqcal::Orthonormalize3", __FILE__, __LINE__);
  if (M.type() != CV_32F) detail::RaiseNotFloat("zqcal::Orthonormalize3", __FILE__, __LINE__);
  const float* m0 = M.ptr<float>(0);
  const float* m1 = M.ptr<float>(1);
  cv::Point3f a(m0[0], m0[1], m0[2]);
  a *= 1.0f / std::sqrt(a.dot(a));
  cv::Point3f b(m1[0], m1[1], m1[2]);
  b -= b.dot(a) * a;
  b *= 1.0f / std::sqrt(b.dot(b));
  const cv::Point3f c = a.cross(b);
  return (cv::Mat_<float>(3, 3) << a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
}

}  // namespace zqcal

/*
 * Applies rigid transforms and homographies to arrays of points in single precision. The vector
 * overloads size the output and pass on to the pointer versions, which expect room for count
 * points.
 */
#include "fieldtune/core/point_transforms.h"

namespace zqcal {

// When the type already matches, the returned header shares the input's data, so treat the result
// as read-only.
cv::Mat ConvertTo(const cv::Mat& m, int type) {
  if (m.type() == type) return m;
  cv::Mat out;
  m.convertTo(out, type);
  return out;
}

void RigidTransform(const cv::Point3f* points, size_t count, const cv::Mat& R, const cv::Mat& t,
                    cv::Point3f* out) {
  CV_Assert(R.rows == 3 && R.cols == 3 && t.total() == 3);
  cv::Mat m = cv::Mat::eye(4, 4, CV_32F);
  ConvertTo(R, CV_32F).copyTo(m(cv::Rect(0, 0, 3, 3)));
  // The reshape accepts a translation given as a row or as a column.
  ConvertTo(t, CV_32F).reshape(1, 3).copyTo(m(cv::Rect(3, 0, 1, 3)));
  const cv::Matx44f M(m.ptr<float>());
  for (size_t i = 0; i < count; ++i) {
    const cv::Vec4f q = M * cv::Vec4f(points[i].x, points[i].y, points[i].z, 1.f);
    out[i] = cv::Point3f(q[0], q[1], q[2]);
  }
}

void RigidTransform(const std::vector<cv::Point3f>& points, const cv::Mat& R, const cv::Mat& t,
                    std::vector<cv::Point3f>& out) {
  out.resize(points.size());
  RigidTransform(points.data(), points.size(), R, t, out.data());
}

void ApplyHomography(const cv::Point2f* points, size_t count, const cv::Mat& H, cv::Point2f* out) {
  CV_Assert(H.rows == 3 && H.cols == 3);
  const cv::Mat h = ConvertTo(H, CV_32F);
  // Matx reads nine consecutive floats, so a matrix with gaps between its rows is first cloned
  // into a compact one.
  const cv::Matx33f M(h.isContinuous() ? h.ptr<float>() : h.clone().ptr<float>());
  for (size_t i = 0; i < count; ++i) {
    const cv::Vec3f q = M * cv::Vec3f(points[i].x, points[i].y, 1.f);
    // The division makes the overall scale of H irrelevant.
    out[i] = cv::Point2f(q[0] / q[2], q[1] / q[2]);
  }
}

void ApplyHomography(const std::vector<cv::Point2f>& points, const cv::Mat& H, std::vector<cv::Point2f>& out) {
  out.resize(points.size());
  ApplyHomography(points.data(), points.size(), H, out.data());
}

}  // namespace zqcal

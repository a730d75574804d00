/*
 * Fits lines and planes to homogeneous rows and intersects rays with planes. Both fits take the
 * eigenvector of the smallest eigenvalue, the unit vector that minimises the summed squared
 * products with the rows, and then rescale it.
 */
#include "fieldtune/core/line_plane.h"

#include <cmath>
#include <limits>

namespace zqcal {

namespace {

// Eigenvector of the smallest eigenvalue of rows^T rows, in double precision
// (depth coordinates squared overflow float's digits).
cv::Mat SmallestEigenvector(const cv::Mat& rows) {
  cv::Mat r;
  rows.convertTo(r, CV_64F);
  const cv::Mat ata = r.t() * r;
  cv::Mat values, vectors;
  cv::eigen(ata, values, vectors);  // descending eigenvalues, vectors as rows
  return vectors.row(vectors.rows - 1).clone();
}

}  // namespace

cv::Mat ToColumn(const Line2D& line) { return (cv::Mat_<float>(3, 1) << line.a, line.b, line.c); }
cv::Mat ToColumn(const Plane3D& plane) { return (cv::Mat_<float>(4, 1) << plane.a, plane.b, plane.c, plane.d); }
cv::Mat ToColumn(float x, float y, float z) { return (cv::Mat_<float>(3, 1) << x, y, z); }
cv::Mat ToColumn(double x, double y, double z) { return (cv::Mat_<double>(3, 1) << x, y, z); }

// Scales by the length of (a, b) alone, so that a*x + b*y + c is a signed distance: (3, 4, 10)
// would become (0.6, 0.8, 2). The overall sign is arbitrary, as it is for any eigenvector.
Line2D FitLineHomogeneous(const cv::Mat& rows) {
  const cv::Mat v = SmallestEigenvector(rows);
  const double* e = v.ptr<double>();
  const double s = 1.0 / std::sqrt(e[0] * e[0] + e[1] * e[1]);
  return {float(e[0] * s), float(e[1] * s), float(e[2] * s)};
}

Plane3D FitPlaneHomogeneous(const cv::Mat& rows) {
  const cv::Mat v = SmallestEigenvector(rows);
  const double* e = v.ptr<double>();
  const double s = 1.0 / std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  return {float(e[0] * s), float(e[1] * s), float(e[2] * s), float(e[3] * s)};
}

// Intersects the whole line through p0 and p1, so tau may be negative or above 1. For the plane
// (0, 0, 1, -2), p0 at the origin and p1 = (0, 0, 1), g is 1, tau is 2 and the result is (0, 0,
// 2).
cv::Point3f IntersectRayPlane(const Plane3D& plane, const cv::Point3f& p0, const cv::Point3f& p1) {
  constexpr float kParallel = 10000 * std::numeric_limits<float>::epsilon();
  const cv::Point3f n(plane.a, plane.b, plane.c), d = p1 - p0;
  const float g = n.dot(d);
  // Nearly parallel rays give NaN coordinates, which callers have to test for. The limit of about
  // 0.0012 applies to g, which grows with the distance between p0 and p1.
  if (std::fabs(g) < kParallel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan};
  }
  const float tau = -(n.dot(p0) + plane.d) / g;
  return p0 + tau * d;
}

}  // namespace zqcal

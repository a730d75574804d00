// Normalised 2-D lines and 3-D planes, their least-squares fits on
// homogeneous rows and the intersection of a line with a plane.
#pragma once

#include <opencv2/core.hpp>

namespace zqcal {

// a x + b y + c = 0 with a^2 + b^2 = 1.
struct Line2D {
  float a, b, c;
};

// a x + b y + c z + d = 0 with a^2 + b^2 + c^2 = 1; the normal's sign is free.
struct Plane3D {
  float a, b, c, d;
};

// Column matrices for multiplying design matrices: 3x1 and 4x1 float, and
// 3x1 double for three doubles.
cv::Mat ToColumn(const Line2D& line);
cv::Mat ToColumn(const Plane3D& plane);
cv::Mat ToColumn(float x, float y, float z);
cv::Mat ToColumn(double x, double y, double z);

// Minimises the algebraic residuals of rows (x, y, 1), respectively
// (x, y, z, 1): the eigenvector of A^T A's smallest eigenvalue, scaled to a
// unit normal. Rows are not counted; too few leave the result one of many.
Line2D FitLineHomogeneous(const cv::Mat& rows);
Plane3D FitPlaneHomogeneous(const cv::Mat& rows);

// Where the whole line through p0 and p1 meets the plane; three quiet NaNs
// when |n . (p1 - p0)| < 10000 float epsilons (nearly parallel).
cv::Point3f IntersectRayPlane(const Plane3D& plane, const cv::Point3f& p0, const cv::Point3f& p1);

}  // namespace zqcal

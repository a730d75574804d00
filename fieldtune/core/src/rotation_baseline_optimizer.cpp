/*
 * Refines a relative rotation and baseline direction together by damped least squares. For each
 * pair the residual is the distance of the rotated left vector from the plane spanned by the right
 * vector and the baseline. Optimize alternates BuildNormalEquations, SolveStep and Cost, and
 * accepts a step only if the cost falls. The baseline has just two angles as unknowns, since its
 * length does not affect the residual.
 */
#include "fieldtune/core/rotation_baseline_optimizer.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "fieldtune/core/geometry.h"

namespace zqcal {
namespace {

constexpr float kLn10 = 2.30258509299404568f;

// Unit vector with azimuth theta and elevation phi; both zero give (1, 0, 0).
cv::Point3f Direction(float theta, float phi) {
  return {std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi)};
}

// Quadratic up to a, linear beyond, and both branches give a * a at the joint. With a = 1, r = 3
// costs 5 instead of 9; a negative a keeps plain squares.
float Huber(float r, float a) {
  const float abs = std::fabs(r);
  return (a < 0 || abs <= a) ? r * r : 2 * a * abs - a * a;
}

cv::Mat AsFloat(const cv::Mat& m) {
  cv::Mat out;
  m.convertTo(out, CV_32F);
  return out;
}

}  // namespace

// The product Rx(d[0]) * Ry(d[1]) * Rz(d[2]). Cosines are taken as non-negative roots, so the
// matrix matches the angles only within 90 degrees either way. The last two entries pass through
// as angle increments.
RotationBaselineStep RotationFromAngles(const float d[5]) {
  const float sa = std::sin(d[0]), sb = std::sin(d[1]), sg = std::sin(d[2]);
  const float ca = std::sqrt(1 - std::min(1.0f, sa * sa));
  const float cb = std::sqrt(1 - std::min(1.0f, sb * sb));
  const float cg = std::sqrt(1 - std::min(1.0f, sg * sg));
  RotationBaselineStep step;
  step.dR = (cv::Mat_<float>(3, 3) << cg * cb, -cb * sg, sb,
             sb * sa * cg + ca * sg, cg * ca - sb * sa * sg, -cb * sa,
             sg * sa - ca * sb * cg, ca * sb * sg + cg * sa, cb * ca);
  step.dTheta = d[3];
  step.dPhi = d[4];
  return step;
}

float RotationBaselineOptimizer::Cost(const cv::Mat& R, float theta, float phi, const std::vector<cv::Point3f>& left,
                                      const std::vector<cv::Point3f>& right, float huber) const {
  CV_Assert(left.size() == right.size());
  const cv::Point3f d = Direction(theta, phi);
  float cost = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    const cv::Point3f p = MatMult(R, left[i]);
    const cv::Point3f m = right[i].cross(d);
    cost += Huber(p.dot(m) / std::sqrt(m.dot(m)), huber);
  }
  return cost;
}

void RotationBaselineOptimizer::BuildNormalEquations(const cv::Mat& R, float theta, float phi,
                                                     const std::vector<cv::Point3f>& left,
                                                     const std::vector<cv::Point3f>& right, float huber) {
  CV_Assert(left.size() == right.size());
  const float ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  const cv::Point3f d(cp * ct, cp * st, sp);
  // Cross-product matrices of dd/dtheta and dd/dphi.
  const cv::Mat sTheta = (cv::Mat_<float>(3, 3) << 0, 0, cp * ct, 0, 0, cp * st, -cp * ct, -cp * st, 0);
  const cv::Mat sPhi = (cv::Mat_<float>(3, 3) << 0, -cp, -sp * st, cp, 0, sp * ct, sp * st, -sp * ct, 0);

  float A[5][5] = {};
  float b[5] = {};
  for (size_t i = 0; i < left.size(); ++i) {
    const cv::Point3f p = MatMult(R, left[i]);
    const cv::Point3f m = right[i].cross(d);
    const cv::Point3f n = m * (1.0f / std::sqrt(m.dot(m)));
    const float r = p.dot(n);
    // A small rotation w applied on the left moves p by w x p, so the derivative of p.n with
    // respect to w is p x n.
    const cv::Point3f pn = p.cross(n);
    float J[5] = {pn.x, pn.y, pn.z, MatMult(sTheta, p).dot(right[i]), MatMult(sPhi, p).dot(right[i])};
    if (huber >= 0 && std::fabs(r) > huber) {
      // Slope of the square root of the Huber cost at |r|. For huber = 1 and |r| = 2.5 it is 1 /
      // sqrt(4) = 0.5.
      const float s = huber / std::sqrt(2 * huber * std::fabs(r) - huber * huber);
      for (float& j : J) j *= s;
    }
    for (int u = 0; u < 5; ++u) {
      for (int v = 0; v < 5; ++v) A[u][v] += J[u] * J[v];
      b[u] += -r * J[u];
    }
  }
  // The Mat header only wraps the local array, so the clone is what lets the member outlive this
  // call.
  mNormalMatrix = cv::Mat(5, 5, CV_32F, A).clone();
  mRightHandSide = cv::Mat(5, 1, CV_32F, b).clone();
}

RotationBaselineStep RotationBaselineOptimizer::SolveStep(float lambda) const {
  Eigen::Matrix<float, 5, 5> A;
  Eigen::Matrix<float, 5, 1> b;
  for (int u = 0; u < 5; ++u) {
    for (int v = 0; v < 5; ++v) A(u, v) = mNormalMatrix.at<float>(u, v);
    // Scaling the diagonal shortens the step as lambda grows. BuildNormalEquations must have run
    // first; the members stay undamped, so they can be solved again with another lambda.
    A(u, u) *= 1 + lambda;
    b(u) = mRightHandSide.at<float>(u);
  }
  const Eigen::Matrix<float, 5, 1> delta = A.partialPivLu().solve(b);
  return RotationFromAngles(delta.data());
}

void RotationBaselineOptimizer::Optimize(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& right,
                                         const cv::Mat& R0, const cv::Mat& T0, int maxIterations, float huber,
                                         cv::Mat& R, cv::Mat& T) {
  const cv::Mat t0 = AsFloat(T0).reshape(1, 3);
  const cv::Point3f start(t0.at<float>(0), t0.at<float>(1), t0.at<float>(2));
  // T0 must not be zero, because its length divides start.z below.
  const float e = std::sqrt(start.dot(start));
  float theta = std::atan2(start.y, start.x);
  float phi = std::asin(start.z / e);

  cv::Mat rotation = AsFloat(R0).clone();
  float f = Cost(rotation, theta, phi, left, right, huber);
  float x = 0;
  bool relinearise = true;
  // The damping is 10^x, starting at 1. Rejected steps raise x until it reaches mMaxLogDamping,
  // which ends the search before maxIterations.
  for (int i = 0; x < mMaxLogDamping && i < maxIterations; ++i) {
    if (relinearise) BuildNormalEquations(rotation, theta, phi, left, right, huber);
    const RotationBaselineStep step = SolveStep(std::exp(x * kLn10));
    cv::Mat candidate = Orthonormalize3(step.dR * rotation);
    const float thetaNew = theta + step.dTheta, phiNew = phi + step.dPhi;
    const float fNew = Cost(candidate, thetaNew, phiNew, left, right, huber);
    if (fNew < f) {
      rotation = candidate;
      theta = thetaNew;
      phi = phiNew;
      f = fNew;
      x = std::max(x - mLogDampingStep, -16.0f);
      relinearise = true;
    } else {
      x += mLogDampingStep;
      // The estimate has not moved, so the stored equations are still valid and only the damping
      // changes. A NaN cost also lands here, as it fails the comparison.
      relinearise = false;
    }
  }
  R = rotation;
  // The original baseline length is put back on the refined direction.
  T = PointToMat(Direction(theta, phi) * e);
}

}  // namespace zqcal

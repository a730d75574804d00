/*
 * Refines a rotation so that rotated left vectors become perpendicular to their paired normals,
 * using damped least squares over three rotation parameters. Optimize linearises with
 * BuildNormalEquations, gets a trial rotation from SolveStep and lets Cost decide whether to keep
 * it. The normal equations live in members between these calls, so SolveStep depends on an earlier
 * build.
 */
#include "fieldtune/core/rotation_optimizer.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>
#include <opencv2/calib3d.hpp>

#include "fieldtune/core/geometry.h"

namespace zqcal {
namespace {

constexpr float kLn10 = 2.30258509299404568f;

float Huber(float r, float a) {
  const float abs = std::fabs(r);
  return (a < 0 || abs <= a) ? r * r : 2 * a * abs - a * a;
}

}  // namespace

// The vector's direction is the axis and its length the angle in radians; a zero vector gives the
// identity.
cv::Mat RotationFromVector(const cv::Mat& delta) {
  cv::Mat v, R;
  delta.convertTo(v, CV_32F);
  cv::Rodrigues(v, R);
  return R;
}

float RotationOptimizer::Cost(const cv::Mat& R, const std::vector<cv::Point3f>& left,
                              const std::vector<cv::Point3f>& normals, float huber) const {
  CV_Assert(left.size() == normals.size());
  float cost = 0;
  // The residual scales with the length of the normal, so huber is in the same units as that
  // product.
  for (size_t i = 0; i < left.size(); ++i) cost += Huber(MatMult(R, left[i]).dot(normals[i]), huber);
  return cost;
}

void RotationOptimizer::BuildNormalEquations(const cv::Mat& R, const std::vector<cv::Point3f>& left,
                                             const std::vector<cv::Point3f>& normals, float huber) {
  CV_Assert(left.size() == normals.size());
  float A[3][3] = {};
  float b[3] = {};
  for (size_t i = 0; i < left.size(); ++i) {
    const cv::Point3f p = MatMult(R, left[i]);
    const float r = p.dot(normals[i]);
    // Derivative of the residual for a small rotation applied on the left, which is why Optimize
    // multiplies the step from the left.
    cv::Point3f J = p.cross(normals[i]);
    if (huber >= 0 && std::fabs(r) > huber) J *= huber / std::sqrt(2 * huber * std::fabs(r) - huber * huber);
    const float j[3] = {J.x, J.y, J.z};
    for (int u = 0; u < 3; ++u) {
      for (int v = 0; v < 3; ++v) A[u][v] += j[u] * j[v];
      b[u] += -r * j[u];
    }
  }
  mNormalMatrix = cv::Mat(3, 3, CV_32F, A).clone();
  mRightHandSide = cv::Mat(3, 1, CV_32F, b).clone();
}

cv::Mat RotationOptimizer::SolveStep(float lambda) const {
  Eigen::Matrix3f A;
  Eigen::Vector3f b;
  for (int u = 0; u < 3; ++u) {
    for (int v = 0; v < 3; ++v) A(u, v) = mNormalMatrix.at<float>(u, v);
    // With lambda = 1, the first value used, the diagonal doubles and the step is shortened.
    A(u, u) *= 1 + lambda;
    b(u) = mRightHandSide.at<float>(u);
  }
  const Eigen::Vector3f delta = A.partialPivLu().solve(b);
  return RotationFromVector((cv::Mat_<float>(3, 1) << delta(0), delta(1), delta(2)));
}

void RotationOptimizer::Optimize(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals,
                                 const cv::Mat& R0, int maxIterations, float huber, cv::Mat& R) {
  cv::Mat rotation;
  R0.convertTo(rotation, CV_32F);
  float c = Cost(rotation, left, normals, huber);
  float x = 0;
  bool relinearise = true;
  for (int i = 0; x < mMaxLogDamping && i < maxIterations; ++i) {
    if (relinearise) BuildNormalEquations(rotation, left, normals, huber);
    // Repeated float products drift away from a true rotation, so each candidate is
    // orthonormalised before it is scored.
    cv::Mat candidate = Orthonormalize3(SolveStep(std::exp(x * kLn10)) * rotation);
    const float cNew = Cost(candidate, left, normals, huber);
    if (cNew < c) {
      rotation = candidate;
      c = cNew;
      // Success lowers the damping exponent, but not below -16, where 1 + lambda is already 1 in
      // float.
      x = std::max(x - mLogDampingStep, -16.0f);
      relinearise = true;
    } else {
      x += mLogDampingStep;
      relinearise = false;
    }
  }
  R = rotation;
}

}  // namespace zqcal

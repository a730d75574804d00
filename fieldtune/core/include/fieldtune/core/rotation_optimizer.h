// Damped Gauss-Newton over a rotation alone (a rotation vector applied on
// the left of R), with a Huber-robust cost. Pair i is a left ray l_i and the
// unit normal n_i of its right partner's epipolar plane; the residual is
// (R l_i) . n_i.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/damped_solver_state.h"

namespace zqcal {

// Rotation of a 3x1 rotation vector (Rodrigues), single precision.
cv::Mat RotationFromVector(const cv::Mat& delta);

class RotationOptimizer : public DampedSolverState {
 public:
  RotationOptimizer(float logDampingStep, float maxLogDamping) : DampedSolverState(logDampingStep, maxLogDamping) {}

  float Cost(const cv::Mat& R, const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals,
             float huber) const;

  // Rebuilds mNormalMatrix (3x3) and mRightHandSide (3x1).
  void BuildNormalEquations(const cv::Mat& R, const std::vector<cv::Point3f>& left,
                            const std::vector<cv::Point3f>& normals, float huber);

  cv::Mat SolveStep(float lambda) const;

  // From R0; writes the float rotation into R.
  void Optimize(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals, const cv::Mat& R0,
                int maxIterations, float huber, cv::Mat& R);
};

}  // namespace zqcal

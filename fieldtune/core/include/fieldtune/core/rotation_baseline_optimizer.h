// Damped Gauss-Newton over the left camera's rotation (three small angles,
// applied on the left of R) and the baseline direction (azimuth theta,
// elevation phi), with a Huber-robust cost. Pair i is a left ray l_i and a
// right ray q_i; its residual is (R l_i) . n_i with n_i the unit normal of
// the epipolar plane spanned by q_i and the baseline direction. The
// baseline length is kept.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/damped_solver_state.h"

namespace zqcal {

struct RotationBaselineStep {
  cv::Mat dR;  // 3x3 float
  float dTheta = 0;
  float dPhi = 0;
};

// Rx(d[0]) * Ry(d[1]) * Rz(d[2]), each cosine taken as sqrt(1 - sin^2) >= 0;
// d[3] and d[4] are handed back as the angle steps.
RotationBaselineStep RotationFromAngles(const float delta[5]);

class RotationBaselineOptimizer : public DampedSolverState {
 public:
  RotationBaselineOptimizer(float logDampingStep, float maxLogDamping)
      : DampedSolverState(logDampingStep, maxLogDamping) {}

  // Sum of Huber weights of the residuals; huber < 0 gives plain squares.
  float Cost(const cv::Mat& R, float theta, float phi, const std::vector<cv::Point3f>& left,
             const std::vector<cv::Point3f>& right, float huber) const;

  // Rebuilds mNormalMatrix (5x5) and mRightHandSide (5x1).
  void BuildNormalEquations(const cv::Mat& R, float theta, float phi, const std::vector<cv::Point3f>& left,
                            const std::vector<cv::Point3f>& right, float huber);

  // Solves the normal equations with their diagonal scaled by (1 + lambda).
  RotationBaselineStep SolveStep(float lambda) const;

  // From R0 and T0 (non-zero); writes float R (3x3) and T (3x1, |T| = |T0|).
  void Optimize(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& right, const cv::Mat& R0,
                const cv::Mat& T0, int maxIterations, float huber, cv::Mat& R, cv::Mat& T);
};

}  // namespace zqcal

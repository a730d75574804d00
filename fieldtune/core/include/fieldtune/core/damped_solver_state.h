// Normal-equation state of a damped least-squares (Levenberg-Marquardt)
// optimiser. The damping factor is kept as its decimal logarithm.
#pragma once

#include <opencv2/core.hpp>

namespace zqcal {

struct DampedSolverState {
  DampedSolverState(float logDampingStep, float maxLogDamping)
      : mMaxLogDamping(maxLogDamping), mLogDampingStep(logDampingStep) {}

  cv::Mat mNormalMatrix;   // J^T J of the last linearisation, n x n float
  cv::Mat mRightHandSide;  // J^T (-r), n x 1 float
  float mMaxLogDamping;    // iteration stops once log10(damping) reaches it
  float mLogDampingStep;   // log10(damping) falls by it on success, rises on failure
};

}  // namespace zqcal

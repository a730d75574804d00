// Levenberg-Marquardt driver as a state machine: it tells its caller what to
// evaluate at the current parameters and solves the damped normal equations
// by SVD. The damping is kept as its decimal logarithm in [-16, 16].
//
//   LevenbergMarquardt lm(p, m, maxIterations, epsilon);
//   for (auto req = lm.Start(x0); req != LevenbergMarquardt::kDone; req = lm.Step())
//     Evaluate(lm.Parameters(), lm.Residuals(), req == kResidualsAndJacobian ? &lm.Jacobian() : nullptr);
#pragma once

#include <opencv2/core.hpp>

namespace zqcal {

class LevenbergMarquardt {
 public:
  enum Request { kResidualsAndJacobian, kResiduals, kDone };

  // maxIterations is clamped to 1..1000; epsilon bounds the relative change
  // of the parameter vector that ends the iteration.
  LevenbergMarquardt(int parameters, int residuals, int maxIterations, double epsilon);

  // Starts at x0 (p values, any float type); asks for residuals and Jacobian.
  Request Start(const cv::Mat& x0);
  // Consumes the evaluation asked for last and says what to evaluate next.
  Request Step();

  // p x 1 double: where to evaluate, and the result once done.
  const cv::Mat& Parameters() const { return mX; }
  // m x 1 and m x p double, filled by the caller; the last residuals stay.
  cv::Mat& Residuals() { return mR; }
  cv::Mat& Jacobian() { return mJ; }
  // Accepted steps; equal to the limit when that ended the iteration.
  int Iterations() const { return mIterations; }
  int MaxIterations() const { return mMaxIterations; }
  int LogDamping() const { return mLogLambda; }

 private:
  Request TakeStep();

  int mMaxIterations;
  double mEpsilon;
  int mLogLambda = -3;
  int mIterations = 0;
  double mReferenceNorm = 0;
  bool mAwaitingJacobian = false;
  cv::Mat mX, mPrevious, mR, mJ, mA, mG;
};

}  // namespace zqcal

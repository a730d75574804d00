/*
 * Least-squares minimiser that never calls the cost function itself: Start and Step return what
 * the caller has to evaluate at the current parameters before the next Step. It alternates between
 * linearising at an accepted point and trying damped steps from it.
 */
#include "fieldtune/core/levenberg_marquardt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zqcal {

LevenbergMarquardt::LevenbergMarquardt(int parameters, int residuals, int maxIterations, double epsilon)
    : mMaxIterations(std::clamp(maxIterations, 1, 1000)),
      mEpsilon(epsilon),
      mX(parameters, 1, CV_64F, cv::Scalar(0)),
      mR(residuals, 1, CV_64F, cv::Scalar(0)),
      mJ(residuals, parameters, CV_64F, cv::Scalar(0)) {}

LevenbergMarquardt::Request LevenbergMarquardt::Start(const cv::Mat& x0) {
  CV_Assert(static_cast<int>(x0.total()) == mX.rows && x0.channels() == 1);
  x0.reshape(1, mX.rows).convertTo(mX, CV_64F);
  mLogLambda = -3;
  mIterations = 0;
  mAwaitingJacobian = true;
  return kResidualsAndJacobian;
}

LevenbergMarquardt::Request LevenbergMarquardt::TakeStep() {
  // Damping scales the diagonal of a copy, so mA stays intact for retries. The starting exponent
  // of -3 gives a factor of 1.001.
  cv::Mat damped = mA.clone();
  const double f = 1.0 + std::pow(10.0, mLogLambda);
  for (int i = 0; i < damped.rows; ++i) damped.at<double>(i, i) *= f;
  cv::Mat delta;
  cv::solve(damped, mG, delta, cv::DECOMP_SVD);
  mX = mPrevious - delta;
  return kResiduals;
}

LevenbergMarquardt::Request LevenbergMarquardt::Step() {
  if (mAwaitingJacobian) {
    // Residuals and Jacobian at the current parameters: linearise and step.
    mAwaitingJacobian = false;
    mReferenceNorm = cv::norm(mR);
    mA = mJ.t() * mJ;
    mG = mJ.t() * mR;
    mPrevious = mX.clone();
    return TakeStep();
  }
  const double norm = cv::norm(mR);
  // The step made things worse: retry from mPrevious with more damping, reusing mA and mG, so no
  // new Jacobian is needed.
  if (norm > mReferenceNorm && mLogLambda + 1 <= 16) {
    ++mLogLambda;
    return TakeStep();
  }
  // Cancels the decrement below, so the exponent stays at 16.
  if (norm > mReferenceNorm) ++mLogLambda;  // gave up raising: the step stands
  mLogLambda = std::max(mLogLambda - 1, -16);
  ++mIterations;
  // The added epsilon keeps the division defined when the previous parameters are all zero.
  const double change = cv::norm(mX - mPrevious) / (cv::norm(mPrevious) + std::numeric_limits<double>::epsilon());
  if (mIterations >= mMaxIterations || change < mEpsilon) return kDone;
  mAwaitingJacobian = true;
  return kResidualsAndJacobian;
}

}  // namespace zqcal

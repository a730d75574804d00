// Fieldtuner: the calibration step, its error and the out-of-calibration
// verdict.
#include <cmath>

#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/geometry.h"
#include "fieldtune/core/projection.h"

namespace zqcal {

float Fieldtuner::GetCalibrationError() const {
  if (GetGridLevelScore() < mConfig.mMinScoreForError) return -1.0f;
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < mStoreLeft.size() && i < mStoreInliers.size(); ++i)
    if (mStoreInliers[i]) {
      sum += std::fabs(mStoreLeft[i].y - mStoreRight[i].y);
      ++count;
    }
  return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

bool Fieldtuner::IsOutOfCalibration() const {
  const float e = GetCalibrationError();
  if (e < 0) return false;
  return e > mOutOfCalibrationLimit;
}

bool Fieldtuner::Calibrate(cv::Mat& R, cv::Mat& T) {
  R = cv::Mat();
  T = cv::Mat();
  // A zero baseline has no direction to optimise.
  if (!HasGridCoverage() || !(std::fabs(mBaseline) > 0.0f) || !std::isfinite(mBaseline)) return false;
  std::vector<cv::Point2f> left, right;
  for (size_t i = 0; i < mStoreLeft.size() && i < mStoreInliers.size(); ++i)
    if (mStoreInliers[i]) {
      left.push_back(mStoreLeft[i]);
      right.push_back(mStoreRight[i]);
    }
  // Ignored cells count as covered, so a grid can pass without a single
  // pair; the optimiser would then return its starting point as a result.
  if (static_cast<int>(left.size()) < MinCorrespondences()) return false;
  std::vector<cv::Point3f> leftRays, rightRays;
  PixelsToRays(left, mKinv, 1.0f, leftRays);
  PixelsToRays(right, mKinv, 1.0f, rightRays);
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  const cv::Mat baseline = (cv::Mat_<float>(3, 1) << mBaseline, 0.0f, 0.0f);
  cv::Mat Rf, Tf;
  if (mConfig.mRotationOnly) {
    EpipolarNormals(rightRays);
    cv::Mat Rc;
    mRotationOnlyOptimizer.Optimize(leftRays, rightRays, I, mConfig.mFinalIterations, mConfig.mHuberThreshold, Rc);
    Rf = mRr * Rc * mRl.t();
    Tf = mRr * Rc * baseline;
  } else {
    cv::Mat Rc, t;
    mRotationBaselineOptimizer.Optimize(leftRays, rightRays, I, baseline, mConfig.mFinalIterations,
                                        mConfig.mHuberThreshold, Rc, t);
    Rf = mRr * Rc * mRl.t();
    Tf = mRr * t;
  }
  Rf.convertTo(R, CV_64F);
  Tf.convertTo(T, CV_64F);
  return true;
}

}  // namespace zqcal

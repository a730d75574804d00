// The targeted calibrator's results: the rectification correction, the
// depth-scale correction as a yaw between the rectification rotations, and
// the out-of-calibration verdict.
#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/phone_pattern_calibrator.h"
#include "fieldtune/core/projection.h"

namespace {

cv::Mat ToDouble(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  return d;
}

// R = Rr J Rl^T and T = Rr J (b, 0, 0)^T for the yaw a, double precision.
void YawBetween(const cv::Mat& Rl, const cv::Mat& Rr, double b, double a, cv::Mat& R, cv::Mat& T) {
  // J turns about the y axis only and acts on the baseline as well as on the rotation. A yaw of 0
  // gives back plain Rr Rl^T and Rr (b, 0, 0)^T.
  cv::Mat J;
  cv::Rodrigues(cv::Vec3d(0, a, 0), J);
  const cv::Mat rl = ToDouble(Rl), rr = ToDouble(Rr);
  R = rr * J * rl.t();
  T = rr * J * (cv::Mat_<double>(3, 1) << b, 0, 0);
}

}  // namespace

// Sorts the values and returns the one with the longest run of exactly equal floats. Negative
// entries, such as the -1 of a pose without a size, are dropped first, and if none remain the
// result is -1.
float MostFrequentValue(const std::vector<float>& values) {
  std::vector<float> v;
  for (float x : values)
    if (x >= 0) v.push_back(x);
  if (v.empty()) return -1.0f;
  std::sort(v.begin(), v.end());
  float best = v[0];
  size_t bestRun = 0;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    // Strictly greater, so the smallest value wins a tie: 80, 100, 80, 100 gives 80.
    if (j - i > bestRun) {
      bestRun = j - i;
      best = v[i];
    }
    i = j;
  }
  return best;
}

// Refits on the inliers of the last estimate, starting from the identity. When refused it empties
// R and T, whereas the two scale methods leave them untouched on failure.
bool PhonePatternCalibrator::CalculateRectification(cv::Mat& R, cv::Mat& T) {
  if (mPhase != 0 || !IsRectificationPhaseComplete()) {
    R = cv::Mat();
    T = cv::Mat();
    return false;
  }
  std::vector<cv::Point2f> left, right;
  for (size_t i = 0; i < mLeftPoints.size() && i < mInliers.size(); ++i)
    if (mInliers[i]) {
      left.push_back(mLeftPoints[i]);
      right.push_back(mRightPoints[i]);
    }
  std::vector<cv::Point3f> leftRays, rightRays;
  zqcal::PixelsToRays(left, mKinv, 1.0f, leftRays);
  zqcal::PixelsToRays(right, mKinv, 1.0f, rightRays);
  const cv::Mat start = cv::Mat::eye(3, 3, CV_32F);
  const cv::Mat b = (cv::Mat_<float>(3, 1) << mBaseline, 0, 0);
  cv::Mat Q, Rf, Tf;
  // The rotation-only fit takes plane normals in place of the right rays and holds the baseline
  // fixed, so T keeps its length. The other fit takes the rays themselves and also returns a
  // baseline U.
  if (mConfig.mRotationOnly) {
    for (cv::Point3f& v : rightRays) {
      const cv::Point3f n = v.cross(mBaselineDirection);
      v = n * (1.0f / std::sqrt(n.dot(n)));
    }
    mRotationOptimizer.Optimize(leftRays, rightRays, start, mConfig.mFinalIterations, mConfig.mHuberThreshold, Q);
    // Q sits between the two rectification rotations, so an identity Q gives the current Rr Rl^T.
    Rf = mRr * Q * mRl.t();
    Tf = mRr * Q * b;
  } else {
    cv::Mat U;
    mRotationBaselineOptimizer.Optimize(leftRays, rightRays, start, b, mConfig.mFinalIterations,
                                        mConfig.mHuberThreshold, Q, U);
    Rf = mRr * Q * mRl.t();
    Tf = mRr * U;
  }
  R = ToDouble(Rf);
  T = ToDouble(Tf);
  return true;
}

// Measures scale from the corner poses stored during the rectification phase, so it needs no depth
// images. K, Rl and Rr describe the new rectification.
bool PhonePatternCalibrator::CalculateRectificationScale(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr,
                                                         cv::Mat& R, cv::Mat& T) {
  if (!mGridFull || mRectificationImages < mConfig.mNumRectificationImages || mPhase != 0) return false;
  cv::Mat k, rl, rr;
  K.convertTo(k, CV_32F);
  Rl.convertTo(rl, CV_32F);
  Rr.convertTo(rr, CV_32F);
  // Read from right to left: pixel to ray, old rectified frame to camera, camera to new rectified
  // frame, ray to pixel. With unchanged K and rotations the product is the identity.
  const cv::Mat Hl = k * rl.t() * mRl * mKinv;
  const cv::Mat Hr = k * rr.t() * mRr * mKinv;
  const float fx = k.at<float>(0, 0), fy = k.at<float>(1, 1), cx = k.at<float>(0, 2), cy = k.at<float>(1, 2);
  // Closed-form inverse of a camera matrix without skew.
  const cv::Mat kinv = (cv::Mat_<float>(3, 3) << 1 / fx, 0, -cx / fx, 0, 1 / fy, -cy / fy, 0, 0, 1);
  const int n = StoredPoseCount();
  if (n == 0) return false;
  zqcal::CornersLRConfig block;
  block.spacing = mConfig.mPatternPitch;
  block.maxMeanResidual = mConfig.mPlaneThreshold;
  block.maxDisparityStd = mConfig.mMaxDepthSpread;
  block.maxTilt = mConfig.mMaxTilt;
  block.minDistance = mConfig.mMinDistance;
  block.maxDistance = mConfig.mMaxDistance;
  std::vector<std::vector<cv::Point3f>> points(n);
  std::vector<float> sizes(n, -1.0f), ratios(n, -1.0f);
  std::vector<uint8_t> valid(n, 0);
  for (int i = 0; i < n; ++i) {
    std::vector<cv::Point2f> l, r;
    zqcal::TransformPoints(mPoseLeft[i], Hl, l);
    zqcal::TransformPoints(mPoseRight[i], Hr, r);
    float distance = -1;
    valid[i] = zqcal::CornersLR(l, r, kinv, mBaseline, block, points[i], sizes[i], distance, ratios[i]) == 0;
  }
  // Poses whose size differs from the most frequent one are left out, so a single misread size
  // does not distort the yaw.
  const float m = MostFrequentValue(sizes);
  for (int i = 0; i < n; ++i)
    if (sizes[i] != m) valid[i] = 0;
  double a = 0;
  if (zqcal::CalculateScaleCalibration(ToDouble(k), mBaseline, points, ratios, a, valid) != 0) return false;
  YawBetween(Rl, Rr, mBaseline, a, R, T);
  return true;
}

// Needs all scale slots filled. The yaw is placed between the rotations in force in the scale
// phase, whether GoToScalePhase set them or SkipToScalePhase kept them.
bool PhonePatternCalibrator::CalculateScale(cv::Mat& R, cv::Mat& T) {
  if (!mScaleComplete || mPhase != 1) return false;
  const float m = MostFrequentValue(mScaleSizes);
  std::vector<uint8_t> valid(mScaleSizes.size(), 1);
  for (size_t i = 0; i < valid.size(); ++i)
    if (mScaleSizes[i] != m) valid[i] = 0;
  double a = 0;
  if (zqcal::CalculateScaleCalibration(ToDouble(mK), mBaseline, mScalePoints, mScaleRatios, a, valid) != 0)
    return false;
  YawBetween(mRl, mRr, mBaseline, a, R, T);
  return true;
}

// The product with the transposed reference is the identity when R equals the constructor's
// rotation, so the angles measure the drift from it. One angle over its limit is enough, and the
// first has the tightest limit.
bool PhonePatternCalibrator::IsOutOfCalibration(const cv::Mat& R) const {
  cv::Mat r;
  R.convertTo(r, CV_32F);
  const cv::Vec3f a = zqcal::RotationAnglesZYX(r * mReferenceRotation.t());
  return std::fabs(a[0]) > 0.00024435f || std::fabs(a[1]) > 0.00061087f || std::fabs(a[2]) > 0.00061087f;
}

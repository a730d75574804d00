/*
 * Collects still, distinct views of a two-row target from a rectified stereo pair and a colour
 * camera, then refines the colour camera's pose from them. AddImages filters each image triple and
 * stores its corners under one common index; once mNumTargetImages sets are held, capture closes
 * and CalculateRGBCalibration can run. That method measures the target in stereo, places its
 * points in the left camera frame and fits them to the colour corners. The tracker carries timing
 * and motion state between calls, so triples should arrive in time order.
 */
#include "fieldtune/core/phone_pattern_rgb_calibrator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/colour_depth_pose.h"
#include "fieldtune/core/geometry.h"
#include "fieldtune/core/phone_pattern_calibrator.h"
#include "fieldtune/core/projection.h"

using zqcal::CornerDetectionResult;

PhonePatternRGBCalibrationConfig::PhonePatternRGBCalibrationConfig()
    : mPatternPitch(10.0f),
      mMaxTargetSpeed(250.0f),
      mMinTargetShift(25.0f),
      mMinImageInterval(200),
      mSpeedWindow(3000),
      mTrackingWindow(1500),
      mMinPoseShift(60.0f),
      mNumTargetImages(6),
      mFinalIterations(400),
      mHuberThreshold(0.0005f) {}

namespace {

// Shape counts as well as type: Dc must be a 1x5 row and Tc a 3x1 column, so their transposes are
// refused.
bool IsDouble(const cv::Mat& m, int rows, int cols) {
  return m.rows == rows && m.cols == cols && m.depth() == CV_64F && m.channels() == 1;
}

cv::Mat ToFloat(const cv::Mat& m) {
  cv::Mat f;
  m.convertTo(f, CV_32F);
  return f;
}

cv::Mat ToDouble(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  return d;
}

}  // namespace

// Throws std::runtime_error on a wrong matrix or size before deriving anything from it. The
// tracker handles three cameras: 0 left, 1 right, 2 colour.
PhonePatternRGBCalibrator::PhonePatternRGBCalibrator(const cv::Mat& K, const cv::Mat& Rl, double baseline,
                                                     const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& Rc,
                                                     const cv::Mat& Tc, const PhonePatternRGBCalibrationConfig& config,
                                                     bool orientationAligned, cv::Size stereoSize,
                                                     cv::Size colourSize)
    : mConfig(config), mTracker(3), mStereoSize(stereoSize), mColourSize(colourSize) {
  if (!IsDouble(K, 3, 3)) throw std::runtime_error("Invalid Krect matrix!");
  if (!IsDouble(Rl, 3, 3)) throw std::runtime_error("Invalid Rl matrix!");
  if (!IsDouble(Kc, 3, 3)) throw std::runtime_error("Invalid Kc matrix!");
  if (!IsDouble(Dc, 1, 5)) throw std::runtime_error("Invalid Dc matrix!");
  if (!IsDouble(Rc, 3, 3)) throw std::runtime_error("Invalid Rc matrix!");
  if (!IsDouble(Tc, 3, 1)) throw std::runtime_error("Invalid Tc matrix!");
  if (stereoSize.width < 1 || stereoSize.height < 1) throw std::runtime_error("Invalid image size for LR!");
  if (colourSize.width < 1 || colourSize.height < 1) throw std::runtime_error("Invalid rgb size for RGB!");
  mK = ToFloat(K);
  mKinv = ToFloat(zqcal::InvertK(K));
  mRl = ToFloat(Rl);
  mKc = ToFloat(Kc);
  mKcinv = ToFloat(zqcal::InvertK(Kc));
  mDc = ToFloat(Dc);
  mRc = ToFloat(Rc);
  mTc = ToFloat(Tc);
  mBaseline = static_cast<float>(baseline);
  const float fx = mK.at<float>(0, 0);
  // These limits are in pixels of the left stereo image, because motion and pose distance are
  // measured on its corners.
  mSpeedLimit = fx * mConfig.mMaxTargetSpeed / 1000.0f;
  mShiftLimit = fx * mConfig.mMinTargetShift / 1000.0f;
  mPoseShiftLimit = static_cast<float>(stereoSize.width) * mConfig.mMinPoseShift / 1280.0f;
  // Two detectors are set up because the colour image may differ in size from the stereo images.
  zqcal::SetDefaultCornerDetectorParameters(stereoSize.width, stereoSize.height, orientationAligned, &mStereoDetector);
  zqcal::SetDefaultCornerDetectorParameters(colourSize.width, colourSize.height, orientationAligned, &mColourDetector);
  const size_t n = std::max(0, mConfig.mNumTargetImages);
  mCapturedLeft.resize(n);
  mCapturedRight.resize(n);
  mCapturedColour.resize(n);
}

PhonePatternRGBCalibrator::~PhonePatternRGBCalibrator() = default;

// Stores the corners of a triple only if it passes each test, and otherwise returns the status of
// the first that fails. Movement, stillness and novelty are judged on the left corners alone.
int PhonePatternRGBCalibrator::AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& colour,
                                         int64_t t) {
  if (mCaptureComplete) return kColourComplete;
  if (left.type() != CV_8UC1 || right.type() != CV_8UC1 || colour.type() != CV_8UC1 || left.size() != mStereoSize ||
      right.size() != left.size() || colour.size() != mColourSize)
    return kColourBadInput;
  zqcal::PatternTracker& k = mTracker;
  if (k.lastAccepted != zqcal::kNoTimestamp && t - k.lastAccepted < mConfig.mMinImageInterval) return kColourTooSoon;

  std::vector<CornerDetectionResult> previous;
  const bool tracking = k.ChooseMode(t, mConfig.mTrackingWindow, previous);
  std::vector<cv::Point2f> l, r, c;
  const CornerDetectionResult rl = k.Detect(0, left, mStereoDetector, previous[0], tracking, l);
  bool moved = true, still = false;
  if (rl.mStatus == 0)
    k.MotionTests(l, mLastStored > 0 ? &mCapturedLeft[mLastStored] : nullptr, t, mShiftLimit, mSpeedLimit,
                  mConfig.mSpeedWindow, moved, still);
  const CornerDetectionResult rr = k.Detect(1, right, mStereoDetector, previous[1], tracking, r);
  const CornerDetectionResult rc = k.Detect(2, colour, mColourDetector, previous[2], tracking, c);
  const bool fl = rl.mStatus == 0, fr = rr.mStatus == 0, fc = rc.mStatus == 0;
  if (!fl || !fr || !fc) {
    // Tested from most to fewest missing cameras, so the status names each camera that failed.
    if (!fl && !fr && !fc) return kColourNotFoundAll;
    if (!fl && !fr) return kColourNotFoundLeftRight;
    if (!fl && !fc) return kColourNotFoundLeftColour;
    if (!fl) return kColourNotFoundLeft;
    if (!fr && !fc) return kColourNotFoundRightColour;
    if (!fr) return kColourNotFoundRight;
    return kColourNotFoundColour;
  }
  // The later loops use one index for all three lists, so equal lengths are required from here on.
  if (r.size() != l.size() || c.size() != l.size()) return kColourCountMismatch;
  k.Record({rl, rr, rc}, {l, r, c});

  // Depth is fb divided by disparity: fx = 800, baseline 50 and disparity 100 give 400. The
  // absolute value makes the sign of the baseline irrelevant here.
  const float fb = mK.at<float>(0, 0) * std::fabs(mBaseline);
  float depthSum = 0, vertical = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    depthSum += fb / (l[i].x - r[i].x);
    vertical += std::fabs(l[i].y - r[i].y);
  }
  // Matching corners of a rectified pair share a row, so a mean y difference above one pixel
  // refuses the triple. This happens before lastAccepted is set, so the refusal does not restart
  // the minimum interval.
  if (vertical / static_cast<float>(l.size()) > 1.0f) return kColourVerticalMismatch;
  mLastTargetDistance = depthSum / static_cast<float>(l.size());
  // Set before the movement and stillness verdicts, so a triple refused by either of them restarts
  // the minimum interval.
  k.lastAcceptedLeft = l;
  k.lastAccepted = t;
  // After a capture the target must move before the next one. The first moved triple clears the
  // flag, and later triples may then be unmoved while the target settles.
  if (!moved) {
    if (k.acceptedUnmoved) return kColourNotMoved;
  } else {
    k.acceptedUnmoved = false;
  }
  if (!still) return kColourNotStill;
  k.lastStill = t;
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i].x - r[i].x > 126.0f) return kColourTooNear;
  // A view closer than mPoseShiftLimit to one already captured is refused, which keeps the stored
  // sets distinct.
  for (int s = 0; s < mCaptured; ++s)
    if (mPoseShiftLimit > zqcal::MeanPointDistance(mCapturedLeft[s], l)) return kColourPositionNotNew;

  mCapturedLeft[mCaptured] = l;
  mCapturedRight[mCaptured] = r;
  mCapturedColour[mCaptured] = c;
  mLastStored = mCaptured;
  // Closing the capture makes the next call return at once, so mCaptured does not run past the
  // allocated slots.
  if (++mCaptured >= mConfig.mNumTargetImages) mCaptureComplete = true;
  k.acceptedUnmoved = true;
  return kColourUsed;
}

void PhonePatternRGBCalibrator::GetLastROILeftCamera(std::vector<cv::Point2f>& roi) const {
  roi = zqcal::PatternRegionFromCorners(mTracker.lastDetected[0]);
}

void PhonePatternRGBCalibrator::GetLastROIRightCamera(std::vector<cv::Point2f>& roi) const {
  roi = zqcal::PatternRegionFromCorners(mTracker.lastDetected[1]);
}

void PhonePatternRGBCalibrator::GetLastROIRGBCamera(std::vector<cv::Point2f>& roi) const {
  roi = zqcal::PatternRegionFromCorners(mTracker.lastDetected[2]);
}

// Works in two passes: the first finds the target's row distance from all sets, the second uses it
// to build matching lists of 3D points and colour pixels for a single fit.
bool PhonePatternRGBCalibrator::CalculateRGBCalibration(cv::Mat& R, cv::Mat& T) const {
  // Every set is needed: an incomplete capture has no result.
  if (!mCaptureComplete) return false;
  const float fb = mK.at<float>(0, 0) * std::fabs(mBaseline);
  const int n = mConfig.mNumTargetImages;
  std::vector<float> sizes(n);
  for (int i = 0; i < n; ++i) {
    const std::vector<cv::Point2f>& l = mCapturedLeft[i];
    const std::vector<cv::Point2f>& r = mCapturedRight[i];
    const size_t p = l.size() / 2;
    std::vector<float> z(l.size());
    for (size_t j = 0; j < l.size(); ++j) z[j] = fb / (l[j].x - r[j].x);
    std::vector<cv::Point3f> X;
    zqcal::UnprojectPoints(mKinv, l, z, X);
    float rowDistance = 0, spacing = 0;
    // Point j of the first row faces point p + j of the second, so the mean length of these pairs
    // is the distance between the rows.
    for (size_t j = 0; j < p; ++j) rowDistance += static_cast<float>(cv::norm(X[p + j] - X[j]));
    rowDistance /= static_cast<float>(p);
    for (size_t j = 0; j + 1 < p; ++j)
      spacing += static_cast<float>(cv::norm(X[j + 1] - X[j]) + cv::norm(X[p + j + 1] - X[p + j]));
    // Each row has p - 1 gaps, hence 2p - 2 in total; p must be at least 2.
    spacing /= static_cast<float>(2 * p - 2);
    // Only the ratio of two measured lengths is used, so a common scale error in depth cancels,
    // and rounding removes noise. Row distance 81 and spacing 10.1 give 8.02, rounded to 8, so the
    // size is 80 at pitch 10.
    sizes[i] = static_cast<float>(std::lround(rowDistance / spacing)) * mConfig.mPatternPitch;
  }
  // One size serves all sets, so a set that was rounded to the wrong multiple does not get a model
  // of its own.
  const float D = MostFrequentValue(sizes);
  const cv::Mat K = ToDouble(mK), Rl = ToDouble(mRl);
  std::vector<cv::Point3f> target;
  std::vector<cv::Point2f> image;
  for (int i = 0; i < n; ++i) {
    const size_t p = mCapturedLeft[i].size() / 2;
    std::vector<cv::Point3f> model;
    // The model points follow the order of the stored corners, first row then second, because the
    // pose solver pairs them by index.
    for (int row = 0; row < 2; ++row)
      for (size_t j = 0; j < p; ++j) model.emplace_back(j * mConfig.mPatternPitch, row * D, 0.0f);
    cv::Mat rvec, tvec, Q;
    zqcal::SolvePnPLR(K, mBaseline, model, mCapturedLeft[i], mCapturedRight[i], rvec, tvec);
    cv::Rodrigues(ToDouble(rvec), Q);
    // The pose is solved in the rectified frame. Multiplying by Rl carries rotation and
    // translation over to the left camera frame, where the colour camera's pose is defined.
    const cv::Mat A = Rl * Q, a = Rl * ToDouble(tvec);
    for (const cv::Point3f& m : model) {
      const cv::Mat y = A * (cv::Mat_<double>(3, 1) << m.x, m.y, m.z) + a;
      target.emplace_back(static_cast<float>(y.at<double>(0)), static_cast<float>(y.at<double>(1)),
                          static_cast<float>(y.at<double>(2)));
    }
    // Appended in the same order as the target points above, so target[i] and image[i] stay a pair
    // across all sets.
    image.insert(image.end(), mCapturedColour[i].begin(), mCapturedColour[i].end());
  }
  const double e =
      zqcal::RefineRGBRotation(target, image, ToDouble(mKc), ToDouble(mDc), ToDouble(mRc), ToDouble(mTc), R, T);
  // A negative result means the fit failed. R and T are handed straight to the fit, so check the
  // return value before using them.
  return e >= 0;
}

// Compares R with the colour rotation given to the constructor: equal rotations make the product
// the identity and the angles zero. All three angles share one limit, and exceeding it in one is
// enough.
bool PhonePatternRGBCalibrator::IsOutOfCalibration(const cv::Mat& R) const {
  cv::Mat r;
  R.convertTo(r, CV_32F);
  const cv::Vec3f a = zqcal::RotationAnglesZYX(r * mRc.t());
  return std::fabs(a[0]) > 0.00122098f || std::fabs(a[1]) > 0.00122098f || std::fabs(a[2]) > 0.00122098f;
}

// The colour calibrator: the two-row target held still at several distinct
// positions is found in the left, right and colour images; its 3-D points
// from the stereo pair and its colour-image points give the colour camera's
// pose relative to the depth camera. Lengths in mm, times in ms.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/pattern_corner_detector.h"
#include "fieldtune/core/pattern_intake.h"

struct PhonePatternRGBCalibrationConfig {
  PhonePatternRGBCalibrationConfig();

  float mPatternPitch;
  float mMaxTargetSpeed;
  float mMinTargetShift;
  int64_t mMinImageInterval;
  int64_t mSpeedWindow;
  int64_t mTrackingWindow;
  float mMinPoseShift;
  int32_t mNumTargetImages;
  int32_t mFinalIterations;  // reserved
  float mHuberThreshold;     // reserved
};

// Statuses of PhonePatternRGBCalibrator::AddImages.
enum ColourStatus : int {
  kColourUsed = 0,
  kColourBadInput = 1,
  kColourTooSoon = 2,
  kColourNotFoundLeft = 3,         // left only
  kColourNotFoundRight = 4,        // right only
  kColourNotFoundColour = 5,       // colour only
  kColourNotFoundLeftRight = 6,
  kColourNotFoundLeftColour = 7,
  kColourNotFoundRightColour = 8,
  kColourNotFoundAll = 9,
  kColourCountMismatch = 10,
  kColourNotStill = 11,
  kColourTooNear = 12,
  kColourNotMoved = 13,
  kColourPositionNotNew = 14,
  kColourVerticalMismatch = 15,
  kColourComplete = 16,
};

class PhonePatternRGBCalibrator {
 public:
  // K, Rl, Kc, Rc: 3x3 double; Dc 1x5, Tc 3x1 double; baseline in mm. Throws
  // std::runtime_error on invalid arguments.
  PhonePatternRGBCalibrator(const cv::Mat& K, const cv::Mat& Rl, double baseline, const cv::Mat& Kc,
                            const cv::Mat& Dc, const cv::Mat& Rc, const cv::Mat& Tc,
                            const PhonePatternRGBCalibrationConfig& config, bool orientationAligned,
                            cv::Size stereoSize, cv::Size colourSize);
  ~PhonePatternRGBCalibrator();
  PhonePatternRGBCalibrator(const PhonePatternRGBCalibrator&) = delete;
  PhonePatternRGBCalibrator& operator=(const PhonePatternRGBCalibrator&) = delete;

  // Three 8-bit images: left, right and the colour image's luma.
  int AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& colour, int64_t timestamp);
  bool IsCaptureComplete() const { return mCaptureComplete; }
  void GetLastROILeftCamera(std::vector<cv::Point2f>& roi) const;
  void GetLastROIRightCamera(std::vector<cv::Point2f>& roi) const;
  void GetLastROIRGBCamera(std::vector<cv::Point2f>& roi) const;

  // Colour camera rotation (3x3) and translation (3x1), double; false while
  // the capture is incomplete or when the refinement fails.
  bool CalculateRGBCalibration(cv::Mat& R, cv::Mat& T) const;
  bool IsOutOfCalibration(const cv::Mat& R) const;

  int CapturedCount() const { return mCaptured; }
  float LastTargetDistance() const { return mLastTargetDistance; }
  const cv::Mat& FactoryRotation() const { return mRc; }
  const cv::Mat& FactoryTranslation() const { return mTc; }

 private:
  PhonePatternRGBCalibrationConfig mConfig;
  zqcal::CornerDetectorParameters mStereoDetector{}, mColourDetector{};
  zqcal::PatternTracker mTracker;
  std::vector<std::vector<cv::Point2f>> mCapturedLeft, mCapturedRight, mCapturedColour;
  int mLastStored = -1, mCaptured = 0;
  bool mCaptureComplete = false;
  float mLastTargetDistance = -1.0f;
  float mSpeedLimit, mShiftLimit, mPoseShiftLimit;
  cv::Size mStereoSize, mColourSize;
  cv::Mat mK, mKinv, mRl, mKc, mKcinv, mDc, mRc, mTc;
  float mBaseline;
};

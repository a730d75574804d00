// The targeted calibrator: a flat target with two parallel rows of equally
// spaced points, held still at many positions in front of the stereo camera.
// Phase 0 collects left-right correspondences over a coarse image grid and
// estimates the rotation that restores epipolar alignment; phase 1 measures
// the target's size at several distances from the depth image and turns the
// scale error into a yaw of the right camera. Lengths in mm, times in ms.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/pattern_corner_detector.h"
#include "fieldtune/core/pattern_intake.h"
#include "fieldtune/core/ransac_rotation_estimator.h"
#include "fieldtune/core/rotation_baseline_optimizer.h"
#include "fieldtune/core/rotation_optimizer.h"
#include "fieldtune/core/scale_calibration.h"

struct PhonePatternCalibrationConfig {
  PhonePatternCalibrationConfig();

  float mPatternPitch;
  float mMaxTargetSpeed;
  float mMinTargetShift;
  int64_t mMinImageInterval;
  int64_t mSpeedWindow;
  int64_t mTrackingWindow;
  int32_t mPoseSlots;
  int32_t mBorderMode;
  bool mRotationOnly;
  float mNearTestDistance;
  int32_t mRansacTrials;
  int32_t mRansacIterations;
  float mInlierThreshold;
  int32_t mFinalIterations;
  float mHuberThreshold;
  int32_t mModelExtendColumns;
  int32_t mModelExtendRows;
  int32_t mModelRowSubdivision;
  int32_t mCellLevel1Points;
  int32_t mCellLevel2Points;
  int32_t mMaxPointsPerCell;
  int32_t mNumRectificationImages;
  float mPlaneThreshold;
  int32_t mPlaneIterations;
  float mMaxTilt;
  float mMaxDepthSpread;
  float mMinDistance;
  float mMaxDistance;
  float mMinDepthFill;
  float mMinPoseShift;
  int32_t mNumTargetImages;
};

// Statuses of PhonePatternCalibrator::AddImages.
enum TargetedStatus : int {
  kTargetedUsed = 0,
  kTargetedBadInput = 1,
  kTargetedTooSoon = 2,
  kTargetedNotFoundLeft = 3,
  kTargetedNotFoundRight = 4,
  kTargetedNotFoundBoth = 5,
  kTargetedCountMismatch = 6,
  kTargetedNotStill = 7,
  kTargetedTooNear = 8,
  kTargetedTooFar = 9,
  kTargetedNotMoved = 10,
  kTargetedPositionNotNew = 11,
  kTargetedFewPlaneSamples = 12,
  kTargetedLittleDepth = 13,
  kTargetedTiltOrSpread = 14,
  kTargetedVerticalMismatch = 15,
  kTargetedComplete = 16,
};

class PhonePatternCalibrator {
 public:
  // K, Rl, Rr: 3x3 double (rectified camera matrix, rectification
  // rotations as the tables read them); baseline in mm. Throws
  // std::runtime_error on invalid arguments.
  PhonePatternCalibrator(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, double baseline,
                         const PhonePatternCalibrationConfig& config, bool orientationAligned, cv::Size imageSize,
                         cv::Size gridSize);
  ~PhonePatternCalibrator();
  PhonePatternCalibrator(const PhonePatternCalibrator&) = delete;
  PhonePatternCalibrator& operator=(const PhonePatternCalibrator&) = delete;

  // 8-bit left and right images; the 16-bit depth image is read in phase 1.
  int AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& depth, int64_t timestamp);

  bool IsRectificationPhaseComplete() const;
  bool IsScalePhaseComplete() const { return mScaleComplete; }
  bool GoToScalePhase(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr);
  bool SkipToScalePhase();
  float GetGridLevelScore() const;
  void GetLastROILeftCamera(std::vector<cv::Point2f>& roi) const;
  void GetLastROIRightCamera(std::vector<cv::Point2f>& roi) const;

  // Corrected stereo rotation (3x3) and translation (3x1), double.
  bool CalculateRectification(cv::Mat& R, cv::Mat& T);
  bool CalculateRectificationScale(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, cv::Mat& R, cv::Mat& T);
  bool CalculateScale(cv::Mat& R, cv::Mat& T);
  bool IsOutOfCalibration(const cv::Mat& R) const;

  int Phase() const { return mPhase; }
  int RectificationImageCount() const { return mRectificationImages; }
  int ScaleImageCount() const { return mScaleImages; }
  float LastTargetDistance() const { return mLastTargetDistance; }
  const cv::Mat& GridLevels() const { return mGridLevels; }
  const cv::Mat& ReferenceRotation() const { return mReferenceRotation; }
  // The inlier correspondences of phase 0 (left, right).
  const std::vector<cv::Point2f>& AccumulatedLeft() const { return mLeftPoints; }

 private:
  void AccumulateCorrespondences(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right);
  void UpdateRectificationEstimate();
  void UpdateGridLevels();
  int StoredPoseCount() const { return mPoseRingFull ? mConfig.mPoseSlots : mPoseNext; }

  PhonePatternCalibrationConfig mConfig;
  zqcal::CornerDetectorParameters mDetector{};
  zqcal::CornersDConfig mScaleBlock;
  zqcal::PatternTracker mTracker;
  std::vector<std::vector<cv::Point2f>> mPoseLeft, mPoseRight;
  int mPoseNext = 0, mLastStoredPose = -1;
  bool mPoseRingFull = false;
  std::vector<std::vector<cv::Point3f>> mScalePoints;
  std::vector<float> mScaleSizes, mScaleRatios;
  int mScaleSlot = 0;
  bool mScaleComplete = false;
  float mLastTargetDistance = -1.0f;
  cv::Mat mCellCounts, mCellInliers, mGridLevels, mCellMask;
  int mColumns, mRows, mWidth, mHeight, mCellWidth, mCellHeight;
  bool mGridFull = false;
  std::vector<cv::Point2f> mLeftPoints, mRightPoints, mPreviousLeft, mPreviousRight;
  std::vector<unsigned char> mInliers;
  std::vector<cv::Point3f> mLeftRays, mRightNormals;
  cv::Mat mK, mKinv, mRl, mRr;
  cv::Mat mRelativeRotation, mRelativeTranslation, mReferenceRotation, mReferenceTranslation;
  cv::Point3f mBaselineDirection{1, 0, 0};
  float mBaseline;
  float mSpeedLimit, mShiftLimit, mPoseShiftLimit, mNearRayLength;
  zqcal::RansacRotationEstimator mEstimator{true};
  zqcal::RotationOptimizer mRotationOptimizer{0.5f, 5.0f};
  zqcal::RotationBaselineOptimizer mRotationBaselineOptimizer{0.5f, 5.0f};
  int mPhase = 0;
  int mRectificationImages = 0, mScaleImages = 0;
};

// The most frequent non-negative value (the smaller one on a tie); -1 when
// there is none.
float MostFrequentValue(const std::vector<float>& values);

/*
 * Fills a configuration object with its default values and shares one constant instance of it with
 * callers. The constructor sets the numbers, the accessor hands out the instance by reference, and
 * a namespace-scope constant calls the accessor while the program loads.
 */
#include "fieldtune/core/targetless_config.h"

namespace zqcal {

// The mFast and mAkaze thresholds, border offsets and keypoint limits start from equal numbers, so
// tuning one group leaves the other at the old values.
TargetlessCalibrationConfig::TargetlessCalibrationConfig()
    : mFastThresholdFixed(12),
      mFastThresholdFixedBorder(10),
      mFastThresholdMin(8),
      mFastThresholdMax(16),
      mFastThresholdStart(10),
      mFastBorderOffset(-2),
      mFastLowKeypoints(16),
      mFastHighKeypoints(32),
      mFastMaxKeypointsPerCell(64),
      mBriefBytes(64),
      mSubpixelHalfWindow(18),
      mAkazeThresholdFixed(12),
      mAkazeThresholdFixedBorder(10),
      mAkazeThresholdMin(8),
      mAkazeThresholdMax(16),
      mAkazeThresholdStart(10),
      mAkazeBorderOffset(-2),
      mAkazeLowKeypoints(16),
      mAkazeHighKeypoints(32),
      mAkazeMaxKeypointsPerCell(64),
      mAkazeDescriptorSize(64),
      mCellLevel1Pairs(12),
      mCellLevel2Pairs(24),
      mCellLevel3Pairs(48),
      mFrameLevel1Pairs(6),
      mFrameLevel2Pairs(12),
      mCellMargin(28),
      mMaxPairsPerCell(128),
      mLevelHistory(5),
      mMinImageChange(0.125f),
      mDisparityCells(2.0f),
      mMaxVerticalCells(0.15f),
      mMinScoreForError(0.005f),
      mMinCoverageScore(0.005f),
      mMinFrameInterval(200),
      mRansacTrials(200),
      mRansacIterations(30),
      mInlierThreshold(0.0005f),
      mFinalIterations(400),
      mHuberThreshold(0.0005f),
      mRotationOnly(false),
      mWarmStart(true),
      mIgnoreBorders(0) {}

const TargetlessCalibrationConfig& DefaultTargetlessCalibrationConfig() {
  // A function-local static is constructed on the first call, so another file's static initialiser
  // may call this before kMadeAtLoad is set and still get a finished object.
  static const TargetlessCalibrationConfig config;
  return config;
}

namespace {
// Made at load time, not at the first calibrator.
[[maybe_unused]] const bool kMadeAtLoad = (DefaultTargetlessCalibrationConfig(), true);
}  // namespace

}  // namespace zqcal

// Tuning values of the targetless calibrator. A cell is one cell of the
// coverage grid; interior cells are those off the grid's outer ring.
#pragma once

#include <cstdint>

namespace zqcal {

struct TargetlessCalibrationConfig {
  TargetlessCalibrationConfig();

  int32_t mFastThresholdFixed;         // interior cells, fixed thresholds
  int32_t mFastThresholdFixedBorder;   // border cells, fixed thresholds
  int32_t mFastThresholdMin;           // adaptive threshold range
  int32_t mFastThresholdMax;
  int32_t mFastThresholdStart;
  int32_t mFastBorderOffset;           // border cells use current - offset
  int32_t mFastLowKeypoints;           // mean per cell below: threshold - 1
  int32_t mFastHighKeypoints;          // mean per cell above: threshold + 1
  int32_t mFastMaxKeypointsPerCell;    // image limit = value x cells
  int32_t mBriefBytes;
  int32_t mSubpixelHalfWindow;
  int32_t mAkazeThresholdFixed;        // AKAZE thresholds are x 100000
  int32_t mAkazeThresholdFixedBorder;
  int32_t mAkazeThresholdMin;
  int32_t mAkazeThresholdMax;
  int32_t mAkazeThresholdStart;
  int32_t mAkazeBorderOffset;
  int32_t mAkazeLowKeypoints;
  int32_t mAkazeHighKeypoints;
  int32_t mAkazeMaxKeypointsPerCell;
  int32_t mAkazeDescriptorSize;        // bits
  int32_t mCellLevel1Pairs;            // stored inlier pairs per level
  int32_t mCellLevel2Pairs;
  int32_t mCellLevel3Pairs;
  int32_t mFrameLevel1Pairs;           // inlier pairs of one frame per level
  int32_t mFrameLevel2Pairs;
  int32_t mCellMargin;                 // detection window beyond the cell
  int32_t mMaxPairsPerCell;            // pair store capacity of a cell
  int32_t mLevelHistory;               // level grids whose minimum is published
  float mMinImageChange;               // motion test limit
  float mDisparityCells;               // disparity search range, cell widths
  float mMaxVerticalCells;             // vertical match tolerance, cell heights
  float mMinScoreForError;             // grid score below which the error is -1
  float mMinCoverageScore;             // grid score from which the grid is covered
  int64_t mMinFrameInterval;           // ms between processed frames
  int32_t mRansacTrials;
  int32_t mRansacIterations;
  float mInlierThreshold;              // epipolar residual of an inlier
  int32_t mFinalIterations;
  float mHuberThreshold;
  bool mRotationOnly;                  // final step without the baseline direction
  bool mWarmStart;                     // inlier selection starts from its last best
  int32_t mIgnoreBorders;              // 1: the grid's outer ring is ignored
};

// The library-wide default, made when the library loads; each new
// calibrator starts from a copy.
const TargetlessCalibrationConfig& DefaultTargetlessCalibrationConfig();

}  // namespace zqcal

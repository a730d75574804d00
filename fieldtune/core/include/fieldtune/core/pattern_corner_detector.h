// Detection of the bar target: a row of N >= 2 dark bars as wide as the light
// gaps between them, the pattern continuing in the opposite phase beyond both
// bar ends so that every bar corner is a checkerboard junction. Returns the
// 4N bar corners with subpixel accuracy in two rows of 2N.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

struct CornerDetectorParameters {
  int mDownsampleFactor;       // averaging factor of the working image when >= 2
  bool mHorizontalBars;        // bars along x, stacked from the bottom upwards
  float mMinSegmentArea;       // per 640-pixel-wide working image
  float mSegmentAreaRatio;     // largest-segment cut of the segmentation
  int mMinThreshold;           // clamps of the base grey threshold
  int mMaxThreshold;
  float mRefineEpsilon;        // squared step, pixels^2
  int mMaxRefineWindow;        // largest final half-window
  int mMaxRefineIterations;
  float mSpacingPerWindow;     // final half-window = mean corner spacing / this
  float mContrastLimit;        // junction test of the per-bar refinement
  float mSaturationFraction;   // saturation test of the final refinement
  float mBlurLimit;            // blur test of the final refinement, per 640 px width
  float mFitTolerance;         // px: half the minimum bar side, line and homography inlier distance
  float mMaxResidual;          // px: largest corner distance from the fitted model
};

enum CornerDetectionStatus {
  kCornersFound = 0,
  kNoBarsAccepted = 1,
  kModelResidualTooLarge = 2,
  kWindowSaturated = 4,
  kWindowBlurred = 5,
  kFewerCornersThanBefore = 6,
};

struct CornerDetectionResult {
  int mStatus;
  int mCornersPerRow;       // 2N; -1 on failure
  float mThresholdFactor;   // 0 on failure
  int mDilation;            // -1, 0 or 1; -255 on failure
};

// The result to pass when there is no previous one.
constexpr CornerDetectionResult kNoPreviousCornerResult{-1, -1, 0.0f, -255};

enum CornerSearchMode { kTrackCorners = 0, kSearchPair = 1, kSearchQuadruple = 2, kSearchAll = 3 };

// Defaults for images of width x height. Non-positive sizes print a message,
// leave *out untouched and return false.
bool SetDefaultCornerDetectorParameters(int width, int height, bool horizontalBars, CornerDetectorParameters* out);

// Mode 0 tries only previous's threshold factor and dilation (previous must
// have status 0 and at least 2 corners per row); modes 1 and 2 try the pair or
// quadruple of factors at *cycleIndex and move it on when nothing is found;
// mode 3 tries every factor (*cycleIndex 0). On success *corners holds the
// first row (P0, P1 of each bar) then the second row (P2, P3), bars upright
// from left to right, horizontal from the bottom upwards; otherwise it is
// cleared. Throws std::runtime_error for invalid input.
CornerDetectionResult DetectPatternCorners(const cv::Mat& image, const CornerDetectorParameters& params,
                                           const CornerDetectionResult& previous, int mode, int* cycleIndex,
                                           std::vector<cv::Point2f>* corners);

// The target model of n bars: 10 units wide, 100 long, period 20, in the
// output layout.
std::vector<cv::Point2f> PatternModelPoints(int bars, bool horizontalBars);

}  // namespace zqcal

// The targetless (natural-scene) calibrator. It finds point features cell by
// cell on a coarse grid over rectified left and right images, matches them,
// keeps consistent matches over many frames until every cell holds enough,
// and then estimates the rotation (and baseline direction) that restores
// the epipolar alignment of the two cameras.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "fieldtune/core/brief_extractor.h"
#include "fieldtune/core/calibrator.h"
#include "fieldtune/core/ransac_rotation_estimator.h"
#include "fieldtune/core/rotation_baseline_optimizer.h"
#include "fieldtune/core/rotation_optimizer.h"
#include "fieldtune/core/targetless_config.h"

namespace zqcal {

// Statuses of Fieldtuner::AddImages.
enum TargetlessStatus : int {
  kTargetlessUsed = 0,
  kTargetlessBadImage = 1,      // wrong type or size
  kTargetlessBadMask = 2,       // mask is not rows x columns
  kTargetlessUnchanged = 3,     // too soon, or the scene has not changed enough
  kTargetlessTooManyKeypoints = 4,
  kTargetlessNoKeypoints = 5,
  kTargetlessGridFull = 6,
};

enum FeatureAlgorithm : int { kFeaturesFastBrief = 0, kFeaturesAkaze = 1 };

// Cell mask values.
enum CellMaskValue : uint8_t {
  kCellStoreFirst = 0,  // new pairs go ahead of the older ones
  kCellStoreAfter = 1,  // new pairs only fill the room older ones leave
  kCellUnwanted = 2,    // left image skipped, nothing new stored
};

class Fieldtuner final : public Calibrator {
 public:
  // K, Rl, Rr: 3x3 double. Throws std::runtime_error on bad arguments.
  Fieldtuner(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, double baseline,
             const TargetlessCalibrationConfig& config, cv::Size imageSize, cv::Size gridSize,
             bool fixedThresholds, int featureAlgorithm);
  ~Fieldtuner();
  Fieldtuner(const Fieldtuner&) = delete;
  Fieldtuner& operator=(const Fieldtuner&) = delete;

  // One rectified 8-bit pair with the caller's rows x columns cell mask;
  // returns a TargetlessStatus.
  int AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, bool frameGrid, int64_t timestamp);

  bool HasGridCoverage() const override;
  float GetCalibrationError() const override;
  bool IsOutOfCalibration() const override;
  // False, with R and T empty, without grid coverage or with fewer inlier
  // pairs than the optimiser has unknowns (MinCorrespondences()).
  bool Calibrate(cv::Mat& R, cv::Mat& T) override;
  // Each pair gives one epipolar constraint: three for the rotation alone,
  // five with the baseline direction.
  int MinCorrespondences() const { return mConfig.mRotationOnly ? 3 : 5; }

  // Sum over cells of min(level, 2) / (2 x cells); ignored cells count 2.
  float GetGridLevelScore() const;
  bool IsGridFull() const { return mGridFull; }
  // Published levels 0..3 (255 = ignored border cell), rows x columns CV_8U.
  const cv::Mat& GetGridLevels() const { return mLevelGrid; }
  // 0/1/2 per cell for the last frame, rows x columns CV_8U.
  const cv::Mat& GetFrameFeaturesGrid() const { return mFrameFeaturesGrid; }

  // Per-frame steps, in the order AddImages runs them.
  float ExtractFeatures(const cv::Mat& image, const cv::Mat& mask, bool isRight, std::vector<cv::KeyPoint>& keypoints,
                        cv::Mat& descriptors);
  void MatchFeatures(const std::vector<cv::KeyPoint>& left, const std::vector<cv::KeyPoint>& right,
                     const cv::Mat& leftDescriptors, const cv::Mat& rightDescriptors,
                     std::vector<cv::DMatch>& matches) const;
  void CollectFrameMatches();
  void FilterFrameMatches();
  void UpdateFrameFeaturesGrid();
  void AccumulateMatches(const std::vector<cv::DMatch>& matches, const cv::Mat& mask);
  void FilterAccumulatedMatches();
  void UpdateGrid();

  // State, for callers that show it.
  int CurrentThreshold() const { return mThreshold; }
  float OutOfCalibrationLimit() const { return mOutOfCalibrationLimit; }
  cv::Size CellSize() const { return {mCellWidth, mCellHeight}; }
  cv::Size GridSize() const { return {mColumns, mRows}; }
  const TargetlessCalibrationConfig& Config() const { return mConfig; }
  const std::vector<cv::KeyPoint>& LeftKeypoints() const { return mLeftKeypoints; }
  const std::vector<cv::KeyPoint>& RightKeypoints() const { return mRightKeypoints; }
  const std::vector<cv::DMatch>& Matches() const { return mMatches; }
  const std::vector<cv::Point2f>& StoreLeft() const { return mStoreLeft; }
  const std::vector<cv::Point2f>& StoreRight() const { return mStoreRight; }
  const std::vector<unsigned char>& StoreInliers() const { return mStoreInliers; }
  const std::vector<unsigned char>& FrameInliers() const { return mFrameInliers; }

 private:
  bool IsBorderCell(int row, int col) const;
  bool CellWanted(const cv::Mat& mask, int row, int col, bool isRight) const;
  // Cell of a left-image point; false when it lies outside the grid.
  bool CellOf(const cv::Point2f& p, int& row, int& col) const;
  // atBound: the threshold was at its lower or upper bound before the update.
  void AdaptThreshold(float leftMean, bool& atBound);
  bool ThinKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, bool atMinimum) const;
  void FilterPairs(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right,
                   std::vector<cv::Point3f>& leftRays, std::vector<cv::Point3f>& normals,
                   std::vector<unsigned char>& flags);
  void EpipolarNormals(std::vector<cv::Point3f>& rays) const;

  TargetlessCalibrationConfig mConfig;
  int mColumns, mRows;
  int mWidth, mHeight;
  int mCellWidth = 0, mCellHeight = 0;
  int mFeatureAlgorithm;
  bool mFixedThresholds;
  int mThreshold = 0;
  float mOutOfCalibrationLimit = 0;

  cv::Ptr<cv::FastFeatureDetector> mFast;
  std::shared_ptr<BriefExtractor> mBrief;
  cv::Ptr<cv::AKAZE> mAkaze;

  std::vector<cv::KeyPoint> mLeftKeypoints, mRightKeypoints;
  cv::Mat mLeftDescriptors, mRightDescriptors;
  std::vector<cv::DMatch> mMatches;  // queryIdx: right keypoint, trainIdx: left keypoint
  cv::Point3f mBaselineDirection{1, 0, 0};

  std::vector<cv::Point2f> mFrameLeft, mFrameRight;
  std::vector<unsigned char> mFrameInliers;
  std::vector<cv::Point2f> mStoreLeft, mStoreRight;
  std::vector<unsigned char> mStoreInliers;
  std::vector<cv::Point2f> mOldLeft, mOldRight;
  std::vector<cv::Point3f> mFrameLeftRays, mFrameNormals, mStoreLeftRays, mStoreNormals;
  cv::Mat mStoreCellCounts, mInlierCellCounts, mFrameCellCounts;  // CV_32S
  cv::Mat mFrameFeaturesGrid;                                     // CV_8U
  std::vector<cv::Mat> mLevelRing;                                // CV_8U
  int mRingIndex = 0;
  cv::Mat mLevelGrid;                                             // CV_8U
  bool mGridFull = false;
  bool mHasLastTimestamp = false;
  int64_t mLastTimestamp = 0;
  cv::Mat mPreviousImage;

  RansacRotationEstimator mEstimator;
  RotationOptimizer mRotationOnlyOptimizer;
  RotationBaselineOptimizer mRotationBaselineOptimizer;
};

// Moves the right keypoint of each match to sub-pixel precision by a
// parabola through the window SSDs at +-1 pixel in x and in y.
void RefineMatches(const cv::Mat& left, const cv::Mat& right, const std::vector<cv::KeyPoint>& leftKeypoints,
                   std::vector<cv::KeyPoint>& rightKeypoints, const std::vector<cv::DMatch>& matches,
                   int halfWindow);

// Sum of squared differences of the (2h + 1)^2 windows centred on a and b.
int PatchSSD(const cv::Mat& a, const cv::Mat& b, cv::Point pa, cv::Point pb, int halfWindow);

}  // namespace zqcal

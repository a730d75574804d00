// Fieldtuner: per-frame intake, inlier filtering, the pair store and the
// coverage grids.
#include <algorithm>
#include <cmath>

#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/projection.h"

namespace zqcal {

// Runs one stereo frame through the intake: cheap checks first, then features, matching, the
// optional per-frame grid, the image-change test and last the pair store with its coverage grid.
// Each early return names the stage that refused the frame. Only a frame that returns
// kTargetlessUsed has touched the store and the ring of grid levels, but a refused one may already
// have changed the threshold, the timestamp and the frame grid.
int Fieldtuner::AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, bool frameGrid,
                          int64_t timestamp) {
  if (left.type() != CV_8UC1 || right.type() != CV_8UC1 || mask.type() != CV_8UC1 || left.cols != mWidth ||
      left.rows != mHeight || right.size() != left.size())
    return kTargetlessBadImage;
  if (mask.rows != mRows || mask.cols != mColumns) return kTargetlessBadMask;
  if (mGridFull) return kTargetlessGridFull;
  // A timestamp that runs backwards counts as too soon, as does an equal one. An interval of zero
  // or less turns the limit off.
  if (mHasLastTimestamp && mConfig.mMinFrameInterval > 0) {
    // Unsigned difference: no overflow whatever the two values are.
    const bool tooSoon = timestamp < mLastTimestamp ||
                         static_cast<uint64_t>(timestamp) - static_cast<uint64_t>(mLastTimestamp) <
                             static_cast<uint64_t>(mConfig.mMinFrameInterval);
    if (tooSoon) return kTargetlessUnchanged;
  }

  const float leftMean = ExtractFeatures(left, mask, false, mLeftKeypoints, mLeftDescriptors);
  ExtractFeatures(right, mask, true, mRightKeypoints, mRightDescriptors);
  bool atMinimum = false;
  // Runs before the test for empty keypoints, so that a frame without features still takes part in
  // the adaptation and the next frame can do better.
  AdaptThreshold(leftMean, atMinimum);
  if (mLeftKeypoints.empty() || mRightKeypoints.empty()) return kTargetlessNoKeypoints;
  // Set only once both images gave keypoints: a featureless frame does not hold back the next one,
  // while a frame refused further down does.
  mLastTimestamp = timestamp;
  mHasLastTimestamp = true;
  if (!ThinKeypoints(mLeftKeypoints, mLeftDescriptors, atMinimum) ||
      !ThinKeypoints(mRightKeypoints, mRightDescriptors, atMinimum))
    return kTargetlessTooManyKeypoints;

  MatchFeatures(mLeftKeypoints, mRightKeypoints, mLeftDescriptors, mRightDescriptors, mMatches);
  if (mFeatureAlgorithm != kFeaturesAkaze)
    RefineMatches(left, right, mLeftKeypoints, mRightKeypoints, mMatches, mConfig.mSubpixelHalfWindow);
  // Comes before the change test, so the per-frame grid stays current even for frames that are
  // then reported as unchanged.
  if (frameGrid) {
    CollectFrameMatches();
    FilterFrameMatches();
    UpdateFrameFeaturesGrid();
  }

  if (mPreviousImage.empty()) {
    mPreviousImage = left.clone();
  } else {
    const double change =
        std::sqrt(cv::norm(left, mPreviousImage, cv::NORM_L2) / (static_cast<double>(mWidth) * mHeight));
    if (change < mConfig.mMinImageChange) return kTargetlessUnchanged;
    // The reference is replaced only when the change was large enough. Slow drift is therefore
    // measured against the last image that passed and adds up until it passes too.
    left.copyTo(mPreviousImage);
  }

  AccumulateMatches(mMatches, mask);
  FilterAccumulatedMatches();
  UpdateGrid();
  return kTargetlessUsed;
}

// trainIdx selects the left keypoint and queryIdx the right one; AccumulateMatches relies on the
// same convention, so both must change together.
void Fieldtuner::CollectFrameMatches() {
  mFrameLeft.resize(mMatches.size());
  mFrameRight.resize(mMatches.size());
  for (size_t i = 0; i < mMatches.size(); ++i) {
    mFrameLeft[i] = mLeftKeypoints[mMatches[i].trainIdx].pt;
    mFrameRight[i] = mRightKeypoints[mMatches[i].queryIdx].pt;
  }
}

// Replaces each ray in place by the unit normal of the plane through that ray and the baseline.
// The matching ray of the other camera, once rotated into this frame, lies in the same plane, so
// its dot product with the normal is zero.
void Fieldtuner::EpipolarNormals(std::vector<cv::Point3f>& rays) const {
  for (cv::Point3f& r : rays) {
    const cv::Point3f n = r.cross(mBaselineDirection);
    r = n * (1.0f / std::sqrt(n.dot(n)));
  }
}

// Marks the inliers among pixel pairs. `normals` first holds the right rays and is then
// overwritten with their epipolar normals, so no extra buffer is needed. The estimate in `best` is
// dropped; callers get only the flags, which are read by pair index.
void Fieldtuner::FilterPairs(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right,
                             std::vector<cv::Point3f>& leftRays, std::vector<cv::Point3f>& normals,
                             std::vector<unsigned char>& flags) {
  PixelsToRays(left, mKinv, 1.0f, leftRays);
  PixelsToRays(right, mKinv, 1.0f, normals);
  EpipolarNormals(normals);
  cv::Mat best;
  mEstimator.Estimate(leftRays, normals, cv::Mat::eye(3, 3, CV_32F), mConfig.mRansacTrials,
                      mConfig.mRansacIterations, mConfig.mInlierThreshold, flags, best);
}

void Fieldtuner::FilterFrameMatches() {
  FilterPairs(mFrameLeft, mFrameRight, mFrameLeftRays, mFrameNormals, mFrameInliers);
}

void Fieldtuner::FilterAccumulatedMatches() {
  FilterPairs(mStoreLeft, mStoreRight, mStoreLeftRays, mStoreNormals, mStoreInliers);
}

void Fieldtuner::UpdateFrameFeaturesGrid() {
  mFrameCellCounts.setTo(0);
  for (size_t i = 0; i < mFrameLeft.size() && i < mFrameInliers.size(); ++i) {
    int row, col;
    if (mFrameInliers[i] && CellOf(mFrameLeft[i], row, col)) ++mFrameCellCounts.at<int32_t>(row, col);
  }
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      const int n = mFrameCellCounts.at<int32_t>(r, c);
      // The higher level is tested first. With limits of 2 and 5 pairs, for example, 4 inliers
      // give level 1 and 5 give level 2.
      mFrameFeaturesGrid.at<uint8_t>(r, c) = n >= mConfig.mFrameLevel2Pairs ? 2 : n >= mConfig.mFrameLevel1Pairs ? 1 : 0;
    }
}

// Rebuilds the store from nothing in order of priority, since the first pairs to reach a cell take
// its places. With a capacity of 10, a cell with 8 old pairs and 5 new ones keeps 5 new and 5 old
// under kCellStoreFirst, but 8 old and 2 new under kCellStoreAfter. New matches in cells with
// another mask value are not stored.
void Fieldtuner::AccumulateMatches(const std::vector<cv::DMatch>& matches, const cv::Mat& mask) {
  // Copied before the clear below, because the old pairs have to compete again for places in their
  // cells.
  mOldLeft = mStoreLeft;
  mOldRight = mStoreRight;
  mStoreCellCounts.setTo(0);
  const int capacity = mConfig.mMaxPairsPerCell;
  mStoreLeft.clear();
  mStoreRight.clear();
  mStoreLeft.reserve(static_cast<size_t>(mRows) * mColumns * static_cast<size_t>(std::max(0, capacity)));
  mStoreRight.reserve(mStoreLeft.capacity());
  const auto append = [&](const cv::Point2f& l, const cv::Point2f& r) {
    int row, col;
    if (!CellOf(l, row, col)) return;
    int& count = mStoreCellCounts.at<int32_t>(row, col);
    if (count >= capacity) return;
    ++count;
    mStoreLeft.push_back(l);
    mStoreRight.push_back(r);
  };
  const auto appendMatches = [&](uint8_t wanted) {
    for (const cv::DMatch& m : matches) {
      const cv::Point2f& l = mLeftKeypoints[m.trainIdx].pt;
      int row, col;
      if (CellOf(l, row, col) && mask.at<uint8_t>(row, col) == wanted) append(l, mRightKeypoints[m.queryIdx].pt);
    }
  };
  appendMatches(kCellStoreFirst);
  for (size_t i = 0; i < mOldLeft.size(); ++i) append(mOldLeft[i], mOldRight[i]);
  appendMatches(kCellStoreAfter);
}

// Turns this frame's inlier counts into levels, writes them to the next ring slot and merges all
// slots into mLevelGrid. FilterAccumulatedMatches must have run on the current store, as the flags
// are matched to pairs by index.
void Fieldtuner::UpdateGrid() {
  mInlierCellCounts.setTo(0);
  for (size_t i = 0; i < mStoreLeft.size() && i < mStoreInliers.size(); ++i) {
    int row, col;
    if (mStoreInliers[i] && CellOf(mStoreLeft[i], row, col)) ++mInlierCellCounts.at<int32_t>(row, col);
  }
  cv::Mat& entry = mLevelRing[static_cast<size_t>(mRingIndex)];
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      int32_t& n = mInlierCellCounts.at<int32_t>(r, c);
      uint8_t level = n >= mConfig.mCellLevel3Pairs   ? 3
                      : n >= mConfig.mCellLevel2Pairs ? 2
                      : n >= mConfig.mCellLevel1Pairs ? 1
                                                      : 0;
      // 255 is above every real level, so an ignored border cell can neither lower the minimum nor
      // block a full grid.
      if (mConfig.mIgnoreBorders == 1 && IsBorderCell(r, c)) {
        n = 0;
        level = 255;
      }
      entry.at<uint8_t>(r, c) = level;
    }
  mRingIndex = (mRingIndex + 1) % static_cast<int>(mLevelRing.size());

  mLevelRing[0].copyTo(mLevelGrid);
  // The minimum means that a cell only counts as covered when it was covered in every slot: levels
  // 3, 2 and 1 merge to 1.
  for (size_t k = 1; k < mLevelRing.size(); ++k) cv::min(mLevelGrid, mLevelRing[k], mLevelGrid);
  bool full = true;
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      uint8_t& level = mLevelGrid.at<uint8_t>(r, c);
      // Set again after the merge, so the border does not depend on what the other slots hold.
      if (mConfig.mIgnoreBorders == 1 && IsBorderCell(r, c)) level = 255;
      if (level < 2) full = false;
    }
  // Once this is true, AddImages refuses further frames with kTargetlessGridFull.
  mGridFull = full;
}

// Average coverage from 0 to 1. Levels are capped at 2, so 3 and the border value 255 count as
// complete: a 2x2 grid with levels 3, 1, 0 and 255 gives (2 + 1 + 0 + 2) / 8 = 0.625.
float Fieldtuner::GetGridLevelScore() const {
  double sum = 0;
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) sum += std::min<int>(mLevelGrid.at<uint8_t>(r, c), 2);
  return static_cast<float>(sum / (2.0 * mRows * mColumns));
}

// Weaker than a full grid, since well covered cells can make up for an empty one.
bool Fieldtuner::HasGridCoverage() const { return GetGridLevelScore() >= mConfig.mMinCoverageScore; }

}  // namespace zqcal

// The targeted calibrator: construction, image intake, grid and phases.
#include "fieldtune/core/phone_pattern_calibrator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/geometry.h"
#include "fieldtune/core/projection.h"

using zqcal::CornerDetectionResult;

// Two of these defaults are tied together. AccumulateCorrespondences caps a cell at
// mMaxPointsPerCell and UpdateGridLevels asks for mCellLevel2Points inliers, so with a cap below
// that level no open cell could reach level 2 and the rectification phase could not complete.
PhonePatternCalibrationConfig::PhonePatternCalibrationConfig()
    : mPatternPitch(10.0f),
      mMaxTargetSpeed(250.0f),
      mMinTargetShift(25.0f),
      mMinImageInterval(200),
      mSpeedWindow(3000),
      mTrackingWindow(1500),
      mPoseSlots(30),
      mBorderMode(2),
      mRotationOnly(true),
      mNearTestDistance(600.0f),
      mRansacTrials(100),
      mRansacIterations(60),
      mInlierThreshold(0.0005f),
      mFinalIterations(400),
      mHuberThreshold(0.0005f),
      mModelExtendColumns(1),
      mModelExtendRows(0),
      mModelRowSubdivision(3),
      mCellLevel1Points(4),
      mCellLevel2Points(8),
      mMaxPointsPerCell(64),
      mNumRectificationImages(15),
      mPlaneThreshold(5.0f),
      mPlaneIterations(100),
      mMaxTilt(0.2617994f),
      mMaxDepthSpread(0.1f),
      mMinDistance(200.0f),
      mMaxDistance(1000.0f),
      mMinDepthFill(0.75f),
      mMinPoseShift(60.0f),
      mNumTargetImages(6) {}

namespace {

// The depth must match exactly, so a float matrix is rejected, not converted.
bool Is3x3Double(const cv::Mat& m) { return m.rows == 3 && m.cols == 3 && m.depth() == CV_64F && m.channels() == 1; }

// convertTo fills a buffer of its own, so members built from this do not share data with the
// caller's matrices.
cv::Mat ToFloat(const cv::Mat& m) {
  cv::Mat f;
  m.convertTo(f, CV_32F);
  return f;
}

// Status of a scale-phase measurement code.
int MeasurementStatus(int code) {
  // AddImages asks only about non-zero codes. Codes 4 and 7 share one status, and an unlisted code
  // is reported as bad input.
  switch (code) {
    case 1: return kTargetedVerticalMismatch;
    case 2: return kTargetedLittleDepth;
    case 3: return kTargetedFewPlaneSamples;
    case 4: return kTargetedTiltOrSpread;
    case 5: return kTargetedTooNear;
    case 6: return kTargetedTooFar;
    case 7: return kTargetedTiltOrSpread;
    case 8: return kTargetedCountMismatch;
    default: return kTargetedBadInput;
  }
}

}  // namespace

// Checks the input first and throws std::runtime_error, then derives the pixel limits, the grid
// and the buffers that AddImages relies on. The tracker handles two cameras, 0 for left and 1 for
// right.
PhonePatternCalibrator::PhonePatternCalibrator(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr,
                                               double baseline, const PhonePatternCalibrationConfig& config,
                                               bool orientationAligned, cv::Size imageSize, cv::Size gridSize)
    : mConfig(config), mTracker(2) {
  if (!Is3x3Double(K)) throw std::runtime_error("Invalid Krect matrix!");
  if (!Is3x3Double(Rl)) throw std::runtime_error("Invalid Rl matrix!");
  if (!Is3x3Double(Rr)) throw std::runtime_error("Invalid Rr matrix!");
  if (imageSize.width < 1 || imageSize.height < 1) throw std::runtime_error("Invalid image size!");
  if (gridSize.width < 1 || gridSize.height < 1) throw std::runtime_error("Invalid grid size!");

  mK = ToFloat(K);
  mKinv = ToFloat(zqcal::InvertK(K));
  mBaseline = static_cast<float>(baseline);
  const float fx = mK.at<float>(0, 0);
  // Both limits turn a length into pixels as seen from 1000 units away: with fx = 800 the default
  // 250 gives 200 pixels and 25 gives 20.
  mSpeedLimit = fx * mConfig.mMaxTargetSpeed / 1000.0f;
  mShiftLimit = fx * mConfig.mMinTargetShift / 1000.0f;
  // The limit is stated for an image 1280 pixels wide and scales with the width, so 60 becomes 30
  // at 640 pixels.
  mPoseShiftLimit = static_cast<float>(imageSize.width) * mConfig.mMinPoseShift / 1280.0f;
  mNearRayLength = fx * mBaseline / (mBaseline * 1000.0f / mConfig.mNearTestDistance);
  mRl = ToFloat(Rl);
  mRr = ToFloat(Rr);

  mColumns = gridSize.width;
  mRows = gridSize.height;
  mWidth = imageSize.width;
  mHeight = imageSize.height;
  mCellCounts = cv::Mat::zeros(mRows, mColumns, CV_32S);
  mCellInliers = cv::Mat::zeros(mRows, mColumns, CV_32S);
  mGridLevels = cv::Mat::zeros(mRows, mColumns, CV_8U);
  mCellMask = cv::Mat::ones(mRows, mColumns, CV_8U);
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      // Mode 0 masks the left column, 1 the left and right columns, 2 the whole rim, and another
      // value masks nothing.
      const bool border = mConfig.mBorderMode == 0   ? c == 0
                          : mConfig.mBorderMode == 1 ? (c == 0 || c == mColumns - 1)
                          : mConfig.mBorderMode == 2 ? (r == 0 || r == mRows - 1 || c == 0 || c == mColumns - 1)
                                                     : false;
      if (border) {
        mCellMask.at<uint8_t>(r, c) = 0;
        mGridLevels.at<uint8_t>(r, c) = 255;
      }
    }
  const size_t capacity = static_cast<size_t>(mColumns) * mRows * std::max(0, mConfig.mMaxPointsPerCell);
  for (auto* v : {&mLeftPoints, &mRightPoints, &mPreviousLeft, &mPreviousRight}) v->reserve(capacity);
  mInliers.reserve(capacity);
  mLeftRays.reserve(capacity);
  mRightNormals.reserve(capacity);

  const cv::Mat b = (cv::Mat_<float>(3, 1) << mBaseline, 0, 0);
  mRelativeRotation = mRr * mRl.t();
  mRelativeTranslation = mRr * b;
  // Cloned because plain cv::Mat assignment shares the buffer. GoToScalePhase recomputes the
  // relative pair, while IsOutOfCalibration goes on comparing with the rotation given here.
  mReferenceRotation = mRelativeRotation.clone();
  mReferenceTranslation = mRelativeTranslation.clone();
  // Rounded up so that the cells cover the whole image: 1280 pixels over 12 columns give 107, and
  // pixel 1279 falls in column 11. Rounding down to 106 would put it in column 12, outside the
  // grid.
  mCellWidth = (mWidth + mColumns - 1) / mColumns;
  mCellHeight = (mHeight + mRows - 1) / mRows;

  zqcal::SetDefaultCornerDetectorParameters(mWidth, mHeight, orientationAligned, &mDetector);
  mScaleBlock.spacing = mConfig.mPatternPitch;
  mScaleBlock.planeThreshold = mConfig.mPlaneThreshold;
  mScaleBlock.maxDisparityStd = mConfig.mMaxDepthSpread;
  mScaleBlock.ransacIterations = mConfig.mPlaneIterations;
  mScaleBlock.maxTilt = mConfig.mMaxTilt;
  mScaleBlock.minValidFraction = mConfig.mMinDepthFill;
  mScaleBlock.minDistance = mConfig.mMinDistance;
  mScaleBlock.maxDistance = mConfig.mMaxDistance;

  mPoseLeft.resize(std::max(0, mConfig.mPoseSlots));
  mPoseRight.resize(mPoseLeft.size());
  const size_t scaleSlots = std::max(0, mConfig.mNumTargetImages);
  mScalePoints.resize(scaleSlots);
  mScaleSizes.assign(scaleSlots, 0.0f);
  mScaleRatios.assign(scaleSlots, 0.0f);
}

PhonePatternCalibrator::~PhonePatternCalibrator() = default;

// Once both conditions hold, AddImages refuses more images in this phase, which freezes the points
// and inliers that the results are computed from.
bool PhonePatternCalibrator::IsRectificationPhaseComplete() const {
  return mGridFull && mRectificationImages >= mConfig.mNumRectificationImages;
}

// Runs one stereo pair through format checks, corner detection, motion tests and pose tests, and
// returns at the first that fails. Depth is used only in phase 1. The tracker is updated along the
// way, so a refused pair can still affect the next call.
int PhonePatternCalibrator::AddImages(const cv::Mat& left, const cv::Mat& right, const cv::Mat& depth,
                                      int64_t t) {
  if ((mPhase == 0 && IsRectificationPhaseComplete()) || (mPhase == 1 && mScaleComplete)) return kTargetedComplete;
  if (left.type() != CV_8UC1 || right.type() != CV_8UC1 || (mPhase == 1 && depth.type() != CV_16UC1))
    return kTargetedBadInput;
  if (left.cols != mWidth || left.rows != mHeight || right.size() != left.size() ||
      (mPhase == 1 && depth.size() != left.size()))
    return kTargetedBadInput;
  zqcal::PatternTracker& k = mTracker;
  if (k.lastAccepted != zqcal::kNoTimestamp && t - k.lastAccepted < mConfig.mMinImageInterval)
    return kTargetedTooSoon;

  std::vector<CornerDetectionResult> previous;
  const bool tracking = k.ChooseMode(t, mConfig.mTrackingWindow, previous);
  std::vector<cv::Point2f> leftCorners, rightCorners;
  const CornerDetectionResult l = k.Detect(0, left, mDetector, previous[0], tracking, leftCorners);
  bool moved = true, still = false;
  // Both motion results come from the left corners alone. They are computed before Record and
  // before lastAcceptedLeft is replaced, so they see the earlier state.
  if (l.mStatus == 0)
    k.MotionTests(leftCorners, mLastStoredPose > 0 ? &mPoseLeft[mLastStoredPose] : nullptr, t, mShiftLimit,
                  mSpeedLimit, mConfig.mSpeedWindow, moved, still);
  const CornerDetectionResult r = k.Detect(1, right, mDetector, previous[1], tracking, rightCorners);
  if (l.mStatus != 0 && r.mStatus != 0) return kTargetedNotFoundBoth;
  if (l.mStatus != 0) return kTargetedNotFoundLeft;
  if (r.mStatus != 0) return kTargetedNotFoundRight;
  if (leftCorners.size() != rightCorners.size()) return kTargetedCountMismatch;
  k.Record({l, r}, {leftCorners, rightCorners});

  // A used pair sets acceptedUnmoved, and the target must then move before another is taken. The
  // first moved pair clears the flag, so later pairs may be unmoved while the target comes to
  // rest.
  if (!moved) {
    if (k.acceptedUnmoved) return kTargetedNotMoved;
  } else {
    k.acceptedUnmoved = false;
  }
  // Set before the stillness test, so a pair refused as not still also restarts the minimum
  // interval.
  k.lastAcceptedLeft = leftCorners;
  k.lastAccepted = t;
  if (!still) return kTargetedNotStill;
  k.lastStill = t;

  // The corners are two rows of p points, one after the other, so index row * p + i is point i of
  // a row.
  const size_t n = leftCorners.size(), p = n / 2;
  if (mPhase == 0) {
    std::vector<cv::Point3f> rays;
    zqcal::PixelsToRays(leftCorners, mKinv, mNearRayLength, rays);
    for (size_t row = 0; row < 2; ++row)
      for (size_t i = 0; i + 1 < p; ++i) {
        const cv::Point3f d = rays[row * p + i + 1] - rays[row * p + i];
        // Neighbouring rays are cut at mNearRayLength, and a gap wider than the pitch means the
        // target is nearer than that. With length 600 and pitch 10, rays 1 degree apart end about
        // 10.5 apart and are refused.
        if (std::sqrt(d.dot(d)) > mConfig.mPatternPitch) return kTargetedTooNear;
      }
  } else {
    for (size_t i = 0; i < n; ++i)
      if (leftCorners[i].x - rightCorners[i].x > 126.0f) return kTargetedTooNear;
  }

  // A pose is new when its mean corner distance to each stored pose is at least mPoseShiftLimit.
  // In the rectification phase a repeated pose still adds correspondences and is merely not
  // stored; in the scale phase it is refused.
  bool isNew = true;
  for (int s = 0; s < StoredPoseCount() && isNew; ++s)
    if (mPoseShiftLimit > zqcal::MeanPointDistance(mPoseLeft[s], leftCorners)) isNew = false;
  if (!isNew && mPhase == 1) return kTargetedPositionNotNew;

  if (mPhase == 1) {
    std::vector<cv::Point3f> points;
    float size = -1, distance = -1, ratio = -1;
    const int code =
        zqcal::CornersD(leftCorners, rightCorners, depth, mKinv, mBaseline, mScaleBlock, points, size, distance, ratio);
    // Nothing has been stored yet, so a failed measurement leaves the slot free for the next pair.
    if (code != 0) return MeasurementStatus(code);
    mScalePoints[mScaleSlot] = points;
    mScaleSizes[mScaleSlot] = size;
    mScaleRatios[mScaleSlot] = ratio;
    mLastTargetDistance = distance;
    ++mScaleImages;
    // Filling the last slot makes AddImages refuse further pairs, so the measurements are not
    // overwritten.
    if (++mScaleSlot >= mConfig.mNumTargetImages) {
      mScaleComplete = true;
      mScaleSlot = 0;
    }
  } else {
    // The model's units cancel out, since the same dense points go through both homographies. The
    // true pitch and row distance are not needed here.
    std::vector<cv::Point2f> model;
    for (int row = 0; row < 2; ++row)
      for (size_t i = 0; i < p; ++i) model.emplace_back(10.0f * i, 100.0f * row);
    const int ec = mConfig.mModelExtendColumns, er = mConfig.mModelExtendRows;
    // R is the number of dense rows from one corner row to the other, both included. The default 3
    // gives R = 5 and y = 0, 25, 50, 75, 100. With p = 8 and one extra block on each side that
    // makes 24 columns by 5 rows, 120 pairs. The subdivision must be at least 2, because R - 1 is
    // a divisor.
    const int R = 2 * mConfig.mModelRowSubdivision - 1;
    const int P = static_cast<int>(p);
    std::vector<cv::Point2f> dense;
    for (int row = 0; row < (2 * er + 1) * R; ++row)
      for (int c = 0; c < (2 * ec + 1) * P; ++c)
        dense.emplace_back(static_cast<float>((c - ec * P) * 10),
                           static_cast<float>((row - R * er) * 100) / static_cast<float>(R - 1));
    // Method 0 fits all corners by least squares, so the threshold, iteration and confidence
    // arguments have no effect.
    const cv::Mat Hl = cv::findHomography(model, leftCorners, 0, 3.0, cv::noArray(), 2000, 0.995);
    const cv::Mat Hr = cv::findHomography(model, rightCorners, 0, 3.0, cv::noArray(), 2000, 0.995);
    std::vector<cv::Point2f> denseLeft, denseRight;
    zqcal::TransformPoints(dense, Hl, denseLeft);
    zqcal::TransformPoints(dense, Hr, denseRight);
    // The order is fixed: the estimate marks inliers by index into the accumulated points, and the
    // grid levels are counted from those marks.
    AccumulateCorrespondences(denseLeft, denseRight);
    UpdateRectificationEstimate();
    UpdateGridLevels();
    ++mRectificationImages;
  }

  // The poses form a ring: after the last slot is filled, the next new pose overwrites slot 0.
  if (isNew && !mPoseLeft.empty()) {
    mPoseLeft[mPoseNext] = leftCorners;
    mPoseRight[mPoseNext] = rightCorners;
    mLastStoredPose = mPoseNext;
    if (++mPoseNext >= mConfig.mPoseSlots) {
      mPoseRingFull = true;
      mPoseNext = 0;
    }
  }
  k.acceptedUnmoved = true;
  return kTargetedUsed;
}

// Rebuilds the lists with the new pairs first and the earlier ones after, so in a full cell it is
// old pairs that drop out. With a cap of 64, 50 new and 40 old points in one cell leave room for
// 14 old ones. The left point alone decides the cell.
void PhonePatternCalibrator::AccumulateCorrespondences(const std::vector<cv::Point2f>& left,
                                                       const std::vector<cv::Point2f>& right) {
  // The copies are needed because the lists are cleared and refilled while the second loop reads
  // the old pairs.
  mPreviousLeft = mLeftPoints;
  mPreviousRight = mRightPoints;
  mLeftPoints.clear();
  mRightPoints.clear();
  mCellCounts.setTo(0);
  const auto add = [this](const cv::Point2f& l, const cv::Point2f& r) {
    const int c = static_cast<int>(l.x / static_cast<float>(mCellWidth));
    const int row = static_cast<int>(l.y / static_cast<float>(mCellHeight));
    if (c < 0 || c >= mColumns || row < 0 || row >= mRows) return;
    int& count = mCellCounts.at<int>(row, c);
    if (count >= mConfig.mMaxPointsPerCell) return;
    ++count;
    mLeftPoints.push_back(l);
    mRightPoints.push_back(r);
  };
  for (size_t i = 0; i < left.size(); ++i) add(left[i], right[i]);
  for (size_t i = 0; i < mPreviousLeft.size(); ++i) add(mPreviousLeft[i], mPreviousRight[i]);
}

void PhonePatternCalibrator::UpdateRectificationEstimate() {
  zqcal::PixelsToRays(mLeftPoints, mKinv, 1.0f, mLeftRays);
  zqcal::PixelsToRays(mRightPoints, mKinv, 1.0f, mRightNormals);
  // Each right ray becomes the unit normal of the plane through it and the baseline direction. A
  // matching left ray, once correctly rotated, lies in that plane and is perpendicular to the
  // normal.
  for (cv::Point3f& v : mRightNormals) {
    const cv::Point3f n = v.cross(mBaselineDirection);
    v = n * (1.0f / std::sqrt(n.dot(n)));
  }
  cv::Mat best;
  mEstimator.Estimate(mLeftRays, mRightNormals, cv::Mat::eye(3, 3, CV_32F), mConfig.mRansacTrials,
                      mConfig.mRansacIterations, mConfig.mInlierThreshold, mInliers, best);
}

// Counts inliers per cell and grades the open cells: with the defaults, 0 to 3 points give level
// 0, 4 to 7 level 1, and 8 or more level 2. One open cell below level 2 clears mGridFull, so a
// full grid can become incomplete again after a later estimate.
void PhonePatternCalibrator::UpdateGridLevels() {
  mCellInliers.setTo(0);
  for (size_t i = 0; i < mLeftPoints.size() && i < mInliers.size(); ++i) {
    if (!mInliers[i]) continue;
    const int c = static_cast<int>(mLeftPoints[i].x / static_cast<float>(mCellWidth));
    const int row = static_cast<int>(mLeftPoints[i].y / static_cast<float>(mCellHeight));
    if (c >= 0 && c < mColumns && row >= 0 && row < mRows) ++mCellInliers.at<int>(row, c);
  }
  mGridFull = true;
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      uint8_t& level = mGridLevels.at<uint8_t>(r, c);
      const int count = mCellInliers.at<int>(r, c);
      if (mCellMask.at<uint8_t>(r, c) == 0) {
        level = 255;
        continue;
      }
      level = count < mConfig.mCellLevel2Points ? (count >= mConfig.mCellLevel1Points ? 1 : 0) : 2;
      if (level < 2) mGridFull = false;
    }
}

// The score covers open cells only: of 10, five at level 2 and two at level 1 give 12 / 20 = 0.6.
// The cap at 2 makes the 255 written on entering the scale phase count as complete.
float PhonePatternCalibrator::GetGridLevelScore() const {
  int cells = 0, sum = 0;
  for (int r = 0; r < mRows; ++r)
    for (int c = 0; c < mColumns; ++c) {
      if (mCellMask.at<uint8_t>(r, c) == 0) continue;
      ++cells;
      sum += std::min<int>(mGridLevels.at<uint8_t>(r, c), 2);
    }
  return static_cast<float>(sum) / static_cast<float>(2 * cells);
}

void PhonePatternCalibrator::GetLastROILeftCamera(std::vector<cv::Point2f>& roi) const {
  roi = zqcal::PatternRegionFromCorners(mTracker.lastDetected[0]);
}

void PhonePatternCalibrator::GetLastROIRightCamera(std::vector<cv::Point2f>& roi) const {
  roi = zqcal::PatternRegionFromCorners(mTracker.lastDetected[1]);
}

// Switches to the new K and rotations. CalculateRectification and CalculateRectificationScale need
// phase 0, so their results must be fetched before this call. A refused call changes nothing.
bool PhonePatternCalibrator::GoToScalePhase(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr) {
  if (mPhase != 0 || !IsRectificationPhaseComplete()) return false;
  mK = ToFloat(K);
  mKinv = ToFloat(zqcal::InvertK(K));
  mRl = ToFloat(Rl);
  mRr = ToFloat(Rr);
  mRelativeRotation = mRr * mRl.t();
  mRelativeTranslation = mRr * (cv::Mat_<float>(3, 1) << mBaseline, 0, 0);
  mGridLevels.setTo(255);
  // The scale phase writes its poses from slot 0 again, as the stored ones belong to the earlier
  // rectification.
  mPoseNext = 0;
  mPoseRingFull = false;
  mPhase = 1;
  return true;
}

// Keeps the matrices given to the constructor, and is refused once an image has been used for
// rectification.
bool PhonePatternCalibrator::SkipToScalePhase() {
  if (mPhase != 0 || mRectificationImages > 0) return false;
  mGridLevels.setTo(255);
  mPoseNext = 0;
  mPoseRingFull = false;
  mPhase = 1;
  return true;
}

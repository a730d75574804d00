// Fieldtuner: construction, per-cell features, thinning, matching and the
// sub-pixel refinement.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/geometry.h"

namespace zqcal {
namespace {

bool IsDouble3x3(const cv::Mat& m) { return m.rows == 3 && m.cols == 3 && m.type() == CV_64FC1; }

// Argument checks that must run before the base class takes the matrices.
const cv::Mat& CheckedK(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, cv::Size imageSize) {
  if (!IsDouble3x3(K)) throw std::runtime_error("Invalid Krect matrix!");
  if (!IsDouble3x3(Rl)) throw std::runtime_error("Invalid Rl matrix!");
  if (!IsDouble3x3(Rr)) throw std::runtime_error("Invalid Rr matrix!");
  if (imageSize.width < 1 || imageSize.height < 1) throw std::runtime_error("Invalid image size!");
  return K;
}

// Rounds up so that the cells cover the whole image: 1280 pixels in 7 columns give 183 per cell,
// and the last cell reaches one pixel past the edge.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

Fieldtuner::Fieldtuner(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, double baseline,
                       const TargetlessCalibrationConfig& config, cv::Size imageSize, cv::Size gridSize,
                       bool fixedThresholds, int featureAlgorithm)
    : Calibrator(CheckedK(K, Rl, Rr, imageSize), Rl, Rr, baseline),
      mConfig(config),
      mColumns(gridSize.width),
      mRows(gridSize.height),
      mWidth(imageSize.width),
      mHeight(imageSize.height),
      mFeatureAlgorithm(featureAlgorithm),
      mFixedThresholds(fixedThresholds),
      mEstimator(config.mWarmStart),
      mRotationOnlyOptimizer(0.5f, 5.0f),
      mRotationBaselineOptimizer(0.5f, 5.0f) {
  if (mColumns < 1 || mRows < 1) throw std::runtime_error("Invalid grid size!");
  // Reading doubles is valid here because CheckedK has already refused any other matrix type while
  // the base class was being initialised.
  const float fx = static_cast<float>(K.at<double>(0, 0)), fy = static_cast<float>(K.at<double>(1, 1));
  // The limit grows with the mean focal length: 1000 pixels give 0.24 pixels. IsOutOfCalibration
  // compares it with the mean vertical offset of the inlier pairs.
  mOutOfCalibrationLimit = (fx + fy) * 0.5f * 0.24f / 1000.0f;

  mStoreCellCounts = cv::Mat::zeros(mRows, mColumns, CV_32S);
  mInlierCellCounts = cv::Mat::zeros(mRows, mColumns, CV_32S);
  mFrameCellCounts = cv::Mat::zeros(mRows, mColumns, CV_32S);
  mFrameFeaturesGrid = cv::Mat::zeros(mRows, mColumns, CV_8U);
  // A history of fewer than one grid would leave nothing to publish.
  mLevelRing.resize(static_cast<size_t>(std::max(1, mConfig.mLevelHistory)));
  for (cv::Mat& m : mLevelRing) m = cv::Mat::zeros(mRows, mColumns, CV_8U);
  mLevelGrid = cv::Mat::zeros(mRows, mColumns, CV_8U);
  // Clamping at zero keeps a negative setting from turning into a huge size_t.
  const size_t capacity = static_cast<size_t>(mRows) * mColumns * static_cast<size_t>(std::max(0, mConfig.mMaxPairsPerCell));
  mOldLeft.reserve(capacity);
  mOldRight.reserve(capacity);

  if (mFeatureAlgorithm == kFeaturesFastBrief) {
    mThreshold = mFixedThresholds ? mConfig.mFastThresholdFixed : mConfig.mFastThresholdStart;
    mFast = cv::FastFeatureDetector::create(mThreshold, true, cv::FastFeatureDetector::TYPE_9_16);
    mBrief = std::make_shared<BriefExtractor>(mConfig.mBriefBytes);
  } else if (mFeatureAlgorithm == kFeaturesAkaze) {
    // The AKAZE threshold is held as an integer in steps of 0.00001, so AdaptThreshold can move it
    // by one just as it does for FAST; 100 stands for 0.001.
    mThreshold = mFixedThresholds ? mConfig.mAkazeThresholdFixed : mConfig.mAkazeThresholdStart;
    mAkaze = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB_UPRIGHT, mConfig.mAkazeDescriptorSize, 3,
                               static_cast<float>(mThreshold) / 100000.0f, 4, 4, cv::KAZE::DIFF_PM_G2);
  } else {
    throw std::runtime_error("Invalid feature extraction algorithm!");
  }

  mCellWidth = CeilDiv(mWidth, mColumns);
  mCellHeight = CeilDiv(mHeight, mRows);
  if (mConfig.mIgnoreBorders == 1)
    for (int r = 0; r < mRows; ++r)
      for (int c = 0; c < mColumns; ++c)
        if (IsBorderCell(r, c)) mLevelGrid.at<uint8_t>(r, c) = 255;
}

Fieldtuner::~Fieldtuner() = default;

// With two or fewer rows or columns, every cell is a border cell.
bool Fieldtuner::IsBorderCell(int row, int col) const {
  return row == 0 || col == 0 || row == mRows - 1 || col == mColumns - 1;
}

// The negated test also refuses NaN. Use row and col only after a true result: on false they may
// be unset or beyond the grid.
bool Fieldtuner::CellOf(const cv::Point2f& p, int& row, int& col) const {
  if (!(p.x >= 0 && p.y >= 0)) return false;
  col = static_cast<int>(p.x / static_cast<float>(mCellWidth));
  row = static_cast<int>(p.y / static_cast<float>(mCellHeight));
  return col < mColumns && row < mRows;
}

bool Fieldtuner::CellWanted(const cv::Mat& mask, int row, int col, bool isRight) const {
  if (mask.at<uint8_t>(row, col) != kCellUnwanted) return true;
  if (!isRight || col == mColumns - 1 || mConfig.mDisparityCells < 1.0f) return false;
  // A scene point of a wanted left cell appears up to that many cells
  // further left in the right image.
  const int reach = static_cast<int>(std::floor(mConfig.mDisparityCells));
  // With mDisparityCells = 2.5 the reach is 2, so right cell 3 is also searched when left cell 4
  // or 5 is wanted.
  for (int k = 1; k <= reach && col + k < mColumns; ++k)
    if (mask.at<uint8_t>(row, col + k) != kCellUnwanted) return true;
  return false;
}

// Detects cell by cell and stacks the results, so that descriptor row i belongs to keypoint i.
// Keypoints from a margin are therefore blanked to (-1, -1) rather than erased, which would break
// the pairing. The result is the mean count per searched cell, blanked keypoints included.
float Fieldtuner::ExtractFeatures(const cv::Mat& image, const cv::Mat& mask, bool isRight,
                                  std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
  keypoints.clear();
  std::vector<cv::Mat> blocks;
  int processed = 0;
  size_t total = 0;
  const int m = mConfig.mCellMargin;
  const bool fast = mFeatureAlgorithm != kFeaturesAkaze;
  std::vector<cv::KeyPoint> cell;
  for (int row = 0; row < mRows; ++row) {
    for (int col = 0; col < mColumns; ++col) {
      if (!CellWanted(mask, row, col, isRight)) continue;
      const int cx0 = col * mCellWidth, cy0 = row * mCellHeight;
      // The margin lets corners near a cell's edge keep a full descriptor patch, since
      // BriefExtractor drops keypoints too close to the window's edge. At the image's own edge the
      // window is clipped, so that loss remains there.
      const int x0 = std::max(cx0 - m, 0), x1 = std::min(cx0 + mCellWidth + m, image.cols);
      const int y0 = std::max(cy0 - m, 0), y1 = std::min(cy0 + mCellHeight + m, image.rows);
      cell.clear();
      cv::Mat block;
      if (x1 > x0 && y1 > y0) {
        const cv::Mat window = image(cv::Rect(x0, y0, x1 - x0, y1 - y0));
        const bool border = IsBorderCell(row, col);
        if (fast) {
          const int t = mFixedThresholds ? (border ? mConfig.mFastThresholdFixedBorder : mConfig.mFastThresholdFixed)
                                         : (border ? mThreshold - mConfig.mFastBorderOffset : mThreshold);
          // One detector serves all cells, so the threshold has to be set again for each: border
          // cells use their own value.
          mFast->setThreshold(t);
          mFast->detect(window, cell);
          // Compute removes keypoints from cell itself when they lie too near the edge, which
          // keeps cell and block the same length.
          mBrief->Compute(window, cell, block);
        } else {
          const int t = mFixedThresholds
                            ? (border ? mConfig.mAkazeThresholdFixedBorder : mConfig.mAkazeThresholdFixed)
                            : (border ? mThreshold - mConfig.mAkazeBorderOffset : mThreshold);
          mAkaze->setThreshold(static_cast<double>(static_cast<float>(t) / 100000.0f));
          mAkaze->detectAndCompute(window, cv::noArray(), cell, block);
        }
      }
      ++processed;
      total += cell.size();
      if (!block.empty()) blocks.push_back(block);
      for (cv::KeyPoint k : cell) {
        // Positions go from window to image coordinates before the ownership test. Overlapping
        // windows can find the same corner twice; the half-open cell bounds leave it to one of
        // them, even on a shared edge.
        k.pt.x += static_cast<float>(x0);
        k.pt.y += static_cast<float>(y0);
        // Found in the margin: described, but matched only by the owning cell.
        if (k.pt.x < cx0 || k.pt.x >= cx0 + mCellWidth || k.pt.y < cy0 || k.pt.y >= cy0 + mCellHeight)
          k.pt = cv::Point2f(-1.0f, -1.0f);
        keypoints.push_back(k);
      }
    }
  }
  if (blocks.empty())
    descriptors.release();
  else
    cv::vconcat(blocks, descriptors);
  // With no cell searched there is no mean. Passed to AdaptThreshold, NaN fails both comparisons
  // and leaves the threshold as it is.
  if (processed == 0) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(total) / static_cast<float>(processed);
}

// Moves the threshold at most one step per call towards a mean between low and high: too few
// keypoints lower it, too many raise it. Despite its name, atMinimum is set at the upper bound
// too.
void Fieldtuner::AdaptThreshold(float leftMean, bool& atMinimum) {
  atMinimum = false;
  if (mFixedThresholds) return;
  const bool fast = mFeatureAlgorithm != kFeaturesAkaze;
  const int low = fast ? mConfig.mFastLowKeypoints : mConfig.mAkazeLowKeypoints;
  const int high = fast ? mConfig.mFastHighKeypoints : mConfig.mAkazeHighKeypoints;
  const int minimum = fast ? mConfig.mFastThresholdMin : mConfig.mAkazeThresholdMin;
  const int maximum = fast ? mConfig.mFastThresholdMax : mConfig.mAkazeThresholdMax;
  // The bound test at the end uses this earlier value, not the new one. With a minimum of 5 and g
  // = 6, a sparse frame moves the threshold to 5 but still reports false; the next call reports
  // true.
  const int g = mThreshold;
  if (leftMean < static_cast<float>(low))
    mThreshold = std::max(g - 1, minimum);
  else if (leftMean > static_cast<float>(high))
    mThreshold = std::min(g + 1, maximum);
  // At either bound the threshold has stopped adapting: a frame with too
  // many keypoints is thinned, not refused (at the upper bound a refusal
  // would repeat for every later frame of the scene).
  atMinimum = g == minimum || g == maximum;
}

// Caps the keypoints of the whole image at the per-cell limit times the number of cells, so one
// crowded cell alone does not trigger thinning. It returns false, with both containers untouched,
// when there are too many and the threshold can still adapt.
bool Fieldtuner::ThinKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, bool atMinimum) const {
  const bool fast = mFeatureAlgorithm != kFeaturesAkaze;
  const long long n =
      static_cast<long long>(fast ? mConfig.mFastMaxKeypointsPerCell : mConfig.mAkazeMaxKeypointsPerCell) * mColumns *
      mRows;
  const long long c = static_cast<long long>(keypoints.size());
  // A negative limit switches the cap off, while a limit of zero removes every keypoint.
  if (c <= n || n < 0) return true;
  if (!mFixedThresholds && !atMinimum) return false;
  // n evenly spaced keypoints; every source index is at or after its target.
  const double step = static_cast<double>(c) / static_cast<double>(n);
  // The step exceeds 1, so copying forward in place never overwrites an entry that is still to be
  // read. With c = 10 and n = 4 the step is 2.5 and the sources are 0, 3, 5 and 8.
  double position = 0;
  for (long long i = 0; i < n; ++i, position += step) {
    const long long from = std::min(static_cast<long long>(std::round(position)), c - 1);
    if (from != i) {
      keypoints[static_cast<size_t>(i)] = keypoints[static_cast<size_t>(from)];
      if (!descriptors.empty()) descriptors.row(static_cast<int>(from)).copyTo(descriptors.row(static_cast<int>(i)));
    }
  }
  keypoints.resize(static_cast<size_t>(n));
  // The clone lets go of the full-size buffer, which a bare row range would keep alive.
  if (!descriptors.empty()) descriptors = descriptors.rowRange(0, static_cast<int>(n)).clone();
  return true;
}

// Keeps mutual best pairs only. One pass over the candidate pairs fills bL, the best right
// keypoint for each left one, and aR, the best left for each right one; a pair is a match when the
// two name each other. Mismatched descriptor counts or widths give no matches.
void Fieldtuner::MatchFeatures(const std::vector<cv::KeyPoint>& left, const std::vector<cv::KeyPoint>& right,
                               const cv::Mat& leftDescriptors, const cv::Mat& rightDescriptors,
                               std::vector<cv::DMatch>& matches) const {
  matches.clear();
  constexpr int kNone = std::numeric_limits<int>::max();
  std::vector<int> dR(right.size(), kNone), aR(right.size(), -1), bL(left.size(), -1);
  if (left.empty() || right.empty() || leftDescriptors.rows != static_cast<int>(left.size()) ||
      rightDescriptors.rows != static_cast<int>(right.size()) || leftDescriptors.cols != rightDescriptors.cols)
    return;
  const int bytes = leftDescriptors.cols;
  const float maxDisparity = mConfig.mDisparityCells * static_cast<float>(mCellWidth);
  const float maxVertical = mConfig.mMaxVerticalCells * static_cast<float>(mCellHeight);

  // Right keypoints by row, so each left keypoint visits only those within
  // the vertical tolerance. Ties keep the lowest index, as a scan in index
  // order would.
  std::vector<int> byY;
  byY.reserve(right.size());
  // Blanked margin keypoints of the right image drop out here; those of the left image are skipped
  // in the main loop.
  for (size_t j = 0; j < right.size(); ++j)
    if (right[j].pt.x >= 0 && right[j].pt.y >= 0) byY.push_back(static_cast<int>(j));
  std::sort(byY.begin(), byY.end(), [&](int a, int b) { return right[a].pt.y < right[b].pt.y; });
  std::vector<float> ys(byY.size());
  for (size_t k = 0; k < byY.size(); ++k) ys[k] = right[byY[k]].pt.y;

  for (size_t i = 0; i < left.size(); ++i) {
    const cv::Point2f l = left[i].pt;
    if (!(l.x >= 0 && l.y >= 0)) continue;
    int best = kNone;
    const uint8_t* dl = leftDescriptors.ptr<uint8_t>(static_cast<int>(i));
    // ys is sorted, so the binary search jumps to the start of the vertical band and the loop
    // stops at its end. byY maps a position in ys back to the keypoint index.
    const size_t first = std::lower_bound(ys.begin(), ys.end(), l.y - maxVertical) - ys.begin();
    for (size_t k = first; k < ys.size() && ys[k] <= l.y + maxVertical; ++k) {
      const int j = byY[k];
      const cv::Point2f r = right[j].pt;
      const float d = l.x - r.x;
      // The right point must lie strictly left of the left one and within the disparity limit: 2.5
      // cells of 100 pixels allow shifts below 250.
      if (!(d > 0 && d < maxDisparity && std::fabs(l.y - r.y) < maxVertical)) continue;
      const int h = HammingDistance(dl, rightDescriptors.ptr<uint8_t>(j), bytes);
      // Candidates arrive by height, not by index, so a tie has to compare indices explicitly.
      if (h < best || (h == best && j < bL[i])) {
        best = h;
        bL[i] = j;
      }
      if (h < dR[j]) {  // left keypoints arrive in order: the first minimum wins
        dR[j] = h;
        aR[j] = static_cast<int>(i);
      }
    }
  }
  for (size_t i = 0; i < left.size(); ++i) {
    const int j = bL[i];
    // The query index is the right keypoint and the train index the left one; RefineMatches relies
    // on this order.
    if (j >= 0 && aR[j] == static_cast<int>(i)) matches.emplace_back(j, static_cast<int>(i), -1, static_cast<float>(dR[j]));
  }
}

// Sum of squared differences over two squares of side 2h + 1, both of which must lie inside their
// images. For 8-bit pixels and h = 5 it is at most 121 x 65025 = 7868025, well within an int.
int PatchSSD(const cv::Mat& a, const cv::Mat& b, cv::Point pa, cv::Point pb, int h) {
  const cv::Size size(2 * h + 1, 2 * h + 1);
  return static_cast<int>(
      cv::norm(a(cv::Rect(pa.x - h, pa.y - h, size.width, size.height)),
               b(cv::Rect(pb.x - h, pb.y - h, size.width, size.height)), cv::NORM_L2SQR));
}

constexpr int kMaxRefineSteps = 4;  // two pixels off in each direction

// Moves the right keypoint of each match to where its patch fits the left one best; left keypoints
// stay as the reference. Matches too near an image edge keep their position.
void RefineMatches(const cv::Mat& left, const cv::Mat& right, const std::vector<cv::KeyPoint>& leftKeypoints,
                   std::vector<cv::KeyPoint>& rightKeypoints, const std::vector<cv::DMatch>& matches, int h) {
  // Leaves one spare pixel around the patch, because the search also reads patches shifted by one.
  // With h = 5, x may run from 6 to cols - 7.
  const auto inside = [h](const cv::Point& p, const cv::Mat& image) {
    return p.x - h > 0 && p.x + h + 1 < image.cols && p.y - h > 0 && p.y + h + 1 < image.rows;
  };
  // Rounded half to even, as the current rounding mode does.
  const auto round = [](const cv::Point2f& p) {
    return cv::Point(static_cast<int>(std::nearbyint(p.x)), static_cast<int>(std::nearbyint(p.y)));
  };
  for (const cv::DMatch& m : matches) {
    const cv::Point uv = round(leftKeypoints[m.trainIdx].pt);
    cv::KeyPoint& target = rightKeypoints[m.queryIdx];
    const cv::Point start = round(target.pt);
    if (!inside(uv, left) || !inside(start, right)) continue;
    // The two detections of a corner may lie a pixel or two apart: walk to
    // the patch's best whole-pixel match first, then fit its parabolas.
    cv::Point pq = start;
    double s0 = PatchSSD(left, right, uv, pq, h);
    double sxm, sxp, sym, syp;
    // The neighbour costs are recomputed after every move, so at each exit they surround the
    // current pq, as the parabola fit needs. The last pass only measures, which allows at most
    // four moves.
    for (int step = 0;; ++step) {
      sxm = PatchSSD(left, right, uv, pq + cv::Point(-1, 0), h);
      sxp = PatchSSD(left, right, uv, pq + cv::Point(1, 0), h);
      sym = PatchSSD(left, right, uv, pq + cv::Point(0, -1), h);
      syp = PatchSSD(left, right, uv, pq + cv::Point(0, 1), h);
      const double lowest = std::min({sxm, sxp, sym, syp});
      // Requiring a strictly lower cost stops the walk on flat texture and keeps it from going
      // back and forth.
      if (lowest >= s0 || step == kMaxRefineSteps) break;
      const cv::Point next = pq + (lowest == sxm   ? cv::Point(-1, 0)
                                   : lowest == sxp ? cv::Point(1, 0)
                                   : lowest == sym ? cv::Point(0, -1)
                                                   : cv::Point(0, 1));
      if (!inside(next, right)) break;
      pq = next;
      s0 = lowest;
    }
    // Vertex of the parabola through three costs. The strict minimum keeps the denominator
    // positive and the offset within half a pixel; otherwise no fraction is added. Costs 30, 10,
    // 20 give 10 * 0.5 / 30, about 0.17 towards the cheaper side.
    const double dx = (s0 < sxm && s0 < sxp) ? (sxm - sxp) * 0.5 / (sxm - 2 * s0 + sxp) : 0.0;
    const double dy = (s0 < sym && s0 < syp) ? (sym - syp) * 0.5 / (sym - 2 * s0 + syp) : 0.0;
    // The shift is added to the unrounded position: from 10.3, with start 10, pq 11 and dx 0.2, x
    // becomes 11.5.
    target.pt.x += static_cast<float>(pq.x - start.x + dx);
    target.pt.y += static_cast<float>(pq.y - start.y + dy);
  }
}

}  // namespace zqcal

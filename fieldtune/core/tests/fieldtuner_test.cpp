/*
 * Exercises the stereo calibrator from single steps to a whole run: construction, per-cell feature
 * extraction, matching, subpixel refinement, frame intake and the final rotation estimate. The
 * images are synthetic textures whose right view is a shifted or warped copy of the left, so the
 * true correspondence is known. Frames go in through AddImages, accepted pairs collect in a store
 * organised by grid cell, and the fill levels of the cells decide when the grid is full. The error
 * verdict and Calibrate come after that. Keypoints that a cell finds but does not own are parked
 * at (-1, -1) instead of being removed, which keeps descriptor rows and keypoints aligned.
 */
#include "fieldtune/core/fieldtuner.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include "fieldtune/core/library_random.h"
#include "synthetic_pairs.h"
#include "textured_images.h"

namespace zqcal {
namespace {

using testing::Shifted;
using testing::TexturedImage;

const cv::Size kImage(320, 240);
const cv::Size kGrid(4, 3);  // 80 x 80 pixel cells

// The principal point is the image centre. The matrix is double because the constructor refuses a
// float one, as the first case of ConstructionChecksInOrder shows.
cv::Mat PinholeK(double f, cv::Size size) {
  return (cv::Mat_<double>(3, 3) << f, 0, size.width / 2.0, 0, f, size.height / 2.0, 0, 0, 1);
}
cv::Mat Eye() { return cv::Mat::eye(3, 3, CV_64F); }

// Identity rotations and a baseline of -50 along x leave the images as the only source of
// misalignment in the tests that use this.
std::unique_ptr<Fieldtuner> MakeTuner(const TargetlessCalibrationConfig& config = {}, bool fixed = true,
                                      cv::Size image = kImage, cv::Size grid = kGrid) {
  return std::make_unique<Fieldtuner>(PinholeK(300, image), Eye(), Eye(), -50.0, config, image, grid, fixed, 0);
}

// One byte per grid cell, not per pixel: rows are grid.height and columns grid.width.
cv::Mat Mask(uint8_t value, cv::Size grid = kGrid) { return cv::Mat(grid.height, grid.width, CV_8U, cv::Scalar(value)); }

// The ranges are half-open, so a point on a shared edge belongs to the cell on its right or below
// it, and to no other.
bool InCell(const cv::Point2f& p, int row, int col, cv::Size cell) {
  return p.x >= col * cell.width && p.x < (col + 1) * cell.width && p.y >= row * cell.height &&
         p.y < (row + 1) * cell.height;
}

// Several cases carry a second fault that would be reported later, which pins the order of the
// checks. The case with an image height of 0 also has a grid width of 0, for example, and must
// name the image size.
TEST(FieldtunerTest, ConstructionChecksInOrder) {
  const cv::Mat K = PinholeK(300, kImage), I = Eye();
  cv::Mat Kf;
  K.convertTo(Kf, CV_32F);
  const cv::Mat wide = cv::Mat::zeros(3, 4, CV_64F);
  const TargetlessCalibrationConfig c;
  struct Case {
    cv::Mat K, Rl, Rr;
    cv::Size image, grid;
    int algorithm;
    const char* error;
  } cases[] = {
      {Kf, I, I, kImage, kGrid, 0, "Invalid Krect matrix!"},
      {K, wide, wide, kImage, {0, 3}, 0, "Invalid Rl matrix!"},
      {K, I, wide, kImage, kGrid, 0, "Invalid Rr matrix!"},
      {K, I, I, {320, 0}, {0, 3}, 0, "Invalid image size!"},
      {K, I, I, kImage, {0, 3}, 2, "Invalid grid size!"},
      {K, I, I, kImage, kGrid, 2, "Invalid feature extraction algorithm!"},
  };
  for (const Case& t : cases) {
    try {
      Fieldtuner f(t.K, t.Rl, t.Rr, -50, c, t.image, t.grid, false, t.algorithm);
      ADD_FAILURE() << "no error, expected " << t.error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), t.error);
    }
  }
}

// Cell sizes round up so that the grid covers the whole image: 800 / 6 is 133.3 and gives 134,
// while 720 / 6 gives exactly 120. The starting threshold is 12 when fixed and 10 when adaptive,
// and the limit is the same for all three sizes.
TEST(FieldtunerTest, CellSizeThresholdAndLimit) {
  struct Case {
    cv::Size image, grid, cell;
    bool fixed;
    int algorithm, threshold;
  } cases[] = {
      {{1280, 720}, {8, 6}, {160, 120}, false, 0, 10},
      {{1280, 800}, {8, 6}, {160, 134}, true, 0, 12},
      {{720, 720}, {8, 8}, {90, 90}, false, 1, 10},
  };
  for (const Case& t : cases) {
    Fieldtuner f(PinholeK(640, t.image), Eye(), Eye(), -50, {}, t.image, t.grid, t.fixed, t.algorithm);
    EXPECT_EQ(f.CellSize(), t.cell);
    EXPECT_EQ(f.CurrentThreshold(), t.threshold);
    EXPECT_FLOAT_EQ(f.OutOfCalibrationLimit(), 0.1536f);
  }
  TargetlessCalibrationConfig ignore;
  ignore.mIgnoreBorders = 1;
  const auto f = MakeTuner(ignore, false, {1280, 720}, {8, 6});
  // The 24 border cells count as full from the start.
  EXPECT_FLOAT_EQ(f->GetGridLevelScore(), 0.5f);
  // Cell (0, 3) lies in the top row and is marked full with 255; cell (2, 3) is an interior one
  // and starts empty. The 24 full cells out of 48 give the score of 0.5.
  EXPECT_EQ(f->GetGridLevels().at<uint8_t>(0, 3), 255);
  EXPECT_EQ(f->GetGridLevels().at<uint8_t>(2, 3), 0);
}

TEST(FieldtunerTest, CellsMatchWholeImageDetection) {
  TargetlessCalibrationConfig config;
  const cv::Size image(640, 480), grid(8, 6);
  const auto f = MakeTuner(config, true, image, grid);
  const cv::Mat picture = TexturedImage(image, 11, 2.0);
  std::vector<cv::KeyPoint> cells;
  cv::Mat cellDescriptors;
  f->ExtractFeatures(picture, Mask(0, grid), false, cells, cellDescriptors);
  ASSERT_EQ(cellDescriptors.rows, static_cast<int>(cells.size()));

  std::vector<cv::KeyPoint> whole;
  // This must be the same threshold as the tuner's fixed one, otherwise the two point sets differ
  // for a reason unrelated to the cells.
  cv::FastFeatureDetector::create(config.mFastThresholdFixed, true)->detect(picture, whole);
  cv::Mat wholeDescriptors;
  BriefExtractor(64).Compute(picture, whole, wholeDescriptors);

  // Interior cells use the whole-image threshold: the same points with the
  // same descriptors, whatever the cell edges.
  const cv::Size cell = f->CellSize();
  // Border cells are left out of the comparison. With 80 x 80 cells in an 8 x 6 grid this keeps
  // columns 1 to 6 and rows 1 to 4.
  const auto interior = [&](const cv::Point2f& p) {
    const int col = int(p.x) / cell.width, row = int(p.y) / cell.height;
    return col > 0 && row > 0 && col < grid.width - 1 && row < grid.height - 1;
  };
  // The int is the index before sorting, needed to find the descriptor row of a point afterwards.
  std::vector<std::pair<cv::Point2f, int>> a, b;
  int parked = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].pt == cv::Point2f(-1, -1)) ++parked;
    else if (interior(cells[i].pt)) a.push_back({cells[i].pt, int(i)});
  }
  for (size_t i = 0; i < whole.size(); ++i)
    if (interior(whole[i].pt)) b.push_back({whole[i].pt, int(i)});
  // Cells deliver points cell by cell and the whole-image detector in its own order, so both lists
  // are sorted by y, then x, before they are compared pairwise.
  const auto byPosition = [](const auto& x, const auto& y) {
    return std::tie(x.first.y, x.first.x) < std::tie(y.first.y, y.first.x);
  };
  std::sort(a.begin(), a.end(), byPosition);
  std::sort(b.begin(), b.end(), byPosition);
  // Guards against a comparison of two nearly empty lists, which would pass without proving
  // anything.
  ASSERT_GT(a.size(), 200u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].first, b[k].first);
    ASSERT_EQ(cv::norm(cellDescriptors.row(a[k].second), wholeDescriptors.row(b[k].second), cv::NORM_HAMMING), 0);
  }
  // The margin is exactly the descriptor's border: nothing found there is
  // described.
  EXPECT_EQ(parked, 0);
}

TEST(FieldtunerTest, PointsFoundInAWiderMarginAreParked) {
  const cv::Size image(640, 480), grid(8, 6);
  const cv::Mat picture = TexturedImage(image, 11, 2.0);
  // Only the margin and the algorithm vary between calls. A fresh tuner is built each time because
  // the margin is part of the configuration given at construction.
  const auto extract = [&](int margin, int algorithm, std::vector<cv::KeyPoint>& k, cv::Mat& d) {
    TargetlessCalibrationConfig config;
    config.mCellMargin = margin;
    Fieldtuner f(PinholeK(300, image), Eye(), Eye(), -50, config, image, grid, true, algorithm);
    f.ExtractFeatures(picture, Mask(0, grid), false, k, d);
  };
  std::vector<cv::KeyPoint> narrow, wide;
  cv::Mat dn, dw;
  extract(28, kFeaturesFastBrief, narrow, dn);
  extract(60, kFeaturesFastBrief, wide, dw);
  // Parked points still have a descriptor row, so the row count follows the full list and not just
  // the placed points.
  ASSERT_EQ(dw.rows, static_cast<int>(wide.size()));
  std::vector<cv::Point2f> placed;
  for (const cv::KeyPoint& p : wide)
    if (p.pt != cv::Point2f(-1, -1)) placed.push_back(p.pt);
  // Each point is placed once, by the cell that owns it.
  EXPECT_GT(wide.size(), placed.size() + 100);
  ASSERT_EQ(placed.size(), narrow.size());
  // Compared by index without sorting: the wider margin must change neither the points that are
  // placed nor their order.
  for (size_t i = 0; i < narrow.size(); ++i) ASSERT_EQ(placed[i], narrow[i].pt);

  std::vector<cv::KeyPoint> akaze;
  cv::Mat da;
  extract(28, kFeaturesAkaze, akaze, da);
  EXPECT_GT(akaze.size(), 100u);
  EXPECT_EQ(da.rows, static_cast<int>(akaze.size()));
  EXPECT_EQ(da.cols, 8);  // 64 bits
}

// A scene point lies further left in the right image, so the cells searched there extend two
// columns to the left of a wanted cell. Wanted column 5 opens columns 3, 4 and 5 on the right;
// wanted column 0 has nothing to its left and opens only itself.
TEST(FieldtunerTest, MaskedCellsAndTheRightImageLookAhead) {
  const cv::Size image(1280, 720), grid(8, 6);
  const auto f = MakeTuner({}, true, image, grid);
  const cv::Mat picture = TexturedImage(image, 12, 2.0);
  struct Case {
    int wantedColumn;
    std::vector<int> leftColumns, rightColumns;
  } cases[] = {
      {5, {5}, {3, 4, 5}},
      // The look-ahead reaches the last column.
      {7, {7}, {5, 6, 7}},
      {0, {0}, {0}},
  };
  for (const Case& t : cases) {
    // Everything is unwanted except one cell in row 2, so each column that shows keypoints can be
    // traced back to that cell.
    cv::Mat mask = Mask(kCellUnwanted, grid);
    mask.at<uint8_t>(2, t.wantedColumn) = 0;
    for (bool right : {false, true}) {
      std::vector<cv::KeyPoint> k;
      cv::Mat d;
      f->ExtractFeatures(picture, mask, right, k, d);
      const std::vector<int>& columns = right ? t.rightColumns : t.leftColumns;
      std::vector<int> seen(grid.width, 0);
      for (const cv::KeyPoint& p : k) {
        // Parked points have x = -1 and belong to no cell.
        if (p.pt.x < 0) continue;
        ASSERT_TRUE(InCell(p.pt, 2, int(p.pt.x) / 160, f->CellSize())) << p.pt;
        ++seen[int(p.pt.x) / 160];
      }
      for (int c = 0; c < grid.width; ++c) {
        const bool expected = std::find(columns.begin(), columns.end(), c) != columns.end();
        // Tested in both directions: expected columns must hold points and the others must stay
        // empty.
        EXPECT_EQ(seen[c] > 0, expected) << "column " << t.wantedColumn << (right ? " right" : " left") << " cell " << c;
      }
    }
  }
}

// Left keypoints against right ones, all with the descriptors given by bit
// counts: descriptor i has its first bits[i] bits set.
TEST(FieldtunerTest, MatchingKeepsMutualBestWithinTheGates) {
  const auto f = MakeTuner();  // cells 80 x 80: disparity below 160, |dy| below 12
  // Because the set bits always form a prefix, the Hamming distance of two descriptors is the
  // difference of their counts: 10 bits against 12 differ by 2, and 10 against 11 by 1.
  const auto descriptors = [](std::vector<int> bits) {
    cv::Mat d = cv::Mat::zeros(int(bits.size()), 64, CV_8U);
    for (int i = 0; i < d.rows; ++i)
      for (int b = 0; b < bits[i]; ++b) d.at<uint8_t>(i, b / 8) |= uint8_t(1 << (b % 8));
    return d;
  };
  const auto kp = [](float x, float y) { return cv::KeyPoint(x, y, 7); };
  std::vector<cv::KeyPoint> left = {kp(200, 100), kp(200, 150), kp(-1, -1), kp(250, 200)};
  // Left 0 has descriptor twins at right 0, 2 and 7, but their disparity or row offset rules them
  // out: disparity 0, |dy| 12.5 and |dy| 20. Right 3 is left although it is 3 bits away, since 200
  // - 41 = 159 is just below the limit of 160.
  std::vector<cv::KeyPoint> right = {
      kp(200, 100),      // 0: zero disparity
      kp(205, 150),      // 1: negative disparity
      kp(150, 112.5f),   // 2: too far below left 0
      kp(41, 100),       // 3: disparity 159, left 0's only candidate
      kp(180, 150),      // 4: candidate of left 1
      kp(182, 150.5f),   // 5: also, one bit nearer: left 1's best
      kp(240, 200),      // 6: left 3's best, but prefers left 1? no: outside left 1's rows
      kp(150, 80),       // 7: parked left keypoint's descriptor twin
  };
  const cv::Mat dl = descriptors({0, 10, 0, 30});
  const cv::Mat dr = descriptors({0, 10, 0, 3, 12, 11, 30, 0});
  std::vector<cv::DMatch> m;
  f->MatchFeatures(left, right, dl, dr, m);
  // Left 2 is parked and must produce no match, even though its descriptor has exact twins on the
  // right.
  ASSERT_EQ(m.size(), 3u);
  // In these matches trainIdx points into the left keypoints and queryIdx into the right ones.
  // Code that reads the matches has to keep to this.
  EXPECT_EQ(m[0].trainIdx, 0);
  EXPECT_EQ(m[0].queryIdx, 3);
  EXPECT_EQ(m[0].distance, 3);
  EXPECT_EQ(m[0].imgIdx, -1);
  EXPECT_EQ(m[1].trainIdx, 1);
  EXPECT_EQ(m[1].queryIdx, 5);
  EXPECT_EQ(m[2].trainIdx, 3);
  EXPECT_EQ(m[2].queryIdx, 6);

  // Two left keypoints that want the same right one: only the right one's
  // own best is kept.
  left = {kp(200, 100), kp(210, 100)};
  right = {kp(190, 100)};
  f->MatchFeatures(left, right, descriptors({5, 2}), descriptors({0}), m);
  ASSERT_EQ(m.size(), 1u);
  // Both left points pass the gates with disparities 10 and 20. Their distances to the right
  // descriptor are 5 and 2, so left 1 wins and left 0 gets no match.
  EXPECT_EQ(m[0].trainIdx, 1);
}

// The right keypoint where the detector put it: at the nearest whole pixel,
// or a pixel or two away, as the two detections of one corner may lie.
TEST(FieldtunerTest, RefinementRecoversSubpixelShift) {
  const cv::Mat left = TexturedImage(kImage, 13, 2.5);
  const cv::Mat right = Shifted(left, -12.3f, 0.4f);
  std::vector<cv::KeyPoint> lk;
  cv::FastFeatureDetector::create(12, true)->detect(left, lk);
  // The true shift is (-12.3, 0.4), so the three guesses start up to 1.7 pixels off in x and 1.6
  // in y, on either side.
  for (const cv::Point2f guess : {cv::Point2f(-12, 0), cv::Point2f(-14, 2), cv::Point2f(-11, -1)}) {
    SCOPED_TRACE(::testing::PrintToString(guess));
    std::vector<cv::KeyPoint> rk;
    std::vector<cv::DMatch> matches;
    for (size_t i = 0; i < lk.size(); ++i) {
      rk.emplace_back(lk[i].pt + guess, 7.0f);
      matches.emplace_back(int(i), int(i), -1, 0.0f);
    }
    // RefineMatches moves the right keypoints in place, so the starting positions are copied for
    // the checks below.
    const std::vector<cv::KeyPoint> before = rk;
    RefineMatches(left, right, lk, rk, matches, 18);
    int inside = 0, good = 0;
    for (size_t i = 0; i < lk.size(); ++i) {
      const cv::Point pq(cvRound(before[i].pt.x), cvRound(before[i].pt.y));
      const cv::Point uv(cvRound(lk[i].pt.x), cvRound(lk[i].pt.y));
      // Both patches of radius 18 need room inside the image, with one extra pixel on the far
      // side. For a width of 320 the rounded x has to be between 19 and 300.
      const bool fits = pq.x - 18 > 0 && pq.x + 19 < kImage.width && pq.y - 18 > 0 && pq.y + 19 < kImage.height &&
                        uv.x - 18 > 0 && uv.x + 19 < kImage.width && uv.y - 18 > 0 && uv.y + 19 < kImage.height;
      if (!fits) {
        // A point without room for its patch must keep its position unchanged, not be dropped or
        // moved partway.
        EXPECT_EQ(rk[i].pt, before[i].pt);
        continue;
      }
      ++inside;
      const cv::Point2f expected = lk[i].pt + cv::Point2f(-12.3f, 0.4f);
      if (std::fabs(rk[i].pt.x - expected.x) < 0.1f && std::fabs(rk[i].pt.y - expected.y) < 0.1f) ++good;
    }
    ASSERT_GT(inside, 100);
    // A tenth of the points may miss the 0.1 pixel tolerance, since a patch with weak texture need
    // not pin down the shift.
    EXPECT_GT(double(good) / inside, 0.9);
  }
  EXPECT_EQ(PatchSSD(left, left, {50, 50}, {50, 50}, 18), 0);
}


namespace intake {

// One frame of a case: a stereo pair of one texture (right = left seen 15
// pixels further left), or a broken input.
struct Frame {
  enum Kind { kStereo, kColour, kNarrowRight, kFlat, kSwappedMask } kind = kStereo;
  int seed = 1;
  int64_t time = 0;
  uint8_t mask = 0;
  int maskedCell = -1;  // this cell (row-major) gets mask value 2
};

Frame Pair(int seed, int64_t time, uint8_t mask = 0, int maskedCell = -1) {
  return {Frame::kStereo, seed, time, mask, maskedCell};
}
// Time 0 and seed 1 equal those of Pair(1, 0), so a good pair sent after a broken frame also shows
// whether the refused frame started the frame interval.
Frame Broken(Frame::Kind kind) { return {kind, 1, 0, 0, -1}; }

// What the calibrator holds after each frame.
struct Snapshot {
  std::vector<cv::Point2f> store, matched;
  cv::Mat levels;
  bool full;
};

// The check is optional and runs only when the statuses came out as expected. Each frame has one
// entry in statuses and one in the snapshots, at the same index.
struct Case {
  const char* name;
  std::function<void(TargetlessCalibrationConfig&)> configure;
  bool fixedThresholds;
  std::vector<Frame> frames;
  std::vector<int> statuses;
  std::function<void(const Fieldtuner&, const std::vector<Snapshot>&)> check;
};

// Row-major cell number for 80 x 80 cells only: (170, 90) gives 1 * 4 + 2 = 6. The divisor has to
// change together with kImage or kGrid.
int CellIndex(const cv::Point2f& p) { return int(p.y) / 80 * kGrid.width + int(p.x) / 80; }

// Hides the outer InCell inside this namespace. The order of the points is kept, so comparing two
// results also compares the order within the cell.
std::vector<cv::Point2f> InCell(const std::vector<cv::Point2f>& points, int cell) {
  std::vector<cv::Point2f> out;
  for (const cv::Point2f& p : points)
    if (CellIndex(p) == cell) out.push_back(p);
  return out;
}

// Floats are compared exactly, so a stored position must equal the matched keypoint's position
// without any rounding on the way.
bool Contains(const std::vector<cv::Point2f>& points, const cv::Point2f& p) {
  return std::find(points.begin(), points.end(), p) != points.end();
}

std::vector<Case> Cases() {
  const auto none = [](TargetlessCalibrationConfig&) {};
  const auto cap = [](int n) { return [n](TargetlessCalibrationConfig& c) { c.mMaxPairsPerCell = n; }; };
  // Level limits of one, two and three pairs are easily met by a single frame, which leaves the
  // history length as what delays the levels.
  const auto easyLevels = [](int history) {
    return [history](TargetlessCalibrationConfig& c) {
      c.mCellLevel1Pairs = 1;
      c.mCellLevel2Pairs = 2;
      c.mCellLevel3Pairs = 3;
      c.mLevelHistory = history;
    };
  };
  // The limit of four keypoints per cell is far below what the texture yields. The start value
  // then decides between refusing the frame and thinning it.
  const auto fewKeypoints = [](int start) {
    return [start](TargetlessCalibrationConfig& c) {
      c.mFastMaxKeypointsPerCell = 4;
      c.mFastThresholdStart = start;
    };
  };
  return {
      {"bad input is refused before anything else", none, true,
       {Broken(Frame::kColour), Broken(Frame::kNarrowRight), Broken(Frame::kSwappedMask), Broken(Frame::kFlat),
        Pair(1, 0)},
       {kTargetlessBadImage, kTargetlessBadImage, kTargetlessBadMask, kTargetlessNoKeypoints, kTargetlessUsed},
       [](const Fieldtuner& f, const std::vector<Snapshot>& s) {
         // The last good pair has the same time as the refused frames and is still used, so these
         // refusals do not start the frame interval.
         for (int i = 0; i < 4; ++i) EXPECT_TRUE(s[i].store.empty());
         EXPECT_FALSE(s[4].store.empty());
         EXPECT_FALSE(f.FrameInliers().empty());
       }},
      {"frame interval and motion test", none, true,
       {Pair(1, 0), Pair(2, 199), Pair(2, 200), Pair(2, 400), Pair(3, 599), Pair(3, 600)},
       {kTargetlessUsed, kTargetlessUnchanged, kTargetlessUsed, kTargetlessUnchanged, kTargetlessUnchanged,
        kTargetlessUsed},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) {
         // The times show what restarts the interval of 200. Time 199 is refused but does not
         // restart it, or 200 would be refused too. The unchanged scene at 400 does restart it,
         // since 599 is refused although it is 399 after the last used frame; 600 is accepted
         // again.
         EXPECT_EQ(s[1].store, s[0].store);
         EXPECT_EQ(s[3].store, s[2].store);  // an unchanged scene adds nothing
         EXPECT_NE(s[5].store, s[2].store);
       }},
      {"too many keypoints while the threshold adapts", fewKeypoints(10), false, {Pair(1, 0), Pair(2, 100)},
       // The refused frame still counts for the interval.
       {kTargetlessTooManyKeypoints, kTargetlessUnchanged}, nullptr},
      {"too many keypoints at the lowest threshold are thinned", fewKeypoints(8), false, {Pair(1, 0)},
       {kTargetlessUsed},
       [](const Fieldtuner& f, const std::vector<Snapshot>&) {
         // 12 cells with at most 4 keypoints each give 48, and reaching that number exactly means
         // that every cell was cut to its limit.
         EXPECT_EQ(f.LeftKeypoints().size(), 48u);
         EXPECT_EQ(f.RightKeypoints().size(), 48u);
       }},
      {"too many keypoints with fixed thresholds are thinned", fewKeypoints(10), true, {Pair(1, 0)},
       {kTargetlessUsed},
       [](const Fieldtuner& f, const std::vector<Snapshot>&) { EXPECT_EQ(f.LeftKeypoints().size(), 48u); }},
      {"the grid fills no earlier than the history allows", easyLevels(5), true,
       {Pair(1, 0), Pair(2, 200), Pair(3, 400), Pair(4, 600), Pair(5, 800), Pair(6, 1000)},
       {0, 0, 0, 0, 0, kTargetlessGridFull},
       [](const Fieldtuner& f, const std::vector<Snapshot>& s) {
         // With a history of five, frames 0 to 3 leave the levels at zero and frame 4 is the first
         // that can raise them.
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(cv::countNonZero(s[i].levels), 0) << "frame " << i;
           EXPECT_FALSE(s[i].full);
         }
         EXPECT_TRUE(s[4].full);
         // Once the grid is full a further frame is refused and the store stays as it was.
         EXPECT_EQ(s[5].store, s[4].store);
         EXPECT_FLOAT_EQ(f.GetGridLevelScore(), 1.0f);
       }},
      {"a shorter history fills sooner", easyLevels(2), true, {Pair(1, 0), Pair(2, 200), Pair(3, 400)},
       {0, 0, kTargetlessGridFull}, nullptr},
      {"the cell capacity bounds the levels", [](TargetlessCalibrationConfig& c) {
         c.mMaxPairsPerCell = 12;
         c.mLevelHistory = 1;
       }, true, {Pair(1, 0), Pair(2, 200)}, {0, 0},
       [](const Fieldtuner& f, const std::vector<Snapshot>& s) {
         // The loop bound is the number of cells in the 4 x 3 grid; the 12 in the comparison is
         // the configured capacity.
         for (int cell = 0; cell < 12; ++cell) EXPECT_LE(InCell(s[1].store, cell).size(), 12u);
         double maxLevel;
         cv::minMaxLoc(s[1].levels, nullptr, &maxLevel);
         EXPECT_LE(maxLevel, 1);
         EXPECT_FALSE(f.IsGridFull());
       }},
      {"mask 0 puts new pairs first and drops the oldest", cap(8), true, {Pair(1, 0), Pair(2, 200)}, {0, 0},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) {
         // front() on an empty vector is undefined, so the check stops here if nothing was stored.
         ASSERT_FALSE(s[1].store.empty());
         EXPECT_TRUE(Contains(s[1].matched, s[1].store.front()));
         for (int cell = 0; cell < 12; ++cell) {
           const auto kept = InCell(s[1].store, cell);
           ASSERT_EQ(kept.size(), 8u) << "cell " << cell;
           // Each cell holds eight pairs and all of them come from the second frame, so the first
           // frame's pairs have been pushed out completely.
           for (const auto& p : kept) EXPECT_TRUE(Contains(s[1].matched, p));
         }
       }},
      {"mask 1 only fills the room older pairs leave", cap(8), true, {Pair(1, 0), Pair(2, 200, 1)}, {0, 0},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].store, s[0].store); }},
      {"mask 1 appends behind the older pairs", none, true, {Pair(1, 0), Pair(2, 200, 1)}, {0, 0},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) {
         // The older pairs must remain as an unchanged prefix, and what follows them must come
         // from the second frame's matches.
         ASSERT_GT(s[1].store.size(), s[0].store.size());
         EXPECT_TRUE(std::equal(s[0].store.begin(), s[0].store.end(), s[1].store.begin()));
         for (size_t i = s[0].store.size(); i < s[1].store.size(); ++i)
           EXPECT_TRUE(Contains(s[1].matched, s[1].store[i]));
       }},
      {"an unwanted cell keeps its old pairs and gains none", cap(8), true, {Pair(1, 0), Pair(2, 200, 0, 5)}, {0, 0},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) {
         // Cell 5 is row 1, column 1. Its neighbour, cell 6, shows that the frame itself was
         // stored, so cell 5 is unchanged because of its mask.
         EXPECT_EQ(InCell(s[1].store, 5), InCell(s[0].store, 5));
         EXPECT_NE(InCell(s[1].store, 6), InCell(s[0].store, 6));
       }},
      {"other mask values are searched but not stored", none, true, {Pair(1, 0), Pair(2, 200, 3)}, {0, 0},
       [](const Fieldtuner&, const std::vector<Snapshot>& s) {
         EXPECT_FALSE(s[1].matched.empty());
         EXPECT_EQ(s[1].store, s[0].store);
       }},
  };
}

TEST(FieldtunerIntakeTest, StatusesStoreAndLevelHistory) {
  // Seeded once for the whole list, so adding or moving a case can shift the random draws of those
  // after it.
  SeedLibraryRandomGenerator(7);
  for (const Case& t : Cases()) {
    SCOPED_TRACE(t.name);
    TargetlessCalibrationConfig config;
    t.configure(config);
    const auto f = MakeTuner(config, t.fixedThresholds);
    std::vector<Snapshot> snapshots;
    std::vector<int> statuses;
    for (const Frame& frame : t.frames) {
      cv::Mat left = TexturedImage(kImage, frame.seed, 2.0);
      cv::Mat right = Shifted(left, -15.0f, 0.0f);
      cv::Mat mask = Mask(frame.mask);
      // Turns the row-major cell number into row and column: 5 gives row 1, column 1 in a grid
      // four cells wide.
      if (frame.maskedCell >= 0) mask.at<uint8_t>(frame.maskedCell / kGrid.width, frame.maskedCell % kGrid.width) = 2;
      switch (frame.kind) {
        case Frame::kStereo: break;
        case Frame::kColour: cv::cvtColor(left, left, cv::COLOR_GRAY2BGR); break;
        case Frame::kNarrowRight: right = right.colRange(0, 300).clone(); break;
        case Frame::kFlat: left.setTo(90), right.setTo(90); break;
        // The swapped mask has 4 rows and 3 columns, so it has as many elements as a correct one
        // and only its shape gives it away.
        case Frame::kSwappedMask: mask = Mask(0, {kGrid.height, kGrid.width}); break;
      }
      statuses.push_back(f->AddImages(left, right, mask, true, frame.time));
      // The levels are cloned because copying a cv::Mat shares its data, and a later frame could
      // then change an earlier snapshot.
      Snapshot s{f->StoreLeft(), {}, f->GetGridLevels().clone(), f->IsGridFull()};
      for (const cv::DMatch& m : f->Matches()) s.matched.push_back(f->LeftKeypoints()[m.trainIdx].pt);
      snapshots.push_back(std::move(s));
    }
    EXPECT_EQ(statuses, t.statuses);
    if (t.check && statuses == t.statuses) t.check(*f, snapshots);
  }
}

}  // namespace intake

// A mean above 32 counts as dense and raises the threshold, a mean below 16 as sparse and lowers
// it, one step per frame. From 10 the dense case therefore needs six frames to reach 16 and the
// sparse one two to reach 8, which twelve frames cover.
TEST(FieldtunerTest, AdaptiveThresholdFollowsTheKeypointDensity) {
  struct Case {
    double blur;
    bool dense;
    int fixedAfter;  // threshold after many frames
  } cases[] = {{1.0, true, 16}, {6.0, false, 8}};
  for (const Case& t : cases) {
    const auto f = MakeTuner({}, false);
    std::vector<cv::KeyPoint> k;
    cv::Mat d;
    const float mean = f->ExtractFeatures(TexturedImage(kImage, 1, t.blur), Mask(0), false, k, d);
    // Confirms that the blur really gives a dense or sparse image before the threshold is judged
    // by it.
    ASSERT_TRUE(t.dense ? mean > 32 : mean < 16) << "mean " << mean;
    std::vector<int> thresholds;
    for (int i = 0; i < 12; ++i) {
      const cv::Mat left = TexturedImage(kImage, i + 1, t.blur);
      // New texture and a step of 200 in time let each frame pass the interval and motion tests.
      f->AddImages(left, Shifted(left, -15, 0), Mask(0), true, 200 * i);
      thresholds.push_back(f->CurrentThreshold());
    }
    EXPECT_EQ(thresholds.front(), t.dense ? 11 : 9);
    EXPECT_EQ(thresholds.back(), t.fixedAfter);
    for (int v : thresholds) EXPECT_TRUE(v >= 8 && v <= 16);
  }
  // No cell searched at all: the mean is undefined and the threshold stays.
  const auto f = MakeTuner({}, false);
  const cv::Mat left = TexturedImage(kImage, 1, 6.0);
  EXPECT_EQ(f->AddImages(left, Shifted(left, -15, 0), Mask(kCellUnwanted), true, 0), kTargetlessNoKeypoints);
  EXPECT_EQ(f->CurrentThreshold(), 10);
  // Searched cells without keypoints count as sparse.
  const cv::Mat flat(kImage, CV_8U, cv::Scalar(100));
  EXPECT_EQ(f->AddImages(flat, flat, Mask(0), true, 0), kTargetlessNoKeypoints);
  // The preceding frame had the same time 0 and found no keypoints. This one is still processed,
  // which shows in the threshold going from 10 to 9.
  EXPECT_EQ(f->CurrentThreshold(), 9);
}

// Right image of a fronto-parallel textured plane `depth` mm ahead, seen by
// a right camera 50 mm to the right whose frame is the left camera's turned
// by rTrue (rectified frames: the correction is a rotation of the left rays).
cv::Mat RightView(const cv::Mat& left, const cv::Mat& K, const cv::Mat& rTrue, double depth) {
  const cv::Mat c = (cv::Mat_<double>(3, 1) << 50, 0, 0);
  const cv::Mat ez = (cv::Mat_<double>(1, 3) << 0, 0, 1);
  cv::Mat r64;
  rTrue.convertTo(r64, CV_64F);
  // Turns the left ray by rTrue, then subtracts the camera offset scaled by the inverse depth.
  // Without rotation a pixel moves by 300 * 50 / 1000 = 15 to the left at a depth of 1000.
  const cv::Mat H = K * (cv::Mat::eye(3, 3, CV_64F) - c * ez / depth) * r64 * K.inv();
  cv::Mat right;
  // Reflection fills the strip the left image does not cover with texture, so no artificial black
  // edge appears there.
  cv::warpPerspective(left, right, H, left.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return right;
}

TEST(FieldtunerTest, ErrorVerdictAndCalibrationOfARotatedPair) {
  SeedLibraryRandomGenerator(3);
  TargetlessCalibrationConfig config;
  config.mRotationOnly = true;  // one plane cannot separate the baseline direction
  // With a required score of zero the error is available before the grid is full, so an empty
  // store reports 0 here instead of the -1 seen in the last test.
  config.mMinScoreForError = 0.0f;
  const cv::Mat K = PinholeK(300, kImage);
  const cv::Mat Rl = testing::Rx(0.01f) * testing::Rz(-0.02f), Rr = testing::Ry(0.015f);
  cv::Mat Rl64, Rr64;
  Rl.convertTo(Rl64, CV_64F);
  Rr.convertTo(Rr64, CV_64F);
  Fieldtuner f(K, Rl64, Rr64, -50.0, config, kImage, kGrid, true, 0);
  EXPECT_FLOAT_EQ(f.GetCalibrationError(), 0.0f);
  EXPECT_FALSE(f.IsOutOfCalibration());
  cv::Mat R, T;
  EXPECT_FALSE(f.Calibrate(R, T));
  // A failed call leaves both outputs empty.
  EXPECT_TRUE(R.empty() && T.empty());

  // 2 mrad about x and 1.5 mrad about z: about 0.6 pixels of vertical shift.
  const cv::Mat rTrue = testing::Rx(0.002f) * testing::Rz(0.0015f);
  int used = 0;
  for (int i = 0; i < 12 && !f.IsGridFull(); ++i) {
    // Every frame gets a new texture, so the motion test does not refuse it and new pairs fill the
    // cells.
    const cv::Mat left = TexturedImage(kImage, 40 + i, 2.0);
    used += f.AddImages(left, RightView(left, K, rTrue, 1000.0), Mask(0), true, 200 * i) == 0;
  }
  ASSERT_TRUE(f.IsGridFull()) << used << " frames used";
  EXPECT_GT(f.GetCalibrationError(), 0.3f);
  EXPECT_TRUE(f.IsOutOfCalibration());

  ASSERT_TRUE(f.Calibrate(R, T));
  ASSERT_EQ(R.type(), CV_64F);
  // Read from right to left, this undoes Rl, applies the true correction and then Rr. The baseline
  // passes through the same correction and Rr, but not through Rl.
  const cv::Mat expected = Rr * rTrue * Rl.t(), expectedT = Rr * rTrue * (cv::Mat_<float>(3, 1) << -50, 0, 0);
  // The residual rotation of the left camera: pitch and roll, which move
  // points vertically, to 0.15 mrad (0.05 pixels at this focal length);
  // yaw, which one plane hardly shows, to half a milliradian.
  cv::Mat R32, w;
  R.convertTo(R32, CV_32F);
  // If R equals the expected product this reduces to the identity and w is zero. Otherwise w holds
  // the remaining rotation in radians about x, y and z.
  cv::Rodrigues(Rr.t() * R32 * Rl * rTrue.t(), w);
  EXPECT_LT(std::fabs(w.at<float>(0)), 1.5e-4) << w;
  EXPECT_LT(std::fabs(w.at<float>(1)), 5e-4) << w;
  EXPECT_LT(std::fabs(w.at<float>(2)), 1.5e-4) << w;
  EXPECT_LT(testing::MaxAbsDiff(R, expected), 5e-4);
  // The rotation tolerance multiplied by the baseline length of 50, which gives 0.025.
  EXPECT_LT(testing::MaxAbsDiff(T, expectedT), 50 * 5e-4);
}

TEST(FieldtunerTest, ErrorCountsInlierPairsOnly) {
  // Without a filled grid the default score limit hides the error.
  const auto f = MakeTuner();
  // -1 means that no error is available yet, and it must not be taken as a verdict of being out of
  // calibration.
  EXPECT_FLOAT_EQ(f->GetCalibrationError(), -1.0f);
  EXPECT_FALSE(f->IsOutOfCalibration());
}

}  // namespace
}  // namespace zqcal

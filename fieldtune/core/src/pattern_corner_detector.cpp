/*
 * Finds the corners of a row of dark bars and returns them with the settings that worked.
 * DetectPatternCorners picks threshold factors and dilation steps from the mode, and
 * SearchThreshold tries them: it segments the reduced image, refines each bar on the full image
 * and keeps the largest set that fits the bar model. The winner is refined again under stricter
 * tests and must match the model closely. The caller's cycle index carries the search from one
 * call to the next, and a previous result puts its own settings first.
 */
#include "fieldtune/core/pattern_corner_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/binary_image.h"
#include "fieldtune/core/point_transforms.h"
#include "fieldtune/core/robust_fit.h"
#include "fieldtune/core/subpixel_corner.h"

namespace zqcal {

namespace {

// Multipliers for the mean grey value. Each call in pair mode tries one row, so five failed calls
// in a row go through the whole table.
const float kFactorPairs[5][2] = {{1.25f, 1.0f}, {1.125f, 0.875f}, {0.75f, 0.625f}, {0.5f, 0.375f}, {0.25f, 0.125f}};
const float kFactorQuadruples[3][4] = {
    {1.25f, 1.0f, 1.125f, 0.875f}, {0.875f, 0.75f, 0.625f, 0.5f}, {0.5f, 0.375f, 0.25f, 0.125f}};
const float kAllFactors[9] = {1.25f, 1.125f, 1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f};
const float kWindowFactors[3] = {1.5f, 1.25f, 1.0f};

// p[0] and p[1] span the bar's width at one end, p[2] and p[3] at the other. The row filter, the
// layout and the model all depend on this order.
struct Bar {
  cv::Point2f p[4];
};

// Corners in the output layout: P0, P1 of every bar, then P2, P3 of every bar.
struct Candidate {
  std::vector<cv::Point2f> points;
  float factor = 0.0f;
  int dilation = -255;
};

// Clears the output so no stale corners remain. With -1 corners per row, the result cannot pass as
// a usable previous one.
CornerDetectionResult Failure(int status, std::vector<cv::Point2f>* corners) {
  corners->clear();
  return {status, -1, 0.0f, -255};
}

float Distance(const cv::Point2f& a, const cv::Point2f& b) { return static_cast<float>(cv::norm(a - b)); }

// Must agree index by index with PatternModelPoints, because the homographies pair the two lists
// by position. Two bars A and B give A0 A1 B0 B1 A2 A3 B2 B3.
std::vector<cv::Point2f> Layout(const std::vector<Bar>& bars) {
  std::vector<cv::Point2f> out(4 * bars.size());
  const size_t half = 2 * bars.size();
  for (size_t j = 0; j < bars.size(); ++j) {
    out[2 * j] = bars[j].p[0];
    out[2 * j + 1] = bars[j].p[1];
    out[half + 2 * j] = bars[j].p[2];
    out[half + 2 * j + 1] = bars[j].p[3];
  }
  return out;
}

// Refines the four corners of a segment at window sizes tied to the bar's
// width, largest first; a corner that no size refines becomes (-1, -1). The
// corners still open at one size share one call (and one weight table).
Bar RefineBar(const cv::Mat& image, const Bar& bar, const CornerDetectorParameters& params) {
  // The sum of both end widths, so the window below is the mean width divided by g. Ends 12 px
  // wide give windows of 8, 10 and 12 in the order of kWindowFactors.
  const float width = Distance(bar.p[1], bar.p[0]) + Distance(bar.p[3], bar.p[2]);
  Bar out;
  bool done[4] = {false, false, false, false};
  for (cv::Point2f& q : out.p) q = cv::Point2f(-1.0f, -1.0f);
  for (float g : kWindowFactors) {
    const int w = static_cast<int>(std::ceil(width / (2.0f * g)));
    // Skips just this size, as another factor may still give a window within the limits.
    if (w < 3 || w >= params.mMaxRefineWindow * params.mDownsampleFactor) continue;
    std::vector<cv::Point> starts;
    std::vector<int> which;
    for (int k = 0; k < 4; ++k)
      if (!done[k]) {
        starts.emplace_back(static_cast<int>(std::lround(bar.p[k].x)), static_cast<int>(std::lround(bar.p[k].y)));
        which.push_back(k);
      }
    if (starts.empty()) break;
    std::vector<cv::Point2f> refined;
    std::vector<bool> ok;
    int flags = 0;
    RefineCornersSubpixel(image, starts, w, params.mMaxRefineIterations, params.mRefineEpsilon, true,
                          params.mContrastLimit, false, 0.0f, false, 0, refined, ok, flags);
    for (size_t i = 0; i < which.size(); ++i)
      if (ok[i]) {
        out.p[which[i]] = refined[i];
        done[which[i]] = true;
      }
  }
  return out;
}

// The negated comparison rejects NaN as well as the (-1, -1) left by RefineBar. The side lengths
// then rule out bars that collapsed during refinement.
bool Acceptable(const Bar& bar, float minSide) {
  for (const cv::Point2f& q : bar.p)
    if (!(q.x >= 0 && q.y >= 0)) return false;
  return Distance(bar.p[0], bar.p[1]) >= minSide && Distance(bar.p[2], bar.p[3]) >= minSide &&
         Distance(bar.p[0], bar.p[2]) >= minSide && Distance(bar.p[1], bar.p[3]) >= minSide;
}

// Drops every bar with a corner off the line fitted to its row.
void KeepRowInliers(std::vector<Bar>& bars, float tolerance) {
  const int m = static_cast<int>(2 * bars.size());
  // Half the number of point pairs, at most 20: three bars give 6 points per row, 15 pairs and 7
  // iterations.
  const int iterations = std::min(20, (m * (m - 1) / 2) / 2);
  std::vector<cv::Point2f> rows[2];
  for (const Bar& b : bars) {
    rows[0].push_back(b.p[0]);
    rows[0].push_back(b.p[1]);
    rows[1].push_back(b.p[2]);
    rows[1].push_back(b.p[3]);
  }
  std::vector<uint8_t> inliers[2];
  for (int r = 0; r < 2; ++r) {
    Line2D line{};
    std::vector<float> residuals;
    FitLineRansac(rows[r], iterations, tolerance, line, residuals, inliers[r]);
  }
  // A bar stays or goes as a whole, since Layout needs all four corners.
  std::vector<Bar> kept;
  for (size_t j = 0; j < bars.size(); ++j)
    if (inliers[0][2 * j] && inliers[0][2 * j + 1] && inliers[1][2 * j] && inliers[1][2 * j + 1])
      kept.push_back(bars[j]);
  bars.swap(kept);
}

// RANSAC serves as a test here: every point has to be an inlier, so one stray corner rejects the
// set.
bool FitsModelByRansac(const std::vector<cv::Point2f>& points, bool horizontal, float tolerance) {
  const std::vector<cv::Point2f> model = PatternModelPoints(static_cast<int>(points.size() / 4), horizontal);
  cv::Mat mask;
  const cv::Mat H = cv::findHomography(model, points, cv::RANSAC, tolerance, mask, 2000, 0.995);
  return !H.empty() && mask.total() == points.size() && cv::countNonZero(mask) == static_cast<int>(points.size());
}

// Searches one threshold over the dilation steps; returns whether the search
// is to end because the previous corner count was met.
bool SearchThreshold(const cv::Mat& image, const cv::Mat& working, const CornerDetectorParameters& params, int t,
                     int minArea, const std::vector<int>& dilations, bool prevOk, int previousPerRow,
                     Candidate& local) {
  cv::Mat binary;
  Binarize(working, t, binary);
  for (int d : dilations) {
    cv::Mat b = binary;
    if (d > 0) Dilate(binary, d, b);
    cv::Mat labels;
    std::vector<int> areas;
    SegmentBlack(b, minArea, kCapRatio, params.mSegmentAreaRatio, labels, areas);
    if (areas.size() < 2) continue;
    // A step of -1 grows the labels without dilating the binary image first, while +1 does both.
    if (d != 0) {
      cv::Mat grown;
      DilateSegments(labels, std::abs(d), grown);
      labels = grown;
    }
    std::vector<SegmentCornerRecord> records;
    SegmentCorners(labels, static_cast<int>(areas.size()), records);

    std::vector<Bar> bars;
    const float scale = static_cast<float>(params.mDownsampleFactor);
    for (const SegmentCornerRecord& r : records) {
      // Reorders the corners of horizontal bars so that p[0] and p[1] again span the width, and
      // the later steps need no second version.
      static const int kUpright[4] = {0, 1, 2, 3}, kHorizontal[4] = {2, 0, 3, 1};
      const int* order = params.mHorizontalBars ? kHorizontal : kUpright;
      Bar candidate;
      for (int k = 0; k < 4; ++k) {
        const cv::Point& q = r.p[order[k]];
        // Back to full-image pixels, where refinement works: with a factor of 2, (100, 50) becomes
        // (200, 100).
        candidate.p[k] = cv::Point2f(static_cast<float>(q.x) * scale, static_cast<float>(q.y) * scale);
      }
      const Bar refined = RefineBar(image, candidate, params);
      if (Acceptable(refined, 2.0f * params.mFitTolerance)) bars.push_back(refined);
    }
    // Filtering can only remove bars, so a set no larger than the best so far is dropped before
    // the costly fits.
    if (bars.size() < 2 || bars.size() <= local.points.size() / 4) continue;

    // Matches the order of the model, in which y falls from bar to bar for horizontal bars and x
    // rises for upright ones.
    if (params.mHorizontalBars)
      std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.p[0].y > b.p[0].y; });
    else
      std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.p[0].x < b.p[0].x; });
    // With just two bars, dropping one would leave too few to go on.
    if (bars.size() > 2) {
      KeepRowInliers(bars, params.mFitTolerance);
      if (bars.size() < 2) continue;
    }

    std::vector<cv::Point2f> points = Layout(bars);
    if (FitsModelByRansac(points, params.mHorizontalBars, params.mFitTolerance) &&
        points.size() > local.points.size()) {
      local.points.swap(points);
      local.dilation = d;
    }
    // Half the points make one row, so three bars count as 6 corners per row. Meeting the earlier
    // count ends the whole search.
    if (prevOk && static_cast<int>(local.points.size() / 2) == previousPerRow) return true;
  }
  return false;
}

}  // namespace

// Bars 10 wide and 100 long at a pitch of 20. The unit is arbitrary, as the homography absorbs
// scale. For horizontal bars, bar 1 gets (0, -20), (0, -30), (100, -20) and (100, -30).
std::vector<cv::Point2f> PatternModelPoints(int bars, bool horizontalBars) {
  std::vector<cv::Point2f> model(4 * static_cast<size_t>(std::max(bars, 0)));
  const size_t half = model.size() / 2;
  for (int j = 0; j < bars; ++j) {
    const float a = 20.0f * static_cast<float>(j), b = a + 10.0f;
    if (horizontalBars) {
      model[2 * j] = {0.0f, -a};
      model[2 * j + 1] = {0.0f, -b};
      model[half + 2 * j] = {100.0f, -a};
      model[half + 2 * j + 1] = {100.0f, -b};
    } else {
      model[2 * j] = {a, 0.0f};
      model[2 * j + 1] = {b, 0.0f};
      model[half + 2 * j] = {a, 100.0f};
      model[half + 2 * j + 1] = {b, 100.0f};
    }
  }
  return model;
}

bool SetDefaultCornerDetectorParameters(int width, int height, bool horizontalBars, CornerDetectorParameters* out) {
  if (width <= 0 || height <= 0) {
    std::printf("SetDefaultCornerDetectorParameters (%i,%i) : Invalid parameters\n", width, height);
    return false;
  }
  // Integer division: a width of 1920 gives 3, and anything below 1280 stays at 1.
  out->mDownsampleFactor = std::max(1, width / 640);
  out->mHorizontalBars = horizontalBars;
  out->mMinSegmentArea = 50.0f;
  out->mSegmentAreaRatio = 1.2f;
  out->mMinThreshold = 40;
  out->mMaxThreshold = 80;
  out->mRefineEpsilon = 0.1f;
  out->mMaxRefineWindow = 20;
  out->mMaxRefineIterations = 60;
  out->mSpacingPerWindow = 1.75f;
  out->mContrastLimit = 3.0f;
  out->mSaturationFraction = 0.75f;
  out->mBlurLimit = 3.0f;
  out->mFitTolerance = 2.0f;
  out->mMaxResidual = 1.0f;
  return true;
}

// Throws on unusable input, but reports a failed search through the status with `corners` emptied.
// The three search modes read *cycleIndex, so it must not be null for them; tracking does not
// touch it and needs a successful previous result instead.
CornerDetectionResult DetectPatternCorners(const cv::Mat& image, const CornerDetectorParameters& params,
                                           const CornerDetectionResult& previous, int mode, int* cycleIndex,
                                           std::vector<cv::Point2f>* corners) {
  const auto index = [&] { return static_cast<unsigned>(*cycleIndex); };
  if (image.empty() || image.type() != CV_8UC1 || params.mDownsampleFactor < 1 ||
      (mode == kSearchAll && *cycleIndex != 0) || (mode == kSearchQuadruple && index() > 2) ||
      (mode == kSearchPair && index() > 4))
    throw std::runtime_error("Invalid input parameters.");
  const bool prevOk = previous.mStatus == 0 && previous.mCornersPerRow >= 2;
  if (mode == kTrackCorners && !prevOk) throw std::runtime_error("Fast detection requires know previous result.");

  cv::Mat working = image;
  if (params.mDownsampleFactor > 1) DownsampleFast(image, params.mDownsampleFactor, working);
  const float s = std::max(1.0f, static_cast<float>(working.cols) / 640.0f);
  // s is applied twice because an area grows with the square of the width: a working width of 1280
  // turns a minimum of 50 into 200.
  const int minArea = static_cast<int>(s * params.mMinSegmentArea * s);
  const int blurLimit = static_cast<int>(std::lround(image.cols / 640.0 * params.mBlurLimit));
  int base = static_cast<int>(std::lround(cv::mean(working)[0]));
  // Keeps very dark or bright images in a workable range. With limits of 40 and 80, a mean of 30
  // becomes 40, and the factor 1.25 then gives a threshold of 50.
  base = std::min(std::max(base, params.mMinThreshold), params.mMaxThreshold);

  std::vector<float> factors;
  std::vector<int> dilations{-1, 0, 1};
  switch (mode) {
    case kTrackCorners:
      factors = {previous.mThresholdFactor};
      dilations = {previous.mDilation};
      break;
    case kSearchPair:
      factors.assign(kFactorPairs[*cycleIndex], kFactorPairs[*cycleIndex] + 2);
      break;
    case kSearchQuadruple:
      factors.assign(kFactorQuadruples[*cycleIndex], kFactorQuadruples[*cycleIndex] + 4);
      break;
    case kSearchAll:
      factors.assign(std::begin(kAllFactors), std::end(kAllFactors));
      break;
    // An unknown mode leaves the factors empty, so the loop is skipped and the result is
    // kNoBarsAccepted.
    default:
      dilations.clear();
      break;
  }
  // Puts the settings that worked last time first, where an early match of the corner count saves
  // the rest of the search. Exact comparison of floats works because a reported factor is carried
  // through unchanged.
  if (prevOk && mode != kTrackCorners && !factors.empty()) {
    const auto f = std::find(factors.begin(), factors.end(), previous.mThresholdFactor);
    if (f != factors.end())
      std::iter_swap(factors.begin(), f);
    else if (std::find(std::begin(kAllFactors), std::end(kAllFactors), previous.mThresholdFactor) !=
             std::end(kAllFactors))
      factors.insert(factors.begin(), previous.mThresholdFactor);
    const auto d = std::find(dilations.begin(), dilations.end(), previous.mDilation);
    if (d != dilations.end()) std::iter_swap(dilations.begin(), d);
  }

  Candidate best;
  for (float f : factors) {
    const int t = static_cast<int>(static_cast<float>(base) * f);
    if (t == 0) continue;
    Candidate local;
    const bool met = SearchThreshold(image, working, params, t, minArea, dilations, prevOk,
                                     previous.mCornersPerRow, local);
    // A candidate that meets the previous count wins even over a larger one found at an earlier
    // factor.
    if (met || local.points.size() > best.points.size()) {
      best = local;
      best.factor = f;
    }
    if (met) break;
  }

  // The index moves on before the failure returns below, so the next call tries other factors;
  // success puts it back. A failed pair search at index 4 wraps to 0.
  const int entryIndex = cycleIndex ? *cycleIndex : 0;
  if (mode == kSearchPair) *cycleIndex = entryIndex + 1 > 4 ? 0 : entryIndex + 1;
  if (mode == kSearchQuadruple) *cycleIndex = entryIndex + 1 > 2 ? 0 : entryIndex + 1;

  if (best.points.empty()) return Failure(kNoBarsAccepted, corners);
  const int perRow = static_cast<int>(best.points.size() / 2);
  if (perRow < previous.mCornersPerRow) return Failure(kFewerCornersThanBefore, corners);

  const std::vector<cv::Point2f>& x = best.points;
  const float sum = (x[perRow - 1].x - x[0].x) + (x[2 * perRow - 1].x - x[perRow].x);
  // The window follows the mean corner spacing along the two rows. Upright bars with 6 corners per
  // row and rows 100 px long give 200 / (10 * 1.75), rounded to 11.
  int w = static_cast<int>(std::lround(sum / (static_cast<float>(2 * perRow - 2) * params.mSpacingPerWindow)));
  w = w < 3 ? 3 : std::min(w, params.mMaxRefineWindow);

  std::vector<cv::Point> starts;
  for (const cv::Point2f& q : x)
    starts.emplace_back(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)));
  std::vector<cv::Point2f> refined;
  std::vector<bool> ok;
  int flags = 0;
  // Unlike RefineBar, this pass uses one window for all corners and turns on the saturation and
  // blur tests. One raised flag rejects the whole detection.
  RefineCornersSubpixel(image, starts, w, params.mMaxRefineIterations, params.mRefineEpsilon, false,
                        params.mContrastLimit, true, params.mSaturationFraction, true, blurLimit, refined, ok, flags);
  if (flags & kSaturationTestFailed) return Failure(kWindowSaturated, corners);
  if (flags & kBlurTestFailed) return Failure(kWindowBlurred, corners);

  const std::vector<cv::Point2f> model = PatternModelPoints(static_cast<int>(x.size() / 4), params.mHorizontalBars);
  // Method 0 is a least-squares fit over all points, so no corner is left out as an outlier before
  // the residual check.
  const cv::Mat H = cv::findHomography(model, refined, 0);
  if (H.empty()) return Failure(kModelResidualTooLarge, corners);
  std::vector<cv::Point2f> mapped;
  ApplyHomography(model, H, mapped);
  // Squared once here, so that the loop can compare squared lengths without a root.
  const float limit = params.mMaxResidual * params.mMaxResidual;
  for (size_t i = 0; i < mapped.size(); ++i) {
    const cv::Point2f e = mapped[i] - refined[i];
    if (e.dot(e) > limit) return Failure(kModelResidualTooLarge, corners);
  }

  *corners = refined;
  if (mode == kSearchPair || mode == kSearchQuadruple) *cycleIndex = entryIndex;
  return {kCornersFound, perRow, best.factor, best.dilation};
}

}  // namespace zqcal

#include "fieldtune/core/pattern_corner_detector.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fieldtune/core/library_random.h"
#include "rendered_bar_target.h"

namespace zqcal {
namespace {

using testing::BarTarget;
using testing::RenderBarTarget;
using testing::RenderedTarget;
using testing::TargetLook;
using testing::TargetPose;

constexpr double kDeg = M_PI / 180.0;

CornerDetectorParameters Defaults(cv::Size size, bool horizontal) {
  CornerDetectorParameters p{};
  EXPECT_TRUE(SetDefaultCornerDetectorParameters(size.width, size.height, horizontal, &p));
  return p;
}

struct Detection {
  CornerDetectionResult result;
  std::vector<cv::Point2f> corners;
  int cycle;
};

Detection Detect(const cv::Mat& image, const CornerDetectorParameters& params, int mode = kSearchAll, int cycle = 0,
                 CornerDetectionResult previous = kNoPreviousCornerResult) {
  Detection d{};
  d.cycle = cycle;
  d.corners = {{1, 1}};  // must be replaced or cleared
  d.result = DetectPatternCorners(image, params, previous, mode, &d.cycle, &d.corners);
  return d;
}

void ExpectFailure(const Detection& d, int status) {
  EXPECT_EQ(d.result.mStatus, status);
  EXPECT_EQ(d.result.mCornersPerRow, -1);
  EXPECT_EQ(d.result.mThresholdFactor, 0.0f);
  EXPECT_EQ(d.result.mDilation, -255);
  EXPECT_TRUE(d.corners.empty());
}

// Every corner at its rendered position, index by index.
void ExpectCorners(const Detection& d, const RenderedTarget& target, double maxRms) {
  ASSERT_EQ(d.result.mStatus, kCornersFound);
  ASSERT_EQ(d.corners.size(), target.corners.size());
  EXPECT_EQ(d.result.mCornersPerRow, static_cast<int>(target.corners.size() / 2));
  double sum = 0, worst = 0;
  for (size_t i = 0; i < d.corners.size(); ++i) {
    const double e = cv::norm(cv::Point2d(d.corners[i] - target.corners[i]));
    sum += e * e;
    worst = std::max(worst, e);
  }
  EXPECT_LT(std::sqrt(sum / d.corners.size()), maxRms);
  EXPECT_LT(worst, 0.5);  // a corner swapped with a neighbour would be a bar width off
}

struct SceneCase {
  const char* name;
  cv::Size size;
  bool horizontal;
  int bars;
  TargetPose pose;
  TargetLook look;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class RenderedTargets : public ::testing::TestWithParam<SceneCase> {};

TEST_P(RenderedTargets, FindsEveryCornerInOrder) {
  const SceneCase& c = GetParam();
  SeedLibraryRandomGenerator(7);
  BarTarget target;
  target.bars = c.bars;
  target.horizontal = c.horizontal;
  const RenderedTarget r = RenderBarTarget(c.size, target, c.pose, c.look);
  const CornerDetectorParameters params = Defaults(c.size, c.horizontal);
  const Detection search = Detect(r.image, params, kSearchPair, 0);
  ExpectCorners(search, r, 0.1);
  EXPECT_EQ(search.cycle, 0);

  // Tracking from that result finds the same corners with the same settings.
  const Detection track = Detect(r.image, params, kTrackCorners, 0, search.result);
  ExpectCorners(track, r, 0.1);
  EXPECT_EQ(track.result.mThresholdFactor, search.result.mThresholdFactor);
  EXPECT_EQ(track.result.mDilation, search.result.mDilation);
}

TargetLook Look(double blur, double noise, uint64_t seed) {
  TargetLook l;
  l.blurSigma = blur;
  l.noiseSigma = noise;
  l.seed = seed;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    PoseOrientationAndLook, RenderedTargets,
    ::testing::Values(
        SceneCase{"UprightFrontal720p", {1280, 720}, false, 5, {330, 0, 0, 0}, Look(1.0, 2.0, 1)},
        SceneCase{"UprightTilted30_720p", {1280, 720}, false, 6, {380, 30 * kDeg, 0, 3 * kDeg}, Look(1.2, 3.0, 2)},
        SceneCase{"UprightPanned30_VGA", {640, 480}, false, 4, {260, 0, -30 * kDeg, -4 * kDeg}, Look(0.7, 2.0, 3)},
        SceneCase{"TwoBarsVGA", {640, 480}, false, 2, {200, 20 * kDeg, 10 * kDeg, 0}, Look(0.8, 2.0, 4)},
        SceneCase{"HorizontalFrontal720p", {1280, 720}, true, 5, {330, 0, 0, 2 * kDeg}, Look(1.0, 2.0, 5)},
        SceneCase{"HorizontalTilted30_720p", {1280, 720}, true, 6, {380, -30 * kDeg, 10 * kDeg, -3 * kDeg},
                  Look(1.0, 2.0, 6)},

        SceneCase{"HorizontalPanned30_VGA", {640, 480}, true, 3, {260, 5 * kDeg, 30 * kDeg, 0}, Look(1.0, 2.0, 7)},
        SceneCase{"Upright1080p", {1920, 1080}, false, 5, {330, 15 * kDeg, 15 * kDeg, 5 * kDeg}, Look(1.5, 2.0, 8)},
        SceneCase{"Horizontal848", {848, 480}, true, 4, {280, 20 * kDeg, -20 * kDeg, 0}, Look(1.0, 2.0, 9)}),
    [](const ::testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.name); });

const cv::Size k720p(1280, 720);

// shift moves the middle bar along the row (mm; about 2.9 px per mm at 720p).
RenderedTarget Frontal(int bars, TargetLook look = TargetLook(), float shift = 0, cv::Size size = k720p) {
  BarTarget t;
  t.bars = bars;
  t.shiftedBar = bars / 2;
  t.shift = shift;
  return RenderBarTarget(size, t, {330, 5 * kDeg, 5 * kDeg, 2 * kDeg}, look);
}

TEST(SetDefaultCornerDetectorParameters, DownsamplesToAbout640PixelsWide) {
  for (const auto& [width, factor] : {std::pair{640, 1}, {848, 1}, {1279, 1}, {1280, 2}, {1920, 3}, {3000, 4}}) {
    const CornerDetectorParameters p = Defaults({width, 480}, width == 848);
    EXPECT_EQ(p.mDownsampleFactor, factor) << width;
    EXPECT_EQ(p.mHorizontalBars, width == 848);
  }
  const CornerDetectorParameters p = Defaults(k720p, false);
  EXPECT_EQ(p.mMinSegmentArea, 50.0f);
  EXPECT_EQ(p.mMinThreshold, 40);
  EXPECT_EQ(p.mMaxThreshold, 80);
  EXPECT_EQ(p.mMaxRefineWindow, 20);
  EXPECT_EQ(p.mFitTolerance, 2.0f);
  EXPECT_EQ(p.mMaxResidual, 1.0f);
}

TEST(SetDefaultCornerDetectorParameters, RefusesEmptySizesAndLeavesTheRecord) {
  for (const auto& [w, h] : {std::pair{0, 720}, {1280, 0}, {-3, -4}}) {
    CornerDetectorParameters p{};
    p.mDownsampleFactor = 77;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(SetDefaultCornerDetectorParameters(w, h, false, &p));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "SetDefaultCornerDetectorParameters (" + std::to_string(w) + "," + std::to_string(h) +
                  ") : Invalid parameters\n");
    EXPECT_EQ(p.mDownsampleFactor, 77);
  }
}

TEST(DetectPatternCorners, RefusesInvalidInput) {
  const cv::Mat grey(48, 64, CV_8UC1, cv::Scalar(200));
  CornerDetectorParameters params = Defaults({64, 48}, false);
  CornerDetectorParameters noFactor = params;
  noFactor.mDownsampleFactor = 0;
  const CornerDetectionResult good{0, 10, 1.0f, 0};
  struct Bad {
    cv::Mat image;
    const CornerDetectorParameters* params;
    CornerDetectionResult previous;
    int mode, cycle;
    const char* message;
  };
  const char* kInvalid = "Invalid input parameters.";
  const char* kNoPrevious = "Fast detection requires know previous result.";
  const Bad cases[] = {
      {cv::Mat(), &params, good, kSearchPair, 0, kInvalid},
      {cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(200)), &params, good, kSearchPair, 0, kInvalid},
      {cv::Mat(48, 64, CV_16UC1, cv::Scalar(200)), &params, good, kSearchPair, 0, kInvalid},
      {grey, &noFactor, good, kSearchPair, 0, kInvalid},
      {grey, &params, good, kSearchAll, 1, kInvalid},
      {grey, &params, good, kSearchQuadruple, 3, kInvalid},
      {grey, &params, good, kSearchQuadruple, -1, kInvalid},
      {grey, &params, good, kSearchPair, 5, kInvalid},
      {grey, &params, good, kSearchPair, -1, kInvalid},
      {grey, &params, kNoPreviousCornerResult, kTrackCorners, 0, kNoPrevious},
      {grey, &params, {0, 1, 1.0f, 0}, kTrackCorners, 0, kNoPrevious},
      {grey, &params, {2, 10, 1.0f, 0}, kTrackCorners, 0, kNoPrevious},
  };
  for (const Bad& c : cases) {
    int cycle = c.cycle;
    std::vector<cv::Point2f> corners{{1, 1}};
    try {
      DetectPatternCorners(c.image, *c.params, c.previous, c.mode, &cycle, &corners);
      ADD_FAILURE() << "no exception for mode " << c.mode << " cycle " << c.cycle;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message) << "mode " << c.mode << " cycle " << c.cycle;
    }
    EXPECT_EQ(cycle, c.cycle);
  }
}

// Crafted scenes for every failure status.
TEST(DetectPatternCorners, ReportsEachFailure) {
  SeedLibraryRandomGenerator(3);
  TargetLook clean;
  clean.blurSigma = 0;
  clean.noiseSigma = 0;
  TargetLook blurred;
  blurred.blurSigma = 1.6;
  const CornerDetectorParameters params = Defaults(k720p, false), vga = Defaults({640, 480}, false);
  const cv::Mat blank(720, 1280, CV_8UC1, cv::Scalar(180));
  struct Case {
    const char* name;
    cv::Mat image;
    const CornerDetectorParameters& params;
    int mode;
    CornerDetectionResult previous;
    int status;
  };
  const Case cases[] = {
      {"nothing to see", blank, params, kSearchAll, kNoPreviousCornerResult, kNoBarsAccepted},
      {"unknown mode", Frontal(5).image, params, 4, kNoPreviousCornerResult, kNoBarsAccepted},
      // The middle bar sits 1.6 px off the grid: within the fit tolerance, beyond the residual limit.
      {"bar off the grid", Frontal(5, TargetLook(), 0.55f).image, params, kSearchAll, kNoPreviousCornerResult,
       kModelResidualTooLarge},
      {"flat grey levels", Frontal(5, clean).image, params, kSearchAll, kNoPreviousCornerResult, kWindowSaturated},
      {"blurred edges", Frontal(4, blurred, 0, {640, 480}).image, vga, kSearchAll, kNoPreviousCornerResult,
       kWindowBlurred},
      {"a bar lost", Frontal(5).image, params, kSearchPair, {0, 12, 1.25f, 0}, kFewerCornersThanBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(Detect(c.image, c.params, c.mode, 0, c.previous), c.status);
  }
  // The same scenes without their flaw are found.
  EXPECT_EQ(Detect(Frontal(5, TargetLook(), 0.15f).image, params).result.mStatus, kCornersFound);
  EXPECT_EQ(Detect(Frontal(5).image, params, kSearchPair, 0, {0, 10, 1.25f, 0}).result.mStatus, kCornersFound);
}

TEST(DetectPatternCorners, CycleIndexMovesOnlyOnFailure) {
  SeedLibraryRandomGenerator(4);
  const CornerDetectorParameters params = Defaults(k720p, false);
  const cv::Mat found = Frontal(5).image, blank(720, 1280, CV_8UC1, cv::Scalar(180));
  struct Case {
    const cv::Mat& image;
    int mode, cycle, after;
  };
  for (const Case& c : {Case{blank, kSearchPair, 4, 0}, Case{blank, kSearchPair, 2, 3},
                        Case{blank, kSearchQuadruple, 2, 0}, Case{blank, kSearchQuadruple, 0, 1},
                        Case{blank, kSearchAll, 0, 0}, Case{found, kSearchPair, 1, 1},
                        Case{found, kSearchQuadruple, 1, 1}}) {
    const Detection d = Detect(c.image, params, c.mode, c.cycle);
    EXPECT_EQ(d.result.mStatus, &c.image == &found ? kCornersFound : kNoBarsAccepted);
    EXPECT_EQ(d.cycle, c.after) << "mode " << c.mode << " from " << c.cycle;
  }
}

// Every factor of the first pair and 0.875 finds the bars; with a matching
// previous count the search stops at the first success, so the reported
// settings show which were tried first.
TEST(DetectPatternCorners, TriesThePreviousSettingsFirst) {
  SeedLibraryRandomGenerator(5);
  const CornerDetectorParameters params = Defaults(k720p, false);
  const cv::Mat image = Frontal(5).image;
  struct Case {
    CornerDetectionResult previous;
    float factor;
    int dilation;
  };
  for (const Case& c : {Case{kNoPreviousCornerResult, 1.25f, -1}, Case{{0, 10, 1.0f, 0}, 1.0f, 0},
                        Case{{0, 10, 0.875f, 1}, 0.875f, 1}, Case{{0, 10, 0.125f, 1}, 1.25f, 1},
                        Case{{0, 10, 0.3f, 0}, 1.25f, 0}}) {
    const Detection d = Detect(image, params, kSearchPair, 0, c.previous);
    ASSERT_EQ(d.result.mStatus, kCornersFound) << c.previous.mThresholdFactor;
    EXPECT_EQ(d.result.mThresholdFactor, c.factor) << c.previous.mThresholdFactor;
    EXPECT_EQ(d.result.mDilation, c.dilation) << c.previous.mThresholdFactor;
  }
}

TEST(DetectPatternCorners, TrackingTriesOnlyThePreviousThresholdAndDilation) {
  SeedLibraryRandomGenerator(6);
  const CornerDetectorParameters params = Defaults(k720p, false);
  const RenderedTarget r = Frontal(5);
  for (int dilation : {-1, 0, 1}) {
    const Detection d = Detect(r.image, params, kTrackCorners, 0, {0, 10, 1.125f, dilation});
    ExpectCorners(d, r, 0.1);
    EXPECT_EQ(d.result.mThresholdFactor, 1.125f);
    EXPECT_EQ(d.result.mDilation, dilation);
  }
  // Grey bars (92) fall above the threshold 80 of factor 1.0 but below the 100
  // of factor 1.25: tracking at 1.0 finds nothing, a search of the pair does.
  TargetLook grey;
  grey.dark = 92;
  grey.light = 230;
  const cv::Mat image = Frontal(5, grey).image;
  const CornerDetectionResult previous{0, 10, 1.0f, 0};
  ExpectFailure(Detect(image, params, kTrackCorners, 0, previous), kNoBarsAccepted);
  const Detection search = Detect(image, params, kSearchPair, 0, previous);
  EXPECT_EQ(search.result.mStatus, kCornersFound);
  EXPECT_EQ(search.result.mThresholdFactor, 1.25f);
}

}  // namespace
}  // namespace zqcal

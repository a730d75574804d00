// The targeted and colour pattern calibrators: construction, intake
// statuses on rendered target pairs, the target region, the nominal size
// vote and the out-of-calibration verdicts.
#include "fieldtune/core/phone_pattern_calibrator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "fieldtune/core/library_random.h"
#include "fieldtune/core/phone_pattern_rgb_calibrator.h"
#include "rendered_bar_target.h"

namespace {

using zqcal::testing::BarTarget;
using zqcal::testing::RenderBarTarget;
using zqcal::testing::TargetLook;
using zqcal::testing::TargetPose;

const cv::Size kSize(640, 480);
// The renderer's pinhole: focal 0.75 x width, centre in the middle.
const cv::Mat kK = (cv::Mat_<double>(3, 3) << 480, 0, 319.5, 0, 480, 239.5, 0, 0, 1);
const cv::Mat kI = cv::Mat::eye(3, 3, CV_64F);
constexpr double kBaseline = -50.0;

// A left view of the target and the right view `disparity` pixels to the
// left and `dy` pixels down.
struct Pair {
  cv::Mat left, right;
};
Pair RenderPair(double distance, double disparity, double dy = 0, int bars = 4, int rightBars = 4) {
  BarTarget t;
  t.bars = bars;
  TargetLook look;
  look.noiseSigma = 1.0;
  const TargetPose pose{distance, 0.05, 0.03, 0.02};
  Pair p;
  p.left = RenderBarTarget(kSize, t, pose, look).image;
  t.bars = rightBars;
  const cv::Mat source = RenderBarTarget(kSize, t, pose, look).image;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -disparity, 0, 1, dy);
  cv::warpAffine(source, p.right, shift, kSize, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return p;
}

PhonePatternCalibrator Targeted(cv::Size grid = {8, 6}) {
  return PhonePatternCalibrator(kK, kI, kI, kBaseline, PhonePatternCalibrationConfig(), false, kSize, grid);
}

float Most(std::vector<float> v) { return MostFrequentValue(v); }

TEST(MostFrequentValue, LongestRunOfNonNegativeValuesSmallerOnATie) {
  EXPECT_EQ(Most({300, 300, 310, 300, 310, 310}), 300.0f);
  EXPECT_EQ(Most({310, 320, 310, 300}), 310.0f);
  EXPECT_EQ(Most({-1, -1, 7}), 7.0f);
  EXPECT_EQ(Most({-1, -2}), -1.0f);
  EXPECT_EQ(Most({}), -1.0f);
}

TEST(PhonePatternCalibrator, RefusesInvalidArguments) {
  const cv::Mat f = cv::Mat::eye(3, 3, CV_32F), small = cv::Mat::eye(2, 2, CV_64F);
  const PhonePatternCalibrationConfig c;
  const struct {
    cv::Mat K, Rl, Rr;
    cv::Size image, grid;
    const char* text;
  } cases[] = {
      {f, kI, kI, kSize, {8, 6}, "Invalid Krect matrix!"},
      {kK, small, kI, kSize, {8, 6}, "Invalid Rl matrix!"},
      {kK, kI, f, kSize, {8, 6}, "Invalid Rr matrix!"},
      {kK, kI, kI, {0, 480}, {8, 6}, "Invalid image size!"},
      {kK, kI, kI, kSize, {8, 0}, "Invalid grid size!"},
  };
  for (const auto& t : cases) {
    try {
      PhonePatternCalibrator p(t.K, t.Rl, t.Rr, kBaseline, c, false, t.image, t.grid);
      ADD_FAILURE() << t.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), t.text);
    }
  }
}

TEST(PhonePatternRGBCalibrator, RefusesInvalidArguments) {
  const cv::Mat f = cv::Mat::eye(3, 3, CV_32F), D = cv::Mat::zeros(1, 5, CV_64F), T = cv::Mat::zeros(3, 1, CV_64F);
  const PhonePatternRGBCalibrationConfig c;
  const struct {
    cv::Mat K, Rl, Kc, Dc, Rc, Tc;
    cv::Size lr, rgb;
    const char* text;
  } cases[] = {
      {f, kI, kK, D, kI, T, kSize, kSize, "Invalid Krect matrix!"},
      {kK, f, kK, D, kI, T, kSize, kSize, "Invalid Rl matrix!"},
      {kK, kI, f, D, kI, T, kSize, kSize, "Invalid Kc matrix!"},
      {kK, kI, kK, D.t(), kI, T, kSize, kSize, "Invalid Dc matrix!"},
      {kK, kI, kK, D, f, T, kSize, kSize, "Invalid Rc matrix!"},
      {kK, kI, kK, D, kI, T.t(), kSize, kSize, "Invalid Tc matrix!"},
      {kK, kI, kK, D, kI, T, {640, 0}, kSize, "Invalid image size for LR!"},
      {kK, kI, kK, D, kI, T, kSize, {0, 1}, "Invalid rgb size for RGB!"},
  };
  for (const auto& t : cases) {
    try {
      PhonePatternRGBCalibrator p(t.K, t.Rl, kBaseline, t.Kc, t.Dc, t.Rc, t.Tc, c, false, t.lr, t.rgb);
      ADD_FAILURE() << t.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), t.text);
    }
  }
}

cv::Mat AboutAxis(int axis, double angle) {
  cv::Vec3d v(0, 0, 0);
  v[axis] = angle;
  cv::Mat R;
  cv::Rodrigues(v, R);
  return R;
}

TEST(PatternCalibrators, OutOfCalibrationLimitsPerAxis) {
  const PhonePatternCalibrator targeted = Targeted();
  const cv::Mat D = cv::Mat::zeros(1, 5, CV_64F), T = cv::Mat::zeros(3, 1, CV_64F);
  const cv::Mat Rc = AboutAxis(1, 0.01);
  const PhonePatternRGBCalibrator colour(kK, kI, kBaseline, kK, D, Rc, T, PhonePatternRGBCalibrationConfig(), false,
                                         kSize, kSize);
  const struct {
    int axis;
    double angle;
    bool targeted, colour;
  } cases[] = {
      {0, 0.0, false, false},  {0, 0.0003, true, false}, {1, 0.0003, false, false},
      {1, 0.0007, true, false}, {2, 0.0007, true, false}, {0, 0.002, true, true},
      {1, 0.002, true, true},   {2, 0.002, true, true},   {2, -0.002, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targeted.IsOutOfCalibration(AboutAxis(c.axis, c.angle)), c.targeted) << c.axis << " " << c.angle;
    EXPECT_EQ(colour.IsOutOfCalibration(AboutAxis(c.axis, c.angle) * Rc), c.colour) << c.axis << " " << c.angle;
  }
}

TEST(PatternRegionFromCorners, ExtendsEachRowEndByOneStep) {
  const std::vector<cv::Point2f> corners = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {0, 100}, {10, 100}, {20, 100}, {30, 100}};
  const std::vector<cv::Point2f> roi = zqcal::PatternRegionFromCorners(corners);
  const std::vector<cv::Point2f> expected = {{-10, -10}, {40, -10}, {40, 110}, {-10, 110}};
  EXPECT_EQ(roi, expected);
  EXPECT_TRUE(zqcal::PatternRegionFromCorners({{0, 0}, {0, 100}}).empty());
}

// One pair after another at the given times; the statuses returned.
std::vector<int> Feed(PhonePatternCalibrator& c, const std::vector<std::pair<const Pair*, int64_t>>& frames) {
  std::vector<int> out;
  const cv::Mat noDepth;
  for (const auto& [pair, t] : frames) out.push_back(c.AddImages(pair->left, pair->right, noDepth, t));
  return out;
}

TEST(PhonePatternCalibrator, IntakeStatusesOfTheRectificationPhase) {
  zqcal::SeedLibraryRandomGenerator(5);
  const Pair good = RenderPair(330, 40), near = RenderPair(230, 40), fewer = RenderPair(330, 40, 0, 4, 3);
  const Pair blank{cv::Mat(kSize, CV_8U, cv::Scalar(200)), cv::Mat(kSize, CV_8U, cv::Scalar(200))};
  const Pair leftBlank{blank.left, good.right}, rightBlank{good.left, blank.right};
  PhonePatternCalibrator p = Targeted();
  const std::vector<int> statuses = Feed(
      p, {{&blank, 0},      {&leftBlank, 10},  {&rightBlank, 20}, {&fewer, 30},   {&good, 40},  {&good, 239},
          {&good, 240},     {&good, 440},      {&near, 640},      {&near, 840}});
  const std::vector<int> expected = {kTargetedNotFoundBoth, kTargetedNotFoundLeft, kTargetedNotFoundRight,
                                     kTargetedCountMismatch,
                                     kTargetedNotStill,     // the first sight: no speed yet
                                     kTargetedTooSoon,      // 199 ms after it
                                     kTargetedUsed,         // 200 ms: still
                                     kTargetedUsed,         // no moved test while the last slot is 0
                                     kTargetedNotStill,     // moved closer
                                     kTargetedTooNear};
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(p.RectificationImageCount(), 2);
  std::vector<cv::Point2f> roi;
  p.GetLastROILeftCamera(roi);
  EXPECT_EQ(roi.size(), 4u);
  EXPECT_FALSE(p.SkipToScalePhase());  // images were counted
  cv::Mat R, T;
  EXPECT_FALSE(p.CalculateRectification(R, T));
  EXPECT_TRUE(R.empty() && T.empty());

  PhonePatternCalibrator fresh = Targeted();
  std::vector<cv::Point2f> none;
  fresh.GetLastROIRightCamera(none);
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(fresh.SkipToScalePhase());
  EXPECT_EQ(fresh.Phase(), 1);
  // The scale phase needs a depth image of the pair's size.
  EXPECT_EQ(fresh.AddImages(good.left, good.right, cv::Mat::zeros(10, 10, CV_16U), 0), kTargetedBadInput);
  EXPECT_FALSE(fresh.CalculateRectificationScale(kK, kI, kI, R, T));
}

TEST(PhonePatternCalibrator, AllBorderGridIsFullAtOnceWithAnUndefinedScore) {
  zqcal::SeedLibraryRandomGenerator(6);
  PhonePatternCalibrator p = Targeted({2, 2});
  EXPECT_TRUE(std::isnan(p.GetGridLevelScore()));
  const Pair good = RenderPair(330, 40);
  Feed(p, {{&good, 0}, {&good, 200}});
  EXPECT_EQ(p.RectificationImageCount(), 1);
  EXPECT_FALSE(p.IsRectificationPhaseComplete());  // 15 images are needed
  EXPECT_EQ(cv::countNonZero(p.GridLevels() != 255), 0);
}

TEST(PhonePatternRGBCalibrator, IntakeStatuses) {
  zqcal::SeedLibraryRandomGenerator(7);
  const cv::Mat D = cv::Mat::zeros(1, 5, CV_64F), T = (cv::Mat_<double>(3, 1) << -15, 0, 0);
  PhonePatternRGBCalibrationConfig config;
  const Pair good = RenderPair(330, 40), low = RenderPair(330, 40, 1.2), wide = RenderPair(330, 127);
  const cv::Mat blank(kSize, CV_8U, cv::Scalar(200));
  PhonePatternRGBCalibrator c(kK, kI, kBaseline, kK, D, kI, T, config, false, kSize, kSize);
  const struct {
    cv::Mat left, right, colour;
    int64_t t;
    int status;
  } frames[] = {
      {good.left, good.right, blank, 0, kColourNotFoundColour},
      {blank, blank, good.left, 10, kColourNotFoundLeftRight},
      {blank, blank, blank, 20, kColourNotFoundAll},
      {low.left, low.right, low.left, 30, kColourVerticalMismatch},
      {good.left, good.right, good.left, 40, kColourNotStill},
      {good.left, good.right, good.left, 240, kColourUsed},
      {wide.left, wide.right, wide.left, 440, kColourTooNear},
      {good.left, good.right, good.left, 640, kColourPositionNotNew},
      {good.left, good.right, cv::Mat(10, 10, CV_8U), 840, kColourBadInput},
  };
  for (const auto& f : frames) EXPECT_EQ(c.AddImages(f.left, f.right, f.colour, f.t), f.status) << f.t;
  EXPECT_EQ(c.CapturedCount(), 1);
  EXPECT_NEAR(c.LastTargetDistance(), 480 * 50 / 40.0, 2);  // of the last set that reached the distance
  cv::Mat R, Tout;
  EXPECT_FALSE(c.CalculateRGBCalibration(R, Tout));  // five sets missing
}

}  // namespace

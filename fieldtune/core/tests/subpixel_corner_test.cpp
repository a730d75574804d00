/*
 * Checks subpixel corner refinement against images rendered with a known corner position. Refine
 * wraps the single-corner call for tests that vary the settings, while argument checks and flag
 * merging go through the vector call and the margin and half-difference checks call the window fit
 * directly. Each optional test (junction, saturation, blur) has its own switch and limit, so a
 * case turns on what it needs and compares the returned flags with the expected failure.
 */
#include "fieldtune/core/subpixel_corner.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "rendered_junction.h"

namespace zqcal {
namespace {

using testing::JunctionLook;
using testing::RenderJunction;
using testing::RenderLCorner;

// Gives an 11 x 11 window, so a corner needs 0.35 * 5 = 1.75 px of margin to the image border.
constexpr int kHalf = 5;
const cv::Size kSize(48, 48);

struct Refinement {
  cv::Point2f at;
  bool ok;
  int flags;
};

// Fixes 50 iterations and an epsilon of 1e-6, so results differ only through the image, the start,
// the window and the test settings.
Refinement Refine(const cv::Mat& img, cv::Point start, bool junction, float contrast, bool saturation,
                  float fraction, bool blur, int blurLimit, int half = kHalf) {
  Refinement r{};
  r.ok = RefineCornerSubpixel(img, start, half, 50, 1e-6f, junction, contrast, saturation, fraction, blur,
                              blurLimit, &r.at, &r.flags);
  return r;
}

TEST(RefineCornersSubpixel, RefusesBadArguments) {
  const cv::Mat img(20, 20, CV_8UC1, cv::Scalar(0));
  std::vector<cv::Point2f> refined;
  std::vector<bool> ok;
  int flags = 0;
  const auto run = [&](const cv::Mat& m, int half, int iters, float eps) {
    // All optional tests are off, so only the image, window, iteration count and epsilon can cause
    // a refusal.
    RefineCornersSubpixel(m, {{10, 10}}, half, iters, eps, false, 0, false, 0, false, 0, refined, ok, flags);
  };
  // Each tuple breaks one argument and keeps the others valid: half window 2, zero iterations, an
  // epsilon below float precision, an empty image.
  for (const auto& bad : {std::make_tuple(img, 2, 10, 1e-3f), std::make_tuple(img, 3, 0, 1e-3f),
                          std::make_tuple(img, 3, 10, 1e-8f), std::make_tuple(cv::Mat(), 3, 10, 1e-3f)}) {
    // The inner catch compares the message and must rethrow, since EXPECT_THROW would otherwise
    // see no exception and fail.
    EXPECT_THROW(
        {
          try {
            std::apply(run, bad);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid arguments for subpixel refinement.");
            throw;
          }
        },
        std::runtime_error);
  }
  // Has to precede the accepted call below, which fills the same vector.
  EXPECT_TRUE(refined.empty());
  // The smallest accepted values together: half window 3, one iteration and float's machine
  // epsilon.
  EXPECT_NO_THROW(run(img, 3, 1, 1.1920929e-07f));
}

TEST(FitCornerWindow, NeedsAMarginOfAThirdOfTheHalfWindow) {
  const cv::Mat img(20, 30, CV_8UC1, cv::Scalar(0));
  const cv::Mat w = CornerWindowWeights(3);  // margin 1.05
  ASSERT_EQ(w.size(), cv::Size(7, 7));
  EXPECT_FLOAT_EQ(w.at<float>(3, 3), 1.f);
  // Three rows above the centre is one full half window away, where the weight has dropped to 1/e.
  EXPECT_FLOAT_EQ(w.at<float>(0, 3), std::exp(-1.f));
  CornerWindowSums sums;
  // The near limit is inclusive and the far one exclusive: with 30 columns, x may run from 1.05 up
  // to but not including 29 - 1.05 = 27.95; with 20 rows, y stops before 17.95.
  EXPECT_FALSE(FitCornerWindow(img, {1.04f, 10}, w, 3, &sums));
  EXPECT_TRUE(FitCornerWindow(img, {1.05f, 10}, w, 3, &sums));
  EXPECT_TRUE(FitCornerWindow(img, {27.9f, 17.9f}, w, 3, &sums));
  EXPECT_FALSE(FitCornerWindow(img, {27.95f, 10}, w, 3, &sums));
  EXPECT_FALSE(FitCornerWindow(img, {10, 17.95f}, w, 3, &sums));
}

// The angle is in radians: 0.78 is the case near 45 degrees.
struct JunctionCase {
  cv::Point2d corner;
  double angle, blur, noise;
  double tolerance;  // against the rendered position
};

TEST(RefineCornersSubpixel, FindsRenderedJunctionsAndAgreesWithOpenCv) {
  // The gradient method on bilinear samples has a bias that depends on edge
  // direction and subpixel phase, the same in cv::cornerSubPix: most turned
  // junctions land within 0.02 px, some phases near 45 degrees within 0.05,
  // and edges along the pixel grid at quarter-pixel offsets within 0.1.
  // Agreement with cv::cornerSubPix is tight for all.
  const std::vector<JunctionCase> cases = {
      {{24.3, 23.8}, 0.4, 1.5, 1.0, 0.02},    {{24.71, 24.13}, 0.6, 1.5, 1.0, 0.02},
      {{23.62, 23.44}, -0.5, 1.5, 1.0, 0.02}, {{24.9, 24.05}, 0.78, 1.5, 1.0, 0.05},
      {{24.05, 24.55}, 1.1, 1.5, 1.0, 0.02},  {{23.77, 24.31}, -0.9, 1.2, 1.0, 0.02},
      {{24.0, 24.0}, 0.0, 1.0, 0.0, 0.001},   {{23.5, 24.5}, 0.0, 1.0, 0.0, 0.001},
      {{24.25, 23.6}, 0.0, 1.5, 1.0, 0.1},    {{24.4, 24.8}, 0.05, 1.0, 2.0, 0.1},
  };
  constexpr int kWide = 7;
  for (const JunctionCase& c : cases) {
    JunctionLook look;
    look.blurSigma = c.blur;
    look.noiseSigma = c.noise;
    const cv::Mat img = RenderJunction(kSize, c.corner, c.angle, look);
    // Puts the start 0.5 to 1.5 px off on each axis, so the refinement has to move. Corner (23.5,
    // 24.5) rounds half to even, to (24, 24), and starts at (25, 23).
    const cv::Point start(cvRound(c.corner.x) + 1, cvRound(c.corner.y) - 1);
    const Refinement r = Refine(img, start, true, 20.f, false, 0, false, 0, kWide);
    SCOPED_TRACE(::testing::Message() << "corner " << c.corner << " angle " << c.angle);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.flags, 0);
    EXPECT_LT(cv::norm(cv::Point2d(r.at) - c.corner), c.tolerance);

    std::vector<cv::Point2f> theirs = {cv::Point2f(start)};
    // OpenCV also takes half sizes, so both sides use a 15 x 15 window; (-1, -1) means no excluded
    // zone in the middle.
    cv::cornerSubPix(img, theirs, cv::Size(kWide, kWide), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 1e-5));
    EXPECT_LT(cv::norm(theirs[0] - r.at), 0.002) << theirs[0];
  }
}

TEST(RefineCornersSubpixel, JunctionTestRejectsLShapedCorners) {
  JunctionLook look;
  look.dark = 0;
  look.light = 255;
  look.noiseSigma = 0;
  const cv::Mat img = RenderLCorner(kSize, {24.3, 23.6}, look);
  CornerWindowSums sums;
  ASSERT_TRUE(FitCornerWindow(img, {24.3f, 23.6f}, CornerWindowWeights(kHalf), kHalf, &sums));
  // 255 / 4 is 63.75, inside the accepted range of 52 to 68.
  EXPECT_NEAR(std::fabs(sums.mHalfDifference), 60, 8);  // a quarter of the step
  const Refinement off = Refine(img, {24, 24}, false, 30.f, false, 0, false, 0);
  EXPECT_TRUE(off.ok);
  // Within three times the limit the quadrant comparison rejects it ...
  const Refinement quadrants = Refine(img, {24, 24}, true, 30.f, false, 0, false, 0);
  // A half difference of about 60 is over the limit of 30 but under 3 * 30 = 90.
  EXPECT_FALSE(quadrants.ok);
  EXPECT_EQ(quadrants.flags, kJunctionTestFailed);
  // ... beyond it the half difference alone does.
  const Refinement contrast = Refine(img, {24, 24}, true, 15.f, false, 0, false, 0);
  // Here 60 exceeds 3 * 15 = 45.
  EXPECT_FALSE(contrast.ok);
  EXPECT_EQ(contrast.flags, kJunctionTestFailed);
  // A balanced junction of the same contrast passes with |h| under the limit.
  const Refinement junction = Refine(RenderJunction(kSize, {24.3, 23.6}, 0, look), {24, 24}, true, 15.f,
                                     true, 0.75f, true, 3);
  EXPECT_TRUE(junction.ok);
}

TEST(RefineCornersSubpixel, JunctionTestNeedsAlternatingQuadrants) {
  // A small dark spot below the start: the halves differ moderately but all
  // four corner blocks of the patch are light, which is no junction.
  cv::Mat img(kSize, CV_8UC1, cv::Scalar(255));
  // Covers columns 23 to 25 and rows 26 to 27, centred on the start's column but wholly below it.
  img(cv::Rect(23, 26, 3, 2)).setTo(0);
  CornerWindowSums sums;
  ASSERT_TRUE(FitCornerWindow(img, {24, 24}, CornerWindowWeights(kHalf), kHalf, &sums));
  const float h = std::fabs(sums.mHalfDifference);
  // Keeps the limits derived from h below meaningful; a value near zero would make both calls
  // prove nothing.
  ASSERT_GT(h, 8.f);
  cv::Point2f at;
  int flags = 0;
  // One iteration, so the test sees this window's half difference.
  EXPECT_FALSE(RefineCornerSubpixel(img, {24, 24}, kHalf, 1, 1e-6f, true, h / 2, false, 0, false, 0, &at, &flags));
  EXPECT_EQ(flags, kJunctionTestFailed);
  // With the limit at h itself the half difference does not exceed it, so the same window passes.
  EXPECT_TRUE(RefineCornerSubpixel(img, {24, 24}, kHalf, 1, 1e-6f, true, h, false, 0, false, 0, &at, &flags));
}

TEST(RefineCornersSubpixel, SaturationAndBlurTestsFlagTheirCorners) {
  JunctionLook clipped;
  // Levels far outside 0 to 255 clip on both sides, leaving few grey pixels between the plateaus.
  clipped.dark = -600;
  clipped.light = 850;
  const cv::Mat saturated = RenderJunction(kSize, {24.2, 23.7}, 0.1, clipped);
  JunctionLook soft;
  soft.blurSigma = 3.0;
  const cv::Mat blurred = RenderJunction(kSize, {24.2, 23.7}, 0.1, soft);
  JunctionLook sharp;
  sharp.blurSigma = 0.6;
  const cv::Mat good = RenderJunction(kSize, {24.2, 23.7}, 0.1, sharp);

  // The bilinear test patch leaves a two-pixel band along each clipped edge.
  const Refinement s = Refine(saturated, {24, 24}, true, 20.f, true, 0.5f, true, 3);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.flags, kSaturationTestFailed);
  const Refinement b = Refine(blurred, {24, 24}, true, 20.f, true, 0.75f, true, 3);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.flags, kBlurTestFailed);
  EXPECT_TRUE(Refine(good, {24, 24}, true, 20.f, true, 0.5f, true, 3).ok);
  // Disabled tests are not run.
  EXPECT_TRUE(Refine(saturated, {24, 24}, true, 20.f, false, 0.75f, true, 100).ok);
  EXPECT_TRUE(Refine(blurred, {24, 24}, true, 20.f, true, 0.75f, false, 3).ok);
  // Both switches are on, but a limit of zero disables its test as well.
  EXPECT_TRUE(Refine(blurred, {24, 24}, true, 20.f, true, 0.f, true, 0).ok);
}

TEST(RefineCornersSubpixel, FlatWindowsStayAndBorderCornersFailWithoutFlags) {
  const cv::Mat flat(kSize, CV_8UC1, cv::Scalar(128));
  // Without gradients nothing pulls the corner away, so the start comes back unchanged and counts
  // as success.
  const Refinement still = Refine(flat, {20, 21}, false, 0, false, 0, false, 0);
  EXPECT_TRUE(still.ok);
  EXPECT_EQ(still.at, cv::Point2f(20, 21));
  // A flat patch is all at its extremes.
  const Refinement sat = Refine(flat, {20, 21}, false, 0, true, 0.75f, false, 0);
  EXPECT_FALSE(sat.ok);
  // The grey level is 128, so the extremes are the patch's own minimum and maximum, not 0 and 255.
  EXPECT_EQ(sat.flags, kSaturationTestFailed);

  const cv::Mat img = RenderJunction(kSize, {24.2, 23.7}, 0.1, JunctionLook{});
  const Refinement border = Refine(img, {1, 24}, true, 20.f, true, 0.75f, true, 3);  // 1 < 0.35 * 5
  EXPECT_FALSE(border.ok);
  // Zero flags do not mean success: a corner too near the border is reported through ok alone.
  EXPECT_EQ(border.flags, 0);
  EXPECT_EQ(border.at, cv::Point2f(1, 24));
}

TEST(RefineCornersSubpixel, OrsTheFlagsOfAllCorners) {
  JunctionLook look;
  look.dark = 0;
  look.light = 255;
  look.noiseSigma = 0;
  // A junction at (24, 24) and an L corner at (72, 24) side by side.
  cv::Mat img;
  cv::hconcat(RenderJunction(kSize, {24.25, 24.5}, 0, look), RenderLCorner(kSize, {24.25, 24.5}, look), img);
  // Five stale points and a flag value of 99 show that the call resizes its outputs and resets the
  // flags.
  std::vector<cv::Point2f> refined = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  std::vector<bool> ok;
  int flags = 99;
  // The second start fails on the border margin, the third on the junction test, and the fourth is
  // another start for the first junction.
  RefineCornersSubpixel(img, {{24, 24}, {1, 5}, {72, 24}, {24, 25}}, kHalf, 50, 1e-6f, true, 30.f, false, 0,
                        false, 0, refined, ok, flags);
  ASSERT_EQ(refined.size(), 4u);
  EXPECT_EQ(ok, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(flags, kJunctionTestFailed);
  EXPECT_LT(cv::norm(refined[0] - cv::Point2f(24.25f, 24.5f)), 0.1);
  EXPECT_EQ(refined[3], refined[0]);
  // A failed corner keeps its start, so results stay aligned with the input by index.
  EXPECT_EQ(refined[1], cv::Point2f(1, 5));
}

}  // namespace
}  // namespace zqcal

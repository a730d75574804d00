/*
 * Builds views of a flat target with two rows of corners, projects them into a left and a right
 * camera, and measures the scale either against a rendered depth image or from the disparities
 * alone. The measured points and rates of several views then go to the solver for the right
 * camera's yaw. The poses are known, so the expected rates, distances and angles follow from the
 * geometry. Failed measurements must clear their outputs, while a spread of disparity errors is
 * reported with the outputs kept. Broken preconditions raise cv::Exception instead of a status.
 */
#include "fieldtune/core/scale_calibration.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "fieldtune/core/library_random.h"

namespace zqcal {
namespace {

constexpr double kDeg = M_PI / 180.0;
// Added to x in the right camera's frame, so disparities right.x - left.x are negative: 640 * -50
// / 500 = -64 px at 500 mm.
constexpr float kBaseline = -50.0f;  // the right camera 50 mm to the right
const cv::Size kSize(1280, 720);
const cv::Matx33d kK(640, 0, 639.5, 0, 640, 359.5, 0, 0, 1);

cv::Mat Kinv() { return cv::Mat(kK.inv()); }

struct TargetView {
  double distance = 500, pitch = 0, pan = 0;
  cv::Point2d offset;     // mm, of the target's centre from the optical axis
  int perRow = 8;
  double rowDistance = 100;  // mm; spacing 10
};

// The two rows of corners on the target, in the left camera frame.
std::vector<cv::Point3d> Corners(const TargetView& v) {
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(v.pitch, 0, 0), R);
  cv::Matx33d P;
  cv::Rodrigues(cv::Vec3d(0, v.pan, 0), P);
  R = R * P;
  std::vector<cv::Point3d> out;
  for (int row = 0; row < 2; ++row)
    for (int j = 0; j < v.perRow; ++j) {
      // Eight corners lie at x = -35 .. 35 and the rows at y = -50 and 50, so the pose turns the
      // target about its centre. The first row takes indices 0 .. perRow - 1, an order that
      // DepthImage and the bent-corner case rely on.
      const cv::Vec3d q = R * cv::Vec3d(10.0 * j - 5.0 * (v.perRow - 1), (row - 0.5) * v.rowDistance, 0);
      out.emplace_back(q[0] + v.offset.x, q[1] + v.offset.y, q[2] + v.distance);
    }
  return out;
}

// Without the last two arguments this is the left camera; `b` and `yaw` place the right one.
std::vector<cv::Point2f> Project(const std::vector<cv::Point3d>& X, double yaw = 0, double b = 0) {
  std::vector<cv::Point2d> out;
  cv::projectPoints(X, cv::Vec3d(0, yaw, 0), cv::Vec3d(b, 0, 0), cv::Mat(kK), cv::noArray(), out);
  return std::vector<cv::Point2f>(out.begin(), out.end());
}

// Depth of the plane through the corners at every pixel, times `scale`.
cv::Mat DepthImage(const TargetView& v, double scale) {
  const std::vector<cv::Point3d> X = Corners(v);
  // The normal comes from one step along the row and one to the second row, which starts at index
  // perRow.
  const cv::Vec3d p0(X[0]), n = cv::Vec3d(X[1] - X[0]).cross(cv::Vec3d(X[v.perRow] - X[0]));
  const cv::Matx33d Ki = kK.inv();
  cv::Mat D(kSize, CV_16U);
  for (int y = 0; y < D.rows; ++y)
    for (int x = 0; x < D.cols; ++x) {
      const cv::Vec3d ray = Ki * cv::Vec3d(x, y, 1);
      const double z = p0.dot(n) / ray.dot(n);  // ray has z = 1
      // Rounds to whole millimetres, so depth can be off by half a millimetre; the tolerances of
      // the CornersD tests need room for this.
      D.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(z * scale);
    }
  return D;
}

struct Measured {
  int status;
  std::vector<cv::Point3f> points;
  float target, corrected, rate;
};

Measured MeasureD(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right, const cv::Mat& D,
                  const CornersDConfig& config = CornersDConfig()) {
  Measured m{};
  // A stale point, and zeros in the other outputs, so that ExpectCleared can pass only if the call
  // itself cleared them.
  m.points = {{1, 2, 3}};
  m.status = CornersD(left, right, D, Kinv(), kBaseline, config, m.points, m.target, m.corrected, m.rate);
  return m;
}

Measured MeasureLR(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right,
                   const CornersLRConfig& config = CornersLRConfig()) {
  Measured m{};
  m.points = {{1, 2, 3}};
  m.status = CornersLR(left, right, Kinv(), kBaseline, config, m.points, m.target, m.corrected, m.rate);
  return m;
}

void ExpectCleared(const Measured& m) {
  EXPECT_TRUE(m.points.empty());
  EXPECT_EQ(m.target, -1.0f);
  EXPECT_EQ(m.corrected, -1.0f);
  EXPECT_EQ(m.rate, -1.0f);
}

TEST(CornersD, MeasuresTheScaleErrorOfTheDepthImage) {
  SeedLibraryRandomGenerator(1);
  for (double scale : {1.0, 1.03, 0.97}) {
    TargetView v;
    v.pan = 20 * kDeg;
    v.offset = {20, -10};
    const std::vector<cv::Point2f> left = Project(Corners(v)), right = Project(Corners(v), 0, kBaseline);
    const Measured m = MeasureD(left, right, DepthImage(v, scale));
    ASSERT_EQ(m.status, kScaleMeasured) << scale;
    EXPECT_EQ(m.target, 100.0f);
    // Scaling the depth by 1.03 puts the rows 103 mm apart; against the nominal 100 the rate is
    // 1.03, and the distance 515 divided by it is 500 again.
    EXPECT_NEAR(m.rate, scale, 2e-3);
    EXPECT_NEAR(m.corrected, v.distance, 1.0);
    ASSERT_EQ(m.points.size(), left.size());
    const std::vector<cv::Point3d> X = Corners(v);
    for (size_t i = 0; i < X.size(); ++i) EXPECT_NEAR(cv::norm(cv::Point3d(m.points[i]) - X[i] * scale), 0, 1.0);
  }
}

TEST(CornersD, ReportsEachFailure) {
  SeedLibraryRandomGenerator(2);
  const TargetView base;
  const std::vector<cv::Point2f> left = Project(Corners(base)), right = Project(Corners(base), 0, kBaseline);
  const cv::Mat depth = DepthImage(base, 1.0);
  // Rows of the target's area in the image: about 308 .. 411.
  const auto shifted = [&](float dy) {
    // Shifting y alone leaves the disparities as they are; 1.0 and 1.01 bracket the vertical limit
    // of about one pixel.
    std::vector<cv::Point2f> r = right;
    for (cv::Point2f& p : r) p.y += dy;
    return r;
  };
  const auto view = [](double distance, double pitch, double pan) {
    TargetView v;
    v.distance = distance;
    v.pitch = pitch;
    v.pan = pan;
    return v;
  };
  struct Case {
    std::string name;
    TargetView view;
    cv::Mat depth;  // empty: rendered from the view
    std::vector<cv::Point2f> right;  // empty: projected from the view
    int status;
  };
  // Cloned because a cv::Mat assignment shares pixels, and later cases still need `depth` intact.
  cv::Mat holes = depth.clone();  // about 30 % of the area without depth
  holes(cv::Range(308, 340), cv::Range::all()).setTo(0);
  cv::Mat mixed = depth.clone();
  // 12 of some 103 rows is too little for kScaleNoDepth, so the off-plane rows decide the status.
  mixed(cv::Range(308, 320), cv::Range::all()).setTo(0);  // about 12 % holes
  mixed = mixed.clone();
  for (int y = 330; y < 352; ++y) mixed.row(y) += 100;  // and 21 % off the plane
  // Other cases bracket the pitch limit between 14 and 16 degrees, while a pan of 30 is accepted.
  // Distances of 190 and 1010 lie outside the accepted range.
  const Case cases[] = {
      {"vertical offset 1.0", base, depth, shifted(1.0f), kScaleMeasured},
      {"vertical offset 1.01", base, depth, shifted(1.01f), kScaleVerticalOffset},
      {"holes", base, holes, right, kScaleNoDepth},
      {"no depth", base, cv::Mat::zeros(kSize, CV_16U), right, kScaleNoDepth},
      {"holes and off-plane depth", base, mixed, right, kScaleOffPlane},
      {"pitched 16 degrees", view(500, 16 * kDeg, 0), {}, {}, kScaleTilted},
      {"pitched 14 degrees", view(500, 14 * kDeg, 0), {}, {}, kScaleMeasured},
      {"panned 30 degrees", view(500, 0, 30 * kDeg), {}, {}, kScaleMeasured},
      {"too near", view(190, 0, 0), {}, {}, kScaleTooNear},
      {"too far", view(1010, 0, 0), {}, {}, kScaleTooFar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cv::Point2f> l = Project(Corners(c.view));
    const std::vector<cv::Point2f> r = c.right.empty() ? Project(Corners(c.view), 0, kBaseline) : c.right;
    const Measured m = MeasureD(l, r, c.depth.empty() ? DepthImage(c.view, 1.0) : c.depth);
    EXPECT_EQ(m.status, c.status);
    if (c.status == kScaleMeasured) {
      ASSERT_EQ(m.points.size(), l.size());
      EXPECT_EQ(m.target, 100.0f);
      EXPECT_NEAR(m.rate, 1.0f, 2e-3);
    } else {
      ExpectCleared(m);
    }
  }

  // A scale error on a turned target spreads the disparity errors: the
  // measurement is kept.
  const TargetView turned = view(500, 0, 30 * kDeg);
  // The turned target's edges are about 482 and 517 mm away, with disparities of 66.3 and 61.8 px.
  // Depth 1.1 times too large loses 1/11 of each, 6.0 and 5.6 px, whereas on a frontal target the
  // loss is the same for every corner.
  const Measured spread =
      MeasureD(Project(Corners(turned)), Project(Corners(turned), 0, kBaseline), DepthImage(turned, 1.1));
  EXPECT_EQ(spread.status, kScaleDisparitySpread);
  EXPECT_NEAR(spread.rate, 1.1f, 3e-3);
  EXPECT_EQ(spread.points.size(), left.size());

  // Coincident corners leave no area.
  const std::vector<cv::Point2f> point(8, cv::Point2f(600, 300));
  // Eight equal points meet the count precondition, so this is a status and not an exception.
  const Measured empty = MeasureD(point, point, depth);
  EXPECT_EQ(empty.status, kScaleEmptyRegion);
  ExpectCleared(empty);
}

TEST(CornersD, RegionOutsideTheImageIsAnError) {
  TargetView v;
  v.offset = {-480, 0};  // the first corners' area reaches past the left border
  const std::vector<cv::Point2f> left = Project(Corners(v));
  // The first corner is at x = -515 mm, which projects to 639.5 - 640 * 515 / 500 = -19.7.
  ASSERT_LT(left[0].x, 20);
  EXPECT_THROW(MeasureD(left, Project(Corners(v), 0, kBaseline), DepthImage(v, 1.0)), cv::Exception);
}

TEST(ScaleCalibration, PreconditionsNameTheFunctionAndExpression) {
  const std::vector<cv::Point2f> four(4, cv::Point2f(1, 1)), three(3, cv::Point2f(1, 1));
  const cv::Mat D(10, 10, CV_16U, cv::Scalar(0)), D8(10, 10, CV_8U), K = Kinv(), K2 = cv::Mat::eye(2, 3, CV_64F);
  std::vector<cv::Point3f> pts;
  float t, c, r;
  double angle = 1;
  struct Case {
    std::function<void()> call;
    const char* function;
    const char* expression;
  };
  const CornersDConfig dc;
  const CornersLRConfig lc;
  // The call without points also has fewer than four, so the expected text fixes which check comes
  // first. An empty mask is accepted as no mask, hence the two-entry mask for one view in the last
  // case.
  const Case cases[] = {
      {[&] { CornersD({}, {}, D, K, 1, dc, pts, t, c, r); }, "zqcal::CornersD", "leftPoints.size() != 0"},
      {[&] { CornersD(four, three, D, K, 1, dc, pts, t, c, r); }, "zqcal::CornersD",
       "leftPoints.size() == rightPoints.size()"},
      {[&] { CornersD(three, three, D, K, 1, dc, pts, t, c, r); }, "zqcal::CornersD", "leftPoints.size() >= 4"},
      {[&] { CornersD(four, four, D8, K, 1, dc, pts, t, c, r); }, "zqcal::CornersD", "depthImage.type() == CV_16U"},
      {[&] { CornersD(four, four, D, K2, 1, dc, pts, t, c, r); }, "zqcal::CornersD",
       "Kinv.rows == 3 && Kinv.cols == 3"},
      {[&] { CornersLR({}, {}, K, 1, lc, pts, t, c, r); }, "zqcal::CornersLR", "leftPoints.size() != 0"},
      {[&] { CornersLR(four, three, K, 1, lc, pts, t, c, r); }, "zqcal::CornersLR",
       "leftPoints.size() == rightPoints.size()"},
      {[&] { CornersLR(four, four, K2, 1, lc, pts, t, c, r); }, "zqcal::CornersLR",
       "Kinv.rows == 3 && Kinv.cols == 3"},
      {[&] { CalculateScaleCalibration(K, 1, {{}}, {}, angle, {}); }, "zqcal::CalculateScaleCalibration",
       "points.size() == errorRate.size()"},
      {[&] { CalculateScaleCalibration(K, 1, {{}}, {1.0f}, angle, {1, 1}); }, "zqcal::CalculateScaleCalibration",
       "mask.size() == 0 || points.size() == mask.size()"},
  };
  for (const Case& e : cases) {
    try {
      e.call();
      ADD_FAILURE() << "no error for " << e.expression;
    } catch (const cv::Exception& x) {
      // The code, function and expression of the failed assertion are all compared, so rewording a
      // condition breaks this test.
      EXPECT_EQ(x.code, cv::Error::StsAssert);
      EXPECT_EQ(x.func, e.function);
      EXPECT_EQ(x.err, e.expression);
    }
  }
}

TEST(CornersLR, MeasuresTheScaleOfTheDisparities) {
  TargetView v;
  v.pan = 10 * kDeg;
  v.offset = {30, 20};
  const std::vector<cv::Point3d> X = Corners(v);
  const std::vector<cv::Point2f> left = Project(X), right = Project(X, 0, kBaseline);
  const Measured exact = MeasureLR(left, right);
  ASSERT_EQ(exact.status, kScaleMeasured);
  EXPECT_EQ(exact.target, 100.0f);
  EXPECT_NEAR(exact.rate, 1.0f, 1e-4);
  EXPECT_NEAR(exact.corrected, v.distance, 0.1);
  for (size_t i = 0; i < X.size(); ++i) EXPECT_NEAR(cv::norm(cv::Point3d(exact.points[i]) - X[i]), 0, 0.05);

  // Disparities 4 % too large bring the target 4 % nearer.
  std::vector<cv::Point2f> wider = right;
  // Stretching each disparity about its left corner divides the depth by 1.04: 500 becomes 480.8,
  // the rate is 0.9615, and the corrected distance is 500 again.
  for (size_t i = 0; i < wider.size(); ++i) wider[i].x = left[i].x + 1.04f * (right[i].x - left[i].x);
  const Measured near = MeasureLR(left, wider);
  EXPECT_EQ(near.status, kScaleMeasured);
  EXPECT_NEAR(near.rate, 1 / 1.04f, 1e-4);
  EXPECT_NEAR(near.corrected, v.distance, 0.1);
}

TEST(CornersLR, ReportsEachFailure) {
  const auto lr = [](const TargetView& v) {
    return std::pair{Project(Corners(v)), Project(Corners(v), 0, kBaseline)};
  };
  TargetView pitched, narrow, near, far;
  pitched.pitch = 16 * kDeg;
  narrow.rowDistance = 4;  // closer than half a spacing
  near.distance = 190;
  far.distance = 1010;
  auto [left, right] = lr(TargetView());
  std::vector<cv::Point2f> bent = right;
  // Indices 3 and 11 are the same column in both rows. The disparity goes from -64 to -84 px,
  // which brings these corners from 500 to about 381 mm.
  bent[3].x -= 20;  // one corner far off the plane
  bent[11].x -= 20;
  std::vector<cv::Point2f> high = right;
  for (cv::Point2f& p : high) p.y += 1.01f;
  struct Case {
    const char* name;
    std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> corners;
    int status;
  };
  const Case cases[] = {{"vertical offset", {left, high}, kScaleVerticalOffset},
                        {"off the plane", {left, bent}, kScaleOffPlane},
                        {"pitched", lr(pitched), kScaleTilted},
                        {"rows within half a spacing", lr(narrow), kScaleTooNear},
                        {"too near", lr(near), kScaleTooNear},
                        {"too far", lr(far), kScaleTooFar}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured m = MeasureLR(c.corners.first, c.corners.second);
    EXPECT_EQ(m.status, c.status);
    ExpectCleared(m);
  }
}

// Views of frontal targets seen by a right camera turned by `yaw`, measured
// from their disparities under the present (unturned) calibration.
struct YawViews {
  std::vector<std::vector<cv::Point3f>> points;
  std::vector<float> rates;
};

// Either path yields points and a rate per view; the direct one, used for the yaws near the
// solver's limit, bypasses CornersLR and its status checks.
YawViews MeasureViews(double yaw, bool throughCornersLR) {
  YawViews out;
  for (double distance : {300.0, 450.0, 600.0, 800.0}) {
    TargetView v;
    v.distance = distance;
    // The offset grows with the distance, so the target's centre stays at the same left-image
    // position, 32 px right of and 21.3 px above the optical axis.
    v.offset = {distance / 20, -distance / 30};
    const std::vector<cv::Point3d> X = Corners(v);
    const std::vector<cv::Point2f> left = Project(X), right = Project(X, yaw, kBaseline);
    if (throughCornersLR) {
      CornersLRConfig config;
      // With a yaw of -0.006 the nearest view's disparity grows by about 3.8 px in size, and it
      // measures about 290 mm instead of 300.
      config.minDistance = 100;
      Measured m = MeasureLR(left, right, config);
      EXPECT_EQ(m.status, kScaleMeasured) << distance;
      out.points.push_back(m.points);
      out.rates.push_back(m.rate);
    } else {
      // Depth from the mean disparity along each left ray.
      double disparity = 0;
      for (size_t i = 0; i < X.size(); ++i) disparity += right[i].x - left[i].x;
      // Both the baseline and the mean disparity are negative, which makes z positive: -32000 /
      // -64 = 500.
      const double z = kBaseline * kK(0, 0) / (disparity / X.size());
      std::vector<cv::Point3f> p;
      for (const cv::Point3d& q : X) p.emplace_back(q * (z / distance));
      out.points.push_back(p);
      out.rates.push_back(static_cast<float>(z / distance));
    }
  }
  return out;
}

TEST(CalculateScaleCalibration, RecoversTheYawOfTheRightCamera) {
  for (double yaw : {0.004, -0.006, 0.0}) {
    const YawViews views = MeasureViews(yaw, true);
    double angle = 1;
    // This call gets kK itself, where CornersD and CornersLR get its inverse.
    EXPECT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, views.points, views.rates, angle, {}), kScaleSolved)
        << yaw;
    EXPECT_NEAR(angle, yaw, 1e-4) << yaw;
  }
}

TEST(CalculateScaleCalibration, UsesOnlyTheMaskedViews) {
  YawViews views = MeasureViews(0.004, true);
  views.rates[1] *= 1.05f;  // a wrongly measured view
  double angle = 1;
  ASSERT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, views.points, views.rates, angle, {}), kScaleSolved);
  // Shows that the spoilt view matters, without which the masked result below would prove nothing.
  EXPECT_GT(std::fabs(angle - 0.004), 1e-3);
  EXPECT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, views.points, views.rates, angle, {1, 0, 1, 1}),
            kScaleSolved);
  EXPECT_NEAR(angle, 0.004, 1e-4);
  angle = 1;
  EXPECT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, views.points, views.rates, angle, {0, 0, 0, 0}),
            kScaleNoView);
  // A failed solve sets the angle to 0 instead of leaving the 1 put there before.
  EXPECT_EQ(angle, 0.0);
}

TEST(CalculateScaleCalibration, RefusesAYawBeyondFiveDegrees) {
  // -0.08 rad is -4.6 degrees and -0.1 rad is -5.7, either side of the limit of five degrees
  // (0.0873 rad).
  const YawViews within = MeasureViews(-0.08, false), beyond = MeasureViews(-0.1, false);
  double angle = 1;
  EXPECT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, within.points, within.rates, angle, {}), kScaleSolved);
  EXPECT_NEAR(angle, -0.08, 1e-4);
  angle = 1;
  EXPECT_EQ(CalculateScaleCalibration(cv::Mat(kK), kBaseline, beyond.points, beyond.rates, angle, {}),
            kScaleNoSolution);
  EXPECT_EQ(angle, 0.0);
}

}  // namespace
}  // namespace zqcal

/*
 * Tests two pose fits on synthetic corners whose true pose is known. SolvePnPLR finds the pose of
 * a flat target from its corners in a left and a right camera; RefineRGBRotation turns a colour
 * camera about its fixed centre until projected points meet the observed ones. Each test projects
 * model points with a chosen pose, sometimes adds seeded noise, and compares the fitted result
 * with that pose. Lists of unequal length must be refused with an OpenCV exception.
 */
#include "fieldtune/core/colour_depth_pose.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

namespace zqcal {
namespace {

// Focal length 640 pixels, with the principal point at the centre of a 1280 x 720 image.
const cv::Matx33d kK(640, 0, 639.5, 0, 640, 359.5, 0, 0, 1);

// Two rows of eight corners, 10 apart along a row and 100 between the rows.
std::vector<cv::Point3f> TargetModel() {
  std::vector<cv::Point3f> out;
  for (int row = 0; row < 2; ++row)
    for (int j = 0; j < 8; ++j) out.emplace_back(10.0f * j, 100.0f * row, 0.0f);
  return out;
}

// Projects in double and narrows to float at the end, so even noise-free corners carry float
// rounding; the tolerances in the tests allow for it. An empty D means no distortion.
std::vector<cv::Point2f> Project(const std::vector<cv::Point3f>& X, const cv::Vec3d& r, const cv::Vec3d& t,
                                 const cv::Matx33d& K, const cv::Mat& D = cv::Mat()) {
  std::vector<cv::Point2d> out;
  const std::vector<cv::Point3d> Xd(X.begin(), X.end());
  cv::projectPoints(Xd, r, t, cv::Mat(K), D, out);
  return std::vector<cv::Point2f>(out.begin(), out.end());
}

TEST(SolvePnPLR, RecoversTheTargetPoseInKsPrecision) {
  const std::vector<cv::Point3f> model = TargetModel();
  // The results must come back in the element type of K, so both types are run.
  for (int depth : {CV_32F, CV_64F}) {
    const cv::Vec3d r(0.2, -0.3, 0.05), t(-40, -30, 450);
    const double b = -50;
    cv::Mat rvec, tvec, K;
    cv::Mat(kK).convertTo(K, depth);
    // The right camera sees the target at t + (b, 0, 0). For a point at (0, 0, 450) in the left
    // frame, b = -50 moves the image by 640 * 50 / 450, about 71 pixels to the left.
    SolvePnPLR(K, b, model, Project(model, r, t, kK), Project(model, r, t + cv::Vec3d(b, 0, 0), kK), rvec, tvec);
    ASSERT_EQ(rvec.type(), depth);
    ASSERT_EQ(tvec.type(), depth);
    ASSERT_EQ(rvec.total(), 3u);
    ASSERT_EQ(tvec.total(), 3u);
    cv::Mat rd, td;
    // Converted to double and reshaped to three rows, so one comparison serves both element types
    // and either vector orientation.
    rvec.convertTo(rd, CV_64F);
    tvec.convertTo(td, CV_64F);
    EXPECT_LT(cv::norm(rd.reshape(1, 3), cv::Mat(r), cv::NORM_INF), 1e-5);
    EXPECT_LT(cv::norm(td.reshape(1, 3), cv::Mat(t), cv::NORM_INF), 1e-3);
  }
}

// The right corners constrain depth: with the left corners disturbed, the
// fit of both lands nearer the true pose than the left camera alone.
TEST(SolvePnPLR, UsesTheRightCorners) {
  const std::vector<cv::Point3f> model = TargetModel();
  const cv::Vec3d r(0.1, 0.25, -0.05), t(-35, -50, 600);
  const double b = -50;
  std::vector<cv::Point2f> left = Project(model, r, t, kK);
  cv::RNG rng(3);
  // The noise goes into the left corners alone. The right ones stay exact, so a fit that ignored
  // them could do no better than the left camera by itself.
  for (cv::Point2f& p : left) p += cv::Point2f(float(rng.gaussian(0.5)), float(rng.gaussian(0.5)));
  const std::vector<cv::Point2f> right = Project(model, r, t + cv::Vec3d(b, 0, 0), kK);
  cv::Mat rvec, tvec, r1, t1;
  SolvePnPLR(cv::Mat(kK), b, model, left, right, rvec, tvec);
  cv::solvePnP(model, left, cv::Mat(kK), cv::noArray(), r1, t1);
  const double both = cv::norm(tvec, cv::Mat(t)), alone = cv::norm(t1, cv::Mat(t));
  // It is not enough to be slightly better: the joint fit must at least halve the translation
  // error.
  EXPECT_LT(both, 0.5 * alone) << both << " vs " << alone;

  // With b = 0 and the same corners for both cameras the fit is the left one.
  cv::Mat r0, t0;
  // Each left residual now counts twice, which doubles the squared error everywhere but leaves its
  // minimum in place.
  SolvePnPLR(cv::Mat(kK), 0, model, left, left, r0, t0);
  EXPECT_LT(cv::norm(t0, t1), 1e-2);
  EXPECT_LT(cv::norm(r0, r1), 1e-5);
}

TEST(SolvePnPLR, RefusesUnequalLengths) {
  const std::vector<cv::Point3f> model = TargetModel();
  const std::vector<cv::Point2f> full = Project(model, {0, 0, 0}, {0, 0, 500}, kK);
  const std::vector<cv::Point2f> short_(full.begin(), full.end() - 1);
  cv::Mat r, t;
  // Shortens first the left list and then the right one, so checking just one of them against the
  // model would fail here.
  for (const auto& [left, right] : {std::pair{short_, full}, std::pair{full, short_}}) {
    try {
      SolvePnPLR(cv::Mat(kK), -50, model, left, right, r, t);
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      // The function name shows that SolvePnPLR itself rejected the lists, not an OpenCV routine
      // called with them.
      EXPECT_EQ(e.func, "zqcal::SolvePnPLR");
    }
  }
}

// A colour camera with lens distortion, a small rotation and an offset of about 15 from the depth
// camera. R0 is filled in the constructor body because Rodrigues writes to an output argument.
struct ColourRig {
  cv::Matx33d Kc{900, 0, 959.5, 0, 900, 539.5, 0, 0, 1};
  cv::Mat Dc = (cv::Mat_<double>(1, 5) << 0.08, -0.12, 0.001, -0.0005, 0.02);
  cv::Matx33d R0;
  cv::Vec3d T0{-15.0, 0.3, -0.2};
  ColourRig() { cv::Rodrigues(cv::Vec3d(0.004, -0.006, 0.002), R0); }
};

// Target points of three views in the depth frame.
std::vector<cv::Point3f> DepthFramePoints() {
  std::vector<cv::Point3f> out;
  for (const cv::Vec3d& v : {cv::Vec3d(-60, -40, 400), cv::Vec3d(20, 10, 550), cv::Vec3d(-10, 30, 700)}) {
    cv::Matx33d R;
    // The view's position also sets its tilt: x = -60 gives -60 / 400 = -0.15 rad about the x
    // axis. The three views thus differ in angle as well as depth, and together give 48 points.
    cv::Rodrigues(cv::Vec3d(v[0] / 400, v[1] / 300, 0.1), R);
    for (const cv::Point3f& m : TargetModel()) {
      const cv::Vec3d q = R * cv::Vec3d(m.x, m.y, m.z) + v;
      out.emplace_back(float(q[0]), float(q[1]), float(q[2]));
    }
  }
  return out;
}

cv::Vec3d RotationVector(const cv::Matx33d& R) {
  cv::Vec3d r;
  cv::Rodrigues(R, r);
  return r;
}

TEST(RefineRGBRotation, RecoversAnExtraTurnOfTheColourCamera) {
  const ColourRig rig;
  const std::vector<cv::Point3f> points = DepthFramePoints();
  // The zero turn starts the fit at its solution. The others need real movement: 0.02 rad at focal
  // length 900 is about 18 pixels.
  for (const cv::Vec3d& extra : {cv::Vec3d(0, 0, 0), cv::Vec3d(0.01, -0.02, 0.005), cv::Vec3d(-0.03, 0.0, 0.01)}) {
    cv::Matx33d E;
    cv::Rodrigues(extra, E);
    const cv::Matx33d Rtrue = E * rig.R0;
    // T must turn together with R. The centre is -R^T T, and with E applied to both, E^T E
    // cancels, leaving -R0^T T0. Turning R alone would move the camera.
    const cv::Vec3d Ttrue = E * rig.T0;  // the centre stays where it was
    const std::vector<cv::Point2f> seen = Project(points, RotationVector(Rtrue), Ttrue, rig.Kc, rig.Dc);
    cv::Mat R, T;
    const double error = RefineRGBRotation(points, seen, cv::Mat(rig.Kc), rig.Dc, cv::Mat(rig.R0),
                                           cv::Mat(rig.T0), R, T);
    ASSERT_GE(error, 0) << extra;
    EXPECT_LT(error, 1e-5);
    ASSERT_EQ(R.type(), CV_64F);
    ASSERT_EQ(T.type(), CV_64F);
    EXPECT_LT(cv::norm(R, cv::Mat(Rtrue), cv::NORM_INF), 1e-7) << extra;
    EXPECT_LT(cv::norm(T, cv::Mat(Ttrue), cv::NORM_INF), 1e-5) << extra;
    // Compares the centres directly, far more tightly than R and T, because the fit must hold the
    // centre fixed rather than merely come close.
    const cv::Mat centre = -R.t() * T, factory = -cv::Mat(rig.R0).t() * cv::Mat(rig.T0);
    EXPECT_LT(cv::norm(centre, factory), 1e-9);
  }
}

TEST(RefineRGBRotation, ReportsTheErrorMeasureWithoutDistortion) {
  const ColourRig rig;
  const std::vector<cv::Point3f> points = DepthFramePoints();
  std::vector<cv::Point2f> seen = Project(points, RotationVector(rig.R0), rig.T0, rig.Kc);
  cv::RNG rng(5);
  // The noise leaves residuals after the fit, so the returned error is clearly above zero and its
  // formula can be checked.
  for (cv::Point2f& p : seen) p += cv::Point2f(float(rng.gaussian(0.3)), float(rng.gaussian(0.3)));
  cv::Mat R, T;
  const double error = RefineRGBRotation(points, seen, cv::Mat(rig.Kc), cv::Mat(), cv::Mat(rig.R0),
                                         cv::Mat(rig.T0), R, T);
  ASSERT_GE(error, 0);
  // Projects again with the returned pose, since the reported error belongs to the fitted rotation
  // and not to the starting one.
  std::vector<cv::Point2f> fitted = Project(points, RotationVector(cv::Matx33d(R)), cv::Vec3d(T), rig.Kc);
  double sum = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    const cv::Point2d e = cv::Point2d(fitted[i]) - cv::Point2d(seen[i]);
    sum += e.dot(e);
  }
  // The measure is the root of the summed squares divided by the 96 coordinates, not a root mean
  // square. If each coordinate were off by 0.3, the sum would be 8.64 and the error 2.94 / 96,
  // about 0.031.
  EXPECT_NEAR(error, std::sqrt(sum) / (2 * seen.size()), 1e-6);
  EXPECT_LT(cv::norm(R, cv::Mat(rig.R0), cv::NORM_INF), 1e-3);
}

TEST(RefineRGBRotation, RefusesUnequalLengths) {
  const ColourRig rig;
  const std::vector<cv::Point3f> points = DepthFramePoints();
  std::vector<cv::Point2f> seen = Project(points, RotationVector(rig.R0), rig.T0, rig.Kc);
  // Leaves 47 observations for 48 points.
  seen.pop_back();
  cv::Mat R, T;
  EXPECT_THROW(RefineRGBRotation(points, seen, cv::Mat(rig.Kc), cv::Mat(), cv::Mat(rig.R0), cv::Mat(rig.T0), R, T),
               cv::Exception);
}

}  // namespace
}  // namespace zqcal

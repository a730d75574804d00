/*
 * Checks the helpers that map rectified pixels to raw ones, adjust the principal point for the
 * bottom row, and rectify the colour camera. For the first two, a synthetic stereo pair rectified
 * by OpenCV is the reference, and the rotations passed in are the transposes of its R1 and R2. The
 * colour test uses a camera without distortion, so its expected matrices follow directly from the
 * inputs.
 */
#include "rectification_check.h"

#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

namespace FieldtuneAPI {
namespace {

// A distorted stereo pair with a small rotation, rectified by OpenCV.
struct Rectified {
  cv::Mat K1, D1, K2, D2, R1, R2, P1, P2;
  Rectified() {
    K1 = (cv::Mat_<double>(3, 3) << 641, 0, 652, 0, 640, 396, 0, 0, 1);
    K2 = (cv::Mat_<double>(3, 3) << 643, 0, 636, 0, 642, 402, 0, 0, 1);
    D1 = (cv::Mat_<double>(1, 5) << -0.055, 0.062, 0.0002, -0.0003, -0.02);
    D2 = (cv::Mat_<double>(1, 5) << -0.056, 0.063, -0.0002, 0.0003, -0.02);
    cv::Mat R, Q;
    const cv::Mat vector = (cv::Mat_<double>(3, 1) << 0.004, -0.006, 0.003);
    cv::Rodrigues(vector, R);
    const cv::Mat T = (cv::Mat_<double>(3, 1) << -50, 0.4, -0.3);
    cv::stereoRectify(K1, D1, K2, D2, {1280, 800}, R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0);
  }
  // Read from P1 alone: with zero disparity, both rectified views share the focal length and
  // centre.
  RectifiedIntrinsics Record() const {
    return {float(P1.at<double>(0, 0)), float(P1.at<double>(1, 1)), float(P1.at<double>(0, 2)),
            float(P1.at<double>(1, 2))};
  }
};

// The rotation that maps rectified pixels to raw ones is the transpose of
// the rectification transform: it reproduces OpenCV's own rectification
// maps, and undistorting the raw points leads back to the rectified pixels.
TEST(RectificationCheckTest, RectifiedToRawUsesTheTransposedRectification) {
  const Rectified r;
  const cv::Mat Kr = r.P1.colRange(0, 3);
  std::vector<cv::Point2f> pixels;
  // Steps of 199 and 319 give a 5 x 5 grid that ends at y = 796 and x = 1276, close to the edges,
  // where distortion is large.
  for (int y = 0; y < 800; y += 199)
    for (int x = 0; x < 1280; x += 319) pixels.emplace_back(float(x), float(y));
  cv::Mat mapX, mapY;
  cv::initUndistortRectifyMap(r.K1, r.D1, r.R1, r.P1, {1280, 800}, CV_32FC1, mapX, mapY);

  const std::vector<cv::Point2f> raw = DistortRectifiedPoints(pixels, r.K1, r.D1, r.R1.t(), Kr);
  std::vector<cv::Point2f> back;
  cv::undistortPoints(raw, back, r.K1, r.D1, r.R1, r.P1);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Grid positions are whole pixels, so the maps can be read without interpolation.
    const cv::Point p(int(pixels[i].x), int(pixels[i].y));
    EXPECT_NEAR(raw[i].x, mapX.at<float>(p), 0.02) << pixels[i];
    EXPECT_NEAR(raw[i].y, mapY.at<float>(p), 0.02) << pixels[i];
    EXPECT_NEAR(back[i].x, pixels[i].x, 0.02);
    EXPECT_NEAR(back[i].y, pixels[i].y, 0.02);
  }
  // R1 itself lands elsewhere.
  const std::vector<cv::Point2f> wrong = DistortRectifiedPoints(pixels, r.K1, r.D1, r.R1, Kr);
  double worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, double(cv::norm(wrong[i] - raw[i])));
  // The error exceeds 3 pixels against a tolerance of 0.02, so a missing transpose cannot slip
  // through.
  EXPECT_GT(worst, 3.0);
}

TEST(RectificationCheckTest, BottomRowAlignment) {
  const Rectified r;
  const cv::Mat Q1 = r.R1.t(), Q2 = r.R2.t();
  // Returns the raw rows, rounded down, on which the last two pixels of the bottom row land:
  // elements 0 and 1 for the first camera, 2 and 3 for the second.
  const auto rows = [&](const RectifiedIntrinsics& q, int w, int h) {
    const std::vector<cv::Point2f> p = {{float(w - 2), float(h - 1)}, {float(w - 1), float(h - 1)}};
    const auto l = DistortRectifiedPoints(p, r.K1, r.D1, Q1, MakeCameraMatrix(q));
    const auto g = DistortRectifiedPoints(p, r.K2, r.D2, Q2, MakeCameraMatrix(q));
    return std::array<int, 4>{int(std::floor(l[0].y)), int(std::floor(l[1].y)), int(std::floor(g[0].y)),
                              int(std::floor(g[1].y))};
  };
  // Scan ppy for a record whose bottom pixels already share a raw row in
  // both images, and one where they do not.
  RectifiedIntrinsics aligned{}, split{};
  bool haveAligned = false, haveSplit = false;
  // Which centres share a row depends on OpenCV's result, so both cases are searched for rather
  // than written down. The scan ends once it has one of each.
  for (float ppy = 390; ppy < 400 && !(haveAligned && haveSplit); ppy += 0.05f) {
    RectifiedIntrinsics q = r.Record();
    q.ppy = ppy;
    const auto k = rows(q, 1280, 800);
    if (k[0] == k[1] && k[2] == k[3]) aligned = q, haveAligned = true;
    else split = q, haveSplit = true;
  }
  ASSERT_TRUE(haveAligned && haveSplit);

  RectifiedIntrinsics unchanged = aligned;
  AlignBottomRowRectification(unchanged, Q1, r.K1, r.D1, Q2, r.K2, r.D2, 1280, 800);
  // A record that is already aligned must come back bit for bit the same.
  EXPECT_EQ(std::memcmp(&unchanged, &aligned, sizeof aligned), 0);

  RectifiedIntrinsics moved = split;
  AlignBottomRowRectification(moved, Q1, r.K1, r.D1, Q2, r.K2, r.D2, 1280, 800);
  EXPECT_LT(moved.ppy, split.ppy);
  // The centre may move down by 2.1 pixels at most; 1e-4 allows for float rounding.
  EXPECT_GE(moved.ppy, split.ppy - 2.0f - 0.1f - 1e-4f);
  EXPECT_EQ(moved.fx, split.fx);
  EXPECT_EQ(moved.ppx, split.ppx);
  const auto k = rows(moved, 1280, 800);
  // After a move one aligned image is enough, whereas the scan above called a record aligned only
  // when both were.
  EXPECT_TRUE(k[0] == k[1] || k[2] == k[3]);
}

TEST(RectificationCheckTest, ColourCoverageFactor) {
  const cv::Mat Kc = (cv::Mat_<double>(3, 3) << 1380, 0, 960, 0, 1380, 540, 0, 0, 1);
  const cv::Mat none = cv::Mat::zeros(1, 5, CV_64F), I = cv::Mat::eye(3, 3, CV_64F);
  const cv::Mat t = (cv::Mat_<double>(3, 1) << 15, 0, 0);
  const RgbRectification plain = ComputeRgbRectification(Kc, none, I, t, I, 1920, 1080);
  // Without distortion or rotation the camera is already rectified, so its matrix and translation
  // come back unchanged.
  EXPECT_LT(cv::norm(plain.Kprime, Kc, cv::NORM_INF), 1e-6);
  EXPECT_LT(cv::norm(plain.U, t, cv::NORM_INF), 1e-12);

  cv::Mat Rc;
  const cv::Mat vector = (cv::Mat_<double>(3, 1) << 0.0, 0.0, 0.02);
  cv::Rodrigues(vector, Rc);
  const RgbRectification turned = ComputeRgbRectification(Kc, none, Rc, t, I, 1920, 1080);
  // Turning the image by 0.02 rad about its axis leaves corners of the rectified view without raw
  // pixels. A longer focal length zooms in until they are covered, while the centre stays put.
  EXPECT_GT(turned.Kprime.at<double>(0, 0), Kc.at<double>(0, 0) * 1.001);
  EXPECT_EQ(turned.Kprime.at<double>(0, 2), 960);
  // The left rectification is the identity here, so S reduces to the transposed colour rotation.
  EXPECT_LT(cv::norm(turned.S, Rc.t(), cv::NORM_INF), 1e-12);
}

}  // namespace
}  // namespace FieldtuneAPI

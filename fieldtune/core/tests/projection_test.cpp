/*
 * Checks pixel-to-ray, homography and depth conversions against one pinhole matrix, whose inverse
 * from InvertK feeds the functions under test. The results are projected back with the focal
 * lengths and centre written out as numbers, so an error in InvertK shows up as well.
 */
#include "fieldtune/core/projection.h"

#include <cmath>

#include <gtest/gtest.h>

#include "fieldtune/core/geometry.h"

namespace zqcal {
namespace {

// The two focal lengths differ, so using one in place of the other misses by more than the
// tolerance.
const cv::Mat kK = (cv::Mat_<double>(3, 3) << 640, 0, 636, 0, 642, 398, 0, 0, 1);

TEST(PixelsToRays, GivesRaysOfTheRequestedLengthThroughEachPixel) {
  const std::vector<cv::Point2f> pixels = {{636, 398}, {0, 0}, {1279.5f, 799.5f}};
  for (float length : {1.0f, 250.0f}) {
    std::vector<cv::Point3f> rays(7);  // resized to the point count
    PixelsToRays(pixels, InvertK(kK), length, rays);
    ASSERT_EQ(rays.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      EXPECT_NEAR(std::sqrt(rays[i].dot(rays[i])), length, 1e-4 * length);
      // Projects back onto its pixel.
      EXPECT_NEAR(640 * rays[i].x / rays[i].z + 636, pixels[i].x, 1e-3);
      EXPECT_NEAR(642 * rays[i].y / rays[i].z + 398, pixels[i].y, 1e-3);
    }
  }
  std::vector<cv::Point3f> centre;
  PixelsToRays({{636, 398}}, InvertK(kK), 1.0f, centre);
  EXPECT_NEAR(centre[0].x, 0, 1e-6);
  EXPECT_NEAR(centre[0].y, 0, 1e-6);
  EXPECT_NEAR(centre[0].z, 1, 1e-6);
}

TEST(TransformPoints, AppliesHomographyWithPerspectiveDivision) {
  // For (100, 50) the divisor is 0.001 * 100 + 1 = 1.1 and the numerators are 2 * 100 + 10 = 210
  // and 3 * 50 - 5 = 145; for (0, 0) the divisor is 1.
  const cv::Mat H = (cv::Mat_<double>(3, 3) << 2, 0, 10, 0, 3, -5, 0.001, 0, 1);
  std::vector<cv::Point2f> out;
  TransformPoints({{0, 0}, {100, 50}}, H, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].x, 10.0f);
  EXPECT_FLOAT_EQ(out[0].y, -5.0f);
  EXPECT_NEAR(out[1].x, 210.0 / 1.1, 1e-4);
  EXPECT_NEAR(out[1].y, 145.0 / 1.1, 1e-4);
}

TEST(UnprojectPoints, PlacesPixelsAtTheirDepth) {
  const std::vector<cv::Point2f> pixels = {{636, 398}, {1000, 100}};
  const std::vector<float> depth = {1000.0f, 2500.0f};
  std::vector<cv::Point3f> points;
  UnprojectPoints(InvertK(kK), pixels, depth, points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, 0, 1e-3);
  EXPECT_NEAR(points[0].y, 0, 1e-3);
  // Depth is the z coordinate, not the length of the ray to the point.
  EXPECT_EQ(points[0].z, 1000);
  EXPECT_FLOAT_EQ(points[1].z, 2500.0f);
  EXPECT_NEAR(640 * points[1].x / points[1].z + 636, 1000.0, 1e-3);
  EXPECT_NEAR(642 * points[1].y / points[1].z + 398, 100.0, 1e-3);

  try {
    UnprojectPoints(InvertK(kK), pixels, {1.0f}, points);
    ADD_FAILURE() << "size mismatch accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.err, "points.size() == depth.size()");
  }
}

}  // namespace
}  // namespace zqcal

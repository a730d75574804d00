/*
 * Checks that a depth region turns into 3D points: pixels inside a quadrilateral are projected
 * through the inverse camera matrix and scaled by their depth. The quadrilateral is given in
 * region coordinates, while the two offset arguments shift a pixel back into the full image before
 * projection. Zero depths are counted instead of producing points. The same vector and counter go
 * into successive calls, which replace what they held.
 */
#include "fieldtune/core/depth_unprojection.h"

#include <gtest/gtest.h>

namespace zqcal {
namespace {

const cv::Point2f kSquare[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(PointInQuad, LeftAndTopEdgesAreInside) {
  struct Case {
    cv::Point2f p;
    bool inside;
  };
  const Case cases[] = {{{5, 5}, true},  {{0, 5}, true},     {{10, 5}, false}, {{5, 0}, true},
                        {{5, 10}, false}, {{-0.1f, 5}, false}, {{9.9f, 9.9f}, true}, {{12, 5}, false}};
  for (const Case& c : cases) EXPECT_EQ(PointInQuad(kSquare, c.p), c.inside) << c.p;
  // A non-convex (dart) quadrilateral.
  const cv::Point2f dart[4] = {{0, 0}, {5, 3}, {10, 0}, {5, 10}};
  // The vertex (5, 3) cuts a notch into the top edge: (5, 6) lies below it, (5, 1) inside the
  // notch.
  EXPECT_TRUE(PointInQuad(dart, {5, 6}));
  EXPECT_FALSE(PointInQuad(dart, {5, 1}));
}

TEST(UnprojectImage, BackProjectsInsidePixelsWithTheirOffset) {
  const cv::Mat Kinv = (cv::Mat_<double>(3, 3) << 0.002, 0, -0.64, 0, 0.0025, -0.5, 0, 0, 1);
  cv::Mat depth(4, 4, CV_16U, cv::Scalar(500));
  std::vector<cv::Point3f> out;
  int zeros = -1;
  const cv::Point2f all[4] = {{-1, -1}, {5, -1}, {5, 5}, {-1, 5}};
  UnprojectImage(Kinv, 0, 0, depth, all, true, out, zeros);
  ASSERT_EQ(out.size(), 4u);  // rows and columns 0 and 2
  EXPECT_EQ(zeros, 0);
  // Output is row by row: out[1] is column 2 of row 0, out[2] is column 0 of row 2.
  EXPECT_NEAR(out[1].x, (2 * 0.002f - 0.64f) * 500, 1e-3);
  EXPECT_NEAR(out[2].y, (2 * 0.0025f - 0.5f) * 500, 1e-3);

  // A region of a larger image: offset, zero depths and the quadrilateral.
  cv::Mat image(100, 200, CV_16U, cv::Scalar(1000));
  image.at<uint16_t>(22, 32) = 0;
  const cv::Mat region = image(cv::Rect(30, 20, 10, 10));
  UnprojectImage(Kinv, 30, 20, region, kSquare, false, out, zeros);
  EXPECT_EQ(zeros, 1);
  // 100 pixels less the zero at region position (2, 2).
  EXPECT_EQ(out.size(), 99u);  // columns and rows 0..9 of the region
  EXPECT_NEAR(out[0].x, (30 * 0.002f - 0.64f) * 1000, 1e-2);
  EXPECT_NEAR(out[0].y, (20 * 0.0025f - 0.5f) * 1000, 1e-2);
  EXPECT_NEAR(out.back().x, (39 * 0.002f - 0.64f) * 1000, 1e-2);
  EXPECT_EQ(out.back().z, 1000.f);

  EXPECT_THROW(UnprojectImage(Kinv, 0, 0, cv::Mat(4, 4, CV_32F), all, false, out, zeros), cv::Exception);
}

}  // namespace
}  // namespace zqcal

#include "fieldtune/core/line_plane.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zqcal {
namespace {

TEST(FitHomogeneous, RecoversLinesAndPlanesWithUnitNormals) {
  // Points of 3x - 4y + 10 = 0, scaled to unit normal: (0.6, -0.8, 2).
  cv::Mat lineRows(0, 3, CV_32F);
  for (float x : {-5.f, 0.f, 2.f, 7.f}) lineRows.push_back(cv::Mat((cv::Mat_<float>(1, 3) << x, (3 * x + 10) / 4, 1)));
  Line2D l = FitLineHomogeneous(lineRows);
  const float s = l.a > 0 ? 1.f : -1.f;
  EXPECT_NEAR(s * l.a, 0.6f, 1e-5);
  EXPECT_NEAR(s * l.b, -0.8f, 1e-5);
  EXPECT_NEAR(s * l.c, 2.f, 1e-4);

  // Four points of z = 2: (0, 0, +-1, -+2).
  const cv::Mat planeRows = (cv::Mat_<float>(4, 4) << 0, 0, 2, 1, 1, 0, 2, 1, 0, 1, 2, 1, 3, 5, 2, 1);
  const Plane3D p = FitPlaneHomogeneous(planeRows);
  EXPECT_NEAR(p.a, 0, 1e-6);
  EXPECT_NEAR(p.b, 0, 1e-6);
  EXPECT_NEAR(std::fabs(p.c), 1, 1e-6);
  EXPECT_NEAR(p.d / p.c, -2, 1e-5);

  // A far plane (depth coordinates in millimetres) keeps its accuracy.
  cv::Mat far(0, 4, CV_32F);
  for (int i = 0; i < 50; ++i) {
    const float x = -400 + 16.f * i, y = 300 - 11.f * (i % 7), z = 1500 + 0.2f * x - 0.1f * y;
    far.push_back(cv::Mat((cv::Mat_<float>(1, 4) << x, y, z, 1)));
  }
  const Plane3D q = FitPlaneHomogeneous(far);
  const cv::Mat residuals = far * ToColumn(q);
  EXPECT_LT(cv::norm(residuals, cv::NORM_INF), 0.01);
  EXPECT_NEAR(q.a * q.a + q.b * q.b + q.c * q.c, 1, 1e-6);
}

TEST(ToColumn, KeepsPrecisionAndOrder) {
  const cv::Mat l = ToColumn(Line2D{1, 2, 3}), p = ToColumn(Plane3D{1, 2, 3, 4});
  const cv::Mat f = ToColumn(1.f, 2.f, 3.f), d = ToColumn(1.0, 2.0, 3.0);
  EXPECT_EQ(l.type(), CV_32F);
  EXPECT_EQ(l.size(), cv::Size(1, 3));
  EXPECT_EQ(p.size(), cv::Size(1, 4));
  EXPECT_EQ(p.at<float>(3), 4.f);
  EXPECT_EQ(f.type(), CV_32F);
  EXPECT_EQ(d.type(), CV_64F);
  EXPECT_EQ(d.at<double>(2), 3.0);
}

TEST(IntersectRayPlane, IntersectsTheWholeLineAndRefusesParallelOnes) {
  const Plane3D z1000{0, 0, 1, -1000};
  const cv::Point3f hit = IntersectRayPlane(z1000, {0, 0, 0}, {0.1f, 0.2f, 1});
  EXPECT_NEAR(hit.x, 100, 1e-3);
  EXPECT_NEAR(hit.y, 200, 1e-3);
  EXPECT_NEAR(hit.z, 1000, 1e-3);
  // Behind P0 too.
  const cv::Point3f back = IntersectRayPlane(z1000, {0, 0, 2000}, {0, 1, 2001});
  EXPECT_NEAR(back.z, 1000, 1e-3);
  EXPECT_NEAR(back.y, -1000, 1e-3);

  const cv::Point3f flat = IntersectRayPlane(z1000, {0, 0, 0}, {1, 0, 0.001f});
  EXPECT_TRUE(std::isnan(flat.x) && std::isnan(flat.y) && std::isnan(flat.z));
  // Exactly at the limit still intersects.
  const cv::Point3f edge = IntersectRayPlane(z1000, {0, 0, 0}, {1, 0, 0.0011920928955078125f});
  EXPECT_FALSE(std::isnan(edge.z));
}

}  // namespace
}  // namespace zqcal

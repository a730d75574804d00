#include "fieldtune/core/point_transforms.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace zqcal {
namespace {

TEST(ConvertTo, SharesDataOnlyWhenTheTypeMatches) {
  const cv::Mat f = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
  const cv::Mat same = ConvertTo(f, CV_32F);
  EXPECT_EQ(same.data, f.data);
  const cv::Mat d = ConvertTo(f, CV_64F);
  EXPECT_NE(d.data, f.data);
  EXPECT_EQ(d.type(), CV_64F);
  EXPECT_EQ(d.at<double>(1, 0), 3.0);
  // The channel count is part of the type.
  const cv::Mat twoChannel(1, 2, CV_32FC2, cv::Scalar(1, 2));
  EXPECT_EQ(ConvertTo(twoChannel, CV_32FC2).data, twoChannel.data);
}

TEST(RigidTransform, RotatesAndTranslatesFromAnyPrecision) {
  cv::Mat R;
  cv::Rodrigues(cv::Vec3d(0.1, -0.2, 0.3), R);  // double
  const cv::Mat t = (cv::Mat_<double>(1, 3) << 10, -20, 30);
  const std::vector<cv::Point3f> pts = {{0, 0, 0}, {1, 2, 3}, {-100, 50, 1000}};
  std::vector<cv::Point3f> out = {{7, 7, 7}};
  RigidTransform(pts, R, t, out);
  ASSERT_EQ(out.size(), 3u);
  const cv::Matx33d r(R);
  for (size_t i = 0; i < pts.size(); ++i) {
    const cv::Vec3d e = r * cv::Vec3d(pts[i].x, pts[i].y, pts[i].z) + cv::Vec3d(10, -20, 30);
    EXPECT_NEAR(out[i].x, e[0], 1e-3);
    EXPECT_NEAR(out[i].y, e[1], 1e-3);
    EXPECT_NEAR(out[i].z, e[2], 1e-3);
  }
}

TEST(ApplyHomography, MatchesPerspectiveTransformAndLeavesWZeroUnguarded) {
  const cv::Mat H = (cv::Mat_<double>(3, 3) << 1.1, 0.02, 5, -0.03, 0.95, -7, 1e-4, -2e-4, 1);
  const std::vector<cv::Point2f> pts = {{0, 0}, {640, 0}, {320, 240}, {17.5f, 400.25f}};
  std::vector<cv::Point2f> ours, theirs;
  ApplyHomography(pts, H, ours);
  cv::perspectiveTransform(pts, theirs, H);
  ASSERT_EQ(ours.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_LT(cv::norm(ours[i] - theirs[i]), 1e-3) << i;

  const cv::Mat vanishing = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, 1, 0, 1, 0, 0);
  cv::Point2f p(0, 3), q;
  ApplyHomography(&p, 1, vanishing, &q);
  EXPECT_FALSE(std::isfinite(q.x) && std::isfinite(q.y));
}

}  // namespace
}  // namespace zqcal

/*
 * Recovers a known rotation from left rays and the epipolar normals built from their right
 * partners, with no baseline passed to the optimizer. Costs are compared with hand-worked sums,
 * and a run without iterations or pairs must hand back its start unchanged.
 */
#include "fieldtune/core/rotation_optimizer.h"

#include <gtest/gtest.h>

#include "synthetic_pairs.h"

namespace zqcal {
namespace {

using namespace zqcal::testing;

TEST(RotationOptimizer, RecoversRotationFromExactPairs) {
  const cv::Mat rTrue = Rx(0.004f) * Ry(-0.003f) * Rz(0.002f);
  std::vector<cv::Point3f> left, right;
  MakeRayPairs(rTrue, {1, 0, 0}, 50.0f, 300, 21, left, right);
  const std::vector<cv::Point3f> normals = EpipolarNormals(right);

  // Exact pairs have no residual at the true rotation, so the minimum is the same with the Huber
  // limit off (-1) and on.
  for (float huber : {-1.0f, 0.0005f}) {
    RotationOptimizer optimizer(0.5f, 5.0f);
    cv::Mat R;
    optimizer.Optimize(left, normals, cv::Mat::eye(3, 3, CV_64F), 400, huber, R);
    ASSERT_EQ(R.type(), CV_32F);
    EXPECT_LT(MaxAbsDiff(R, rTrue), 2e-5) << "huber " << huber;
    EXPECT_LT(optimizer.Cost(R, left, normals, -1.0f), optimizer.Cost(cv::Mat::eye(3, 3, CV_32F), left, normals, -1.0f));
  }
}

TEST(RotationOptimizer, CostIsHuberWeightedSumOfEpipolarResiduals) {
  const std::vector<cv::Point3f> left = {{0, 0.01f, 1}, {0, -0.0002f, 1}}, normals = {{0, 1, 0}, {0, 1, 0}};
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  RotationOptimizer optimizer(0.5f, 5.0f);
  EXPECT_NEAR(optimizer.Cost(I, left, normals, -1.0f), 0.0001f + 0.00000004f, 1e-10);
  // Only the residual 0.01 exceeds the limit: 2 * 0.0005 * 0.01 - 0.0005 * 0.0005 = 0.00000975;
  // 0.0002 stays squared as 0.00000004.
  EXPECT_NEAR(optimizer.Cost(I, left, normals, 0.0005f), 0.00000975f + 0.00000004f, 1e-10);
}

TEST(RotationOptimizer, ReturnsStartWithoutIterationsOrPairs) {
  const cv::Mat R0 = Rz(0.02f);
  std::vector<cv::Point3f> left, right;
  MakeRayPairs(cv::Mat::eye(3, 3, CV_32F), {1, 0, 0}, 50.0f, 20, 2, left, right);
  RotationOptimizer optimizer(0.5f, 5.0f);
  cv::Mat R;
  optimizer.Optimize(left, EpipolarNormals(right), R0, 0, -1.0f, R);
  EXPECT_EQ(MaxAbsDiff(R, R0), 0.0);
  optimizer.Optimize({}, {}, R0, 100, -1.0f, R);
  EXPECT_EQ(MaxAbsDiff(R, R0), 0.0);
}

TEST(RotationFromVector, ZeroVectorIsIdentity) {
  // The zero vector has no axis to normalise.
  EXPECT_EQ(MaxAbsDiff(RotationFromVector(cv::Mat::zeros(3, 1, CV_32F)), cv::Mat::eye(3, 3, CV_32F)), 0.0);
  const cv::Mat R = RotationFromVector((cv::Mat_<float>(3, 1) << 0.1f, 0, 0));
  EXPECT_LT(MaxAbsDiff(R, Rx(0.1f)), 1e-6);
}

}  // namespace
}  // namespace zqcal

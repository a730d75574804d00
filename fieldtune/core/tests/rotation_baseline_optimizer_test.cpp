/*
 * Generates ray pairs from a known rotation and baseline direction and checks that the optimizer
 * recovers both from a rough start, with the length of the start baseline kept. The other tests
 * pin the cost by hand-worked numbers, the return of the start when no step is taken, and the step
 * built from five parameters.
 */
#include "fieldtune/core/rotation_baseline_optimizer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "synthetic_pairs.h"

namespace zqcal {
namespace {

using namespace zqcal::testing;

struct RecoveryCase {
  const char* name;
  cv::Point3f direction;  // true baseline direction
  cv::Point3f start;      // T0
};

TEST(RotationBaselineOptimizer, RecoversSmallRotationAndBaselineDirection) {
  const cv::Mat rTrue = Rx(0.002f) * Rz(-0.001f);
  const RecoveryCase cases[] = {
      {"positive x", {1, 0.01f, 0}, {50, 0, 0}},
      {"negative x", {-1, 0.01f, 0.005f}, {-50, 0, 0}},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Point3f> left, right;
    MakeRayPairs(rTrue, c.direction, 50.0f, 500, 3, left, right);

    RotationBaselineOptimizer optimizer(0.5f, 5.0f);
    cv::Mat R, T;
    optimizer.Optimize(left, right, cv::Mat::eye(3, 3, CV_64F), (cv::Mat_<double>(3, 1) << c.start.x, c.start.y, c.start.z),
                       400, -1.0f, R, T);
    ASSERT_EQ(R.type(), CV_32F);
    ASSERT_EQ(T.type(), CV_32F);
    EXPECT_LT(MaxAbsDiff(R, rTrue), 2e-5);
    const cv::Point3f t(T.at<float>(0), T.at<float>(1), T.at<float>(2));
    // Epipolar residuals do not fix the baseline's length, so the 50 of T0 is expected back; in
    // the first case y has to move from 0 to 0.5.
    const cv::Point3f expected = Normalised(c.direction) * 50.0f;
    EXPECT_NEAR(std::sqrt(t.dot(t)), 50.0f, 1e-3);
    EXPECT_NEAR(t.x, expected.x, 2e-3);
    EXPECT_NEAR(t.y, expected.y, 2e-3);
    EXPECT_NEAR(t.z, expected.z, 2e-3);
  }
}

TEST(RotationBaselineOptimizer, HuberCostCountsLargeResidualsLinearly) {
  // One pair with residual 0.01: p = (0, 0.01, 1), epipolar normal (0, 1, 0).
  const std::vector<cv::Point3f> left = {{0, 0.01f, 1}}, right = {{0, 0, 1}};
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  RotationBaselineOptimizer optimizer(0.5f, 5.0f);
  EXPECT_NEAR(optimizer.Cost(I, 0, 0, left, right, -1.0f), 0.0001f, 1e-9);
  // Above the Huber limit d the cost is 2 d |r| - d * d = 0.00001 - 0.00000025; a negative limit,
  // or one above |r| such as 0.02, leaves r squared.
  EXPECT_NEAR(optimizer.Cost(I, 0, 0, left, right, 0.0005f), 0.00000975f, 1e-10);
  EXPECT_NEAR(optimizer.Cost(I, 0, 0, left, right, 0.02f), 0.0001f, 1e-9);
}

TEST(RotationBaselineOptimizer, KeepsStartWhenNoStepIsTaken) {
  const cv::Mat R0 = Rx(0.01f);
  const cv::Mat T0 = (cv::Mat_<float>(3, 1) << -50, 1, 2);
  std::vector<cv::Point3f> left, right;
  // Made with another rotation than R0, so a step would move the result.
  MakeRayPairs(Rx(0.002f), {1, 0, 0}, 50.0f, 50, 5, left, right);

  RotationBaselineOptimizer optimizer(0.5f, 5.0f);
  cv::Mat R, T;
  optimizer.Optimize(left, right, R0, T0, 0, -1.0f, R, T);  // no iterations
  EXPECT_LT(MaxAbsDiff(R, R0), 1e-7);
  EXPECT_LT(MaxAbsDiff(T, T0), 1e-4);

  optimizer.Optimize({}, {}, R0, T0, 400, -1.0f, R, T);  // nothing to fit
  EXPECT_LT(MaxAbsDiff(R, R0), 1e-7);
  EXPECT_LT(MaxAbsDiff(T, T0), 1e-4);
}

TEST(RotationFromAngles, ComposesAxisRotationsWithNonNegativeCosines) {
  const float zero[5] = {0, 0, 0, 0.25f, -0.5f};
  const RotationBaselineStep identity = RotationFromAngles(zero);
  EXPECT_EQ(MaxAbsDiff(identity.dR, cv::Mat::eye(3, 3, CV_32F)), 0.0);
  EXPECT_EQ(identity.dTheta, 0.25f);
  EXPECT_EQ(identity.dPhi, -0.5f);

  const float d[5] = {0.01f, -0.02f, 0.03f, 0, 0};
  EXPECT_LT(MaxAbsDiff(RotationFromAngles(d).dR, Rx(d[0]) * Ry(d[1]) * Rz(d[2])), 1e-6);

  const float pi2 = 1.57079633f;
  const float above[5] = {pi2 + 0.1f, 0, 0, 0, 0}, below[5] = {pi2 - 0.1f, 0, 0, 0, 0};
  // Past a right angle the cosine's sign is dropped: pi/2 + 0.1 and pi/2 - 0.1 share the sine
  // 0.995 and both take the cosine +0.0998, so they give one matrix.
  EXPECT_LT(MaxAbsDiff(RotationFromAngles(above).dR, RotationFromAngles(below).dR), 1e-6);
}

}  // namespace
}  // namespace zqcal

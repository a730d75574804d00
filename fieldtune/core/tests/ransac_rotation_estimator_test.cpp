/*
 * Runs the estimator on synthetic ray pairs with a known rotation, part of them spoilt by random
 * normals, and compares its inlier flags pair by pair with the record of which pairs were left
 * exact. The remaining tests cover too few pairs, the edge of the threshold and the rotation kept
 * between calls for a warm start.
 */
#include "fieldtune/core/ransac_rotation_estimator.h"

#include <gtest/gtest.h>

#include "fieldtune/core/library_random.h"
#include "synthetic_pairs.h"

namespace zqcal {
namespace {

using namespace zqcal::testing;

// Exact pairs of `rTrue` with every `outlierEvery`-th pair replaced by one
// whose normal is random; `exact` marks the untouched ones.
struct Contaminated {
  std::vector<cv::Point3f> left, normals;
  std::vector<unsigned char> exact;
};
Contaminated MakeContaminated(const cv::Mat& rTrue, int count, double outlierShare, unsigned seed) {
  Contaminated c;
  std::vector<cv::Point3f> right;
  MakeRayPairs(rTrue, {1, 0, 0}, 50.0f, count, seed, c.left, right);
  c.normals = EpipolarNormals(right);
  std::mt19937 rng(seed + 1);
  std::uniform_real_distribution<float> u(-1, 1), share(0, 1);
  for (int i = 0; i < count; ++i) {
    // Each pair is spoilt with probability `outlierShare`, so the number of outliers varies with
    // the seed.
    const bool outlier = share(rng) < outlierShare;
    c.exact.push_back(outlier ? 0 : 1);
    if (!outlier) continue;
    cv::Point3f n;
    // Normals that nearly fit the true rotation are drawn again: a residual of at least 0.01 is 20
    // times the 0.0005 threshold used below, so a spoilt pair does not pass as an inlier by chance
    // under a rotation near `rTrue`.
    do n = Normalised(cv::Point3f(u(rng), u(rng), u(rng)));
    while (std::abs(Apply(rTrue, c.left[i]).dot(n)) < 0.01f);
    c.normals[i] = n;
  }
  return c;
}

TEST(RansacRotationEstimator, MarksExactlyTheExactPairsAmongThirtyPercentOutliers) {
  SeedLibraryRandomGenerator(1234u);
  const cv::Mat rTrue = Rx(0.003f) * Rz(-0.002f);
  const Contaminated data = MakeContaminated(rTrue, 600, 0.3, 8);

  RansacRotationEstimator estimator(true);
  std::vector<unsigned char> flags;
  cv::Mat best;
  estimator.Estimate(data.left, data.normals, cv::Mat::eye(3, 3, CV_32F), 200, 30, 0.0005f, flags, best);
  EXPECT_EQ(flags, data.exact);
  EXPECT_LT(MaxAbsDiff(best, rTrue), 1e-4);
  EXPECT_EQ(MaxAbsDiff(estimator.LastBestRotation(), best), 0.0);
}

TEST(RansacRotationEstimator, FewerThanThreePairsAreAllOutliersAndChangeNothing) {
  RansacRotationEstimator estimator(true);
  const cv::Mat sentinel = Rz(0.5f);
  // Cloned because a cv::Mat copy shares its pixels: a write through `best` would change
  // `sentinel` too and go unnoticed.
  cv::Mat best = sentinel.clone();
  // A wrong size and value, so the flags must be rebuilt.
  std::vector<unsigned char> flags = {7};
  estimator.Estimate({{0, 0, 1}, {0, 1, 1}}, {{0, 1, 0}, {1, 0, 0}}, cv::Mat::eye(3, 3, CV_32F), 50, 30, 0.0005f,
                     flags, best);
  EXPECT_EQ(flags, (std::vector<unsigned char>{0, 0}));
  EXPECT_EQ(MaxAbsDiff(best, sentinel), 0.0);
  EXPECT_TRUE(estimator.LastBestRotation().empty());
}

TEST(RansacRotationEstimator, InlierThresholdIsStrict) {
  const RansacRotationEstimator estimator(false);
  const std::vector<cv::Point3f> left = {{0, 0.5f, 1}, {0, 0.25f, 1}, {0, -0.75f, 1}}, normals(3, {0, 1, 0});
  std::vector<unsigned char> flags;
  // With the identity and normal (0, 1, 0) the residual is the ray's y: 0.5 is not below 0.5, 0.25
  // is, and -0.75 counts by its size.
  EXPECT_EQ(estimator.CountInliers(left, normals, cv::Mat::eye(3, 3, CV_32F), 0.5f, flags), 1);
  EXPECT_EQ(flags, (std::vector<unsigned char>{0, 1, 0}));
  EXPECT_EQ(estimator.CountInliers(left, normals, cv::Mat::eye(3, 3, CV_32F), 0.75001f, flags), 3);
}

TEST(RansacRotationEstimator, WarmStartBeginsFromTheLastBestRotation) {
  SeedLibraryRandomGenerator(55u);
  const cv::Mat rTrue = Ry(0.004f);
  const Contaminated data = MakeContaminated(rTrue, 200, 0.2, 31);
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);

  std::vector<unsigned char> flags;
  cv::Mat first, again;
  RansacRotationEstimator warm(true);
  warm.Estimate(data.left, data.normals, I, 200, 30, 0.0005f, flags, first);
  ASSERT_EQ(flags, data.exact);
  // No trials: the stored rotation, with more inliers than the start, wins
  // and is stored again.
  warm.Estimate(data.left, data.normals, I, 0, 30, 0.0005f, flags, again);
  EXPECT_EQ(MaxAbsDiff(again, first), 0.0);
  EXPECT_EQ(flags, data.exact);
  EXPECT_EQ(MaxAbsDiff(warm.LastBestRotation(), first), 0.0);

  RansacRotationEstimator cold(false);
  cold.Estimate(data.left, data.normals, I, 200, 30, 0.0005f, flags, first);
  cold.Estimate(data.left, data.normals, I, 0, 30, 0.0005f, flags, again);
  // Without a warm start, zero trials leave only the passed start to return, and the flags are
  // those of that start.
  EXPECT_EQ(MaxAbsDiff(again, I), 0.0);
  std::vector<unsigned char> identityFlags;
  cold.CountInliers(data.left, data.normals, I, 0.0005f, identityFlags);
  EXPECT_EQ(flags, identityFlags);
}

}  // namespace
}  // namespace zqcal

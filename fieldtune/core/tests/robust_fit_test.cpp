/*
 * Fits planes directly, and lines and planes by random sampling, on points built from known
 * equations with the good points placed first, so that mask entries can be counted by index. The
 * random test data come from cv::RNG, while the fits draw from the library's own generator;
 * seeding that one before a call makes the result repeatable and lets a test count the draws.
 */
#include "fieldtune/core/robust_fit.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zqcal {
namespace {

// Points on y = 0.5 x + 20 with noise of 0.2 in y, then uniform outliers; the caller relies on
// this order.
std::vector<cv::Point2f> NoisyLine(cv::RNG& rng, int n, int outliers) {
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < n; ++i) {
    const float x = float(rng.uniform(-100.0, 100.0));
    pts.emplace_back(x, 0.5f * x + 20 + float(rng.gaussian(0.2)));
  }
  for (int i = 0; i < outliers; ++i)
    pts.emplace_back(float(rng.uniform(-100.0, 100.0)), float(rng.uniform(-100.0, 100.0)));
  return pts;
}

TEST(FitPlane, ThreePointsGiveTheirPlaneAndTooFewThrow) {
  Plane3D p;
  std::vector<float> residuals;
  FitPlane({{0, 0, 5}, {10, 0, 6}, {0, 10, 4}}, p, residuals);
  ASSERT_EQ(residuals.size(), 3u);
  for (float r : residuals) EXPECT_NEAR(r, 0, 1e-5);
  // (5, 5, 5) lies on their plane z = 5 + 0.1 x - 0.1 y.
  const float distance = std::fabs(p.a * 5 + p.b * 5 + p.c * 5 + p.d);
  // With a unit normal, checked next, this expression is the distance from the plane.
  EXPECT_NEAR(distance, 0, 1e-5);
  EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1, 1e-6);
  try {
    FitPlane({{0, 0, 0}, {1, 1, 1}}, p, residuals);
    ADD_FAILURE() << "two points accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "At least three points are required!");
  }
}

TEST(FitLineRansac, FindsTheLineAmongOutliersReproduciblyWithASeed) {
  cv::RNG rng(12);
  const std::vector<cv::Point2f> pts = NoisyLine(rng, 60, 40);
  Line2D l1, l2;
  std::vector<float> r1, r2;
  std::vector<uint8_t> m1, m2;
  SeedLibraryRandomGenerator(77);
  FitLineRansac(pts, 200, 1.0f, l1, r1, m1);
  SeedLibraryRandomGenerator(77);
  FitLineRansac(pts, 200, 1.0f, l2, r2, m2);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(l1.a, l2.a);
  EXPECT_EQ(l1.c, l2.c);

  // 0.5 x - y + 20 = 0, normalised.
  const float s = l1.b < 0 ? 1.f : -1.f, n = std::sqrt(1.25f);
  // A line and its negated coefficients are the same line, so `s` turns b negative before
  // comparing; c should then be 20 / 1.118 = 17.9.
  EXPECT_NEAR(s * l1.a, 0.5f / n, 0.01);
  EXPECT_NEAR(s * l1.b, -1.f / n, 0.01);
  EXPECT_NEAR(s * l1.c, 20.f / n, 0.3);
  ASSERT_EQ(m1.size(), pts.size());
  const int lineInliers = std::accumulate(m1.begin(), m1.begin() + 60, 0);
  EXPECT_GE(lineInliers, 58);
  // A random point lies within 1.0 of the line, about 1.1 either way in y out of a range of 200,
  // with a chance near 1 %, so 40 outliers seldom add more than one.
  EXPECT_LE(std::accumulate(m1.begin() + 60, m1.end(), 0), 3);
  ASSERT_EQ(r1.size(), pts.size());
  for (int i = 0; i < 60; ++i) EXPECT_LT(r1[i], 1.5f) << i;
}

TEST(FitLineRansac, StopsAtTheFirstSampleThatFitsEveryPoint) {
  // Collinear points: the first sample of two distinct points fits all of
  // them, so the search ends after one draw pair.
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < 10; ++i) pts.emplace_back(float(i), 2.f * i - 3);
  SeedLibraryRandomGenerator(5);
  Line2D l;
  std::vector<float> r;
  std::vector<uint8_t> m;
  FitLineRansac(pts, 1000, 1e-3f, l, r, m);
  EXPECT_EQ(m, std::vector<uint8_t>(10, 1));
  for (float v : r) EXPECT_LT(v, 1e-4f);
  // The engine has moved by exactly the draws of that one sample.
  std::vector<int> firstSample;
  SeedLibraryRandomGenerator(5);
  SampleDistinctIndices(2, 10, firstSample);
  // The value that follows one sample of two indices; further draws by the fit would make the next
  // value differ.
  const uint32_t after = NextRandom();
  SeedLibraryRandomGenerator(5);
  FitLineRansac(pts, 1000, 1e-3f, l, r, m);
  EXPECT_EQ(NextRandom(), after);

  try {
    FitLineRansac({{1, 1}}, 10, 1.f, l, r, m);
    ADD_FAILURE() << "one point accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "At least two points are required!");
  }
  // Zero iterations are a bad argument, a different exception type from too few points.
  EXPECT_THROW(FitLineRansac(pts, 0, 1.f, l, r, m), std::invalid_argument);
}

TEST(FitPlaneRansac, FitsTheDominantPlaneAndTerminatesOnDuplicates) {
  cv::RNG rng(3);
  std::vector<cv::Point3f> pts;
  for (int i = 0; i < 300; ++i) {
    const float x = float(rng.uniform(-300.0, 300.0)), y = float(rng.uniform(-200.0, 200.0));
    pts.emplace_back(x, y, 1200 + 0.3f * x - 0.1f * y + float(rng.gaussian(1.0)));
  }
  for (int i = 0; i < 100; ++i)
    pts.emplace_back(float(rng.uniform(-300.0, 300.0)), float(rng.uniform(-200.0, 200.0)),
                     float(rng.uniform(500.0, 2000.0)));
  SeedLibraryRandomGenerator(1);
  Plane3D p;
  std::vector<float> r;
  std::vector<uint8_t> m;
  FitPlaneRansac(pts, 300, 4.f, p, r, m);
  const float s = p.c > 0 ? 1.f : -1.f;
  const float nz = 1 / std::sqrt(1 + 0.09f + 0.01f);
  // The plane z = 1200 + 0.3 x - 0.1 y has the normal (-0.3, 0.1, 1) / sqrt(1.1) once `s` has made
  // c positive.
  EXPECT_NEAR(s * p.c, nz, 1e-3);
  EXPECT_NEAR(s * p.a, -0.3f * nz, 1e-3);
  EXPECT_NEAR(s * p.d, -1200 * nz, 1.0);
  EXPECT_GE(std::accumulate(m.begin(), m.begin() + 300, 0), 295);
  EXPECT_LE(std::accumulate(m.begin() + 300, m.end(), 0), 5);

  // Many copies of few points: samples repeat coordinates, the fit ends.
  std::vector<cv::Point3f> dup;
  // Indices i and i + 4 hold the same point, so a sample such as 0, 4, 8 has distinct indices but
  // spans no plane.
  for (int i = 0; i < 30; ++i) dup.push_back(pts[i % 4]);
  FitPlaneRansac(dup, 50, 4.f, p, r, m);
  EXPECT_EQ(m.size(), dup.size());
  EXPECT_THROW(FitPlaneRansac({{0, 0, 0}, {1, 0, 0}}, 5, 1.f, p, r, m), std::runtime_error);
}

TEST(RandomSampleIndices, TwoPointsSplitTheSixteenBitsAtHalf) {
  // Low 16 bits 0..32767 map to index 0, 32768..65535 to 1.
  SeedLibraryRandomGenerator(9);
  std::mt19937 reference(9);
  std::vector<int> idx;
  for (int i = 0; i < 200; ++i) {
    const uint32_t w = reference() & 0xFFFFu;
    // One sample must use up one draw, or the two engines fall out of step.
    SampleDistinctIndices(1, 2, idx);
    ASSERT_EQ(idx[0], w >= 32768 ? 1 : 0) << w;
  }
  SeedLibraryRandomGenerator(9);
  EXPECT_EQ(RandomDraw(), std::mt19937(9)());
  RandomSampleIndices(2, 2, idx);
  EXPECT_EQ(idx.size(), 2u);
  EXPECT_NE(idx[0], idx[1]);
}

}  // namespace
}  // namespace zqcal

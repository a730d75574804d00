/*
 * Tests binary descriptors built from brightness comparisons, and the Hamming distance used to
 * match them. Most tests take corners from a generated texture, let Compute drop those too near
 * the edge, and then read descriptor row i as belonging to keypoint i of the filtered list. Two
 * tests rebuild each bit from 9 x 9 box sums; others check how far descriptors move under
 * brightness changes, between distinct patches and after a shift. The distance is checked against
 * a bit-by-bit count on both of its paths.
 */
#include "fieldtune/core/brief_extractor.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "textured_images.h"

namespace zqcal {
namespace {

using testing::Shifted;
using testing::TexturedImage;

// Runs FAST with threshold 10 and non-maximum suppression. The corners may lie close to the edge,
// so Compute can shorten a list made here.
std::vector<cv::KeyPoint> Corners(const cv::Mat& image) {
  std::vector<cv::KeyPoint> k;
  cv::FastFeatureDetector::create(10, true)->detect(image, k);
  return k;
}

TEST(BriefExtractorTest, OnlyKeypointsAtLeast28PixelsInsideAreDescribed) {
  const cv::Mat image = TexturedImage({200, 120}, 1);
  // The accepted range includes its lower end and excludes its upper one: x from 28 to below 200 -
  // 28 = 172, y from 28 to below 120 - 28 = 92. The points sit just inside and just outside each
  // limit.
  std::vector<cv::KeyPoint> k = {{{27.9f, 60}, 7}, {{28.0f, 60}, 7}, {{171.9f, 60}, 7}, {{172.0f, 60}, 7},
                                 {{100, 27.5f}, 7}, {{100, 28.0f}, 7}, {{100, 91.9f}, 7}, {{100, 92.0f}, 7}};
  cv::Mat d;
  BriefExtractor(32).Compute(image, k, d);
  // Compute edits the list in place: rejected keypoints disappear and the others keep their order,
  // one descriptor row each.
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0].pt, cv::Point2f(28, 60));
  EXPECT_EQ(k[1].pt, cv::Point2f(171.9f, 60));
  EXPECT_EQ(k[2].pt, cv::Point2f(100, 28));
  EXPECT_EQ(k[3].pt, cv::Point2f(100, 91.9f));
  EXPECT_EQ(d.rows, 4);
  EXPECT_EQ(d.cols, 32);
  EXPECT_EQ(d.type(), CV_8U);
}

TEST(BriefExtractorTest, LengthsAndPattern) {
  EXPECT_THROW(BriefExtractor(48), std::invalid_argument);
  const auto& pattern = BriefExtractor::Pattern();
  // 64 bytes of 8 bits need 512 comparisons.
  ASSERT_EQ(pattern.size(), 512u);
  for (const auto& p : pattern)
    for (int v : {p.x1, p.y1, p.x2, p.y2}) ASSERT_LE(std::abs(v), BriefExtractor::kMaxOffset);
  // A shorter descriptor is the prefix of a longer one: one pattern.
  const cv::Mat image = TexturedImage({160, 160}, 2);
  std::vector<cv::KeyPoint> k = Corners(image), k64;
  // Compute shortens the list it is given, so each length gets its own copy of the same corners.
  k64 = k;
  cv::Mat d32, d64;
  BriefExtractor(32).Compute(image, k, d32);
  BriefExtractor(64).Compute(image, k64, d64);
  // Guards against comparing empty or nearly empty matrices.
  ASSERT_GT(d32.rows, 10);
  EXPECT_EQ(cv::norm(d32, d64.colRange(0, 32), cv::NORM_INF), 0);
}

// Each bit against the rule itself: 9 x 9 box sums of the image at the two
// points of the test, set when the first is strictly darker (ties give 0).
// Keypoint counts that are not a multiple of the extractor's group size, a
// flat image (all ties) and a step edge (ties away from the edge only).
TEST(BriefExtractorTest, EveryBitComparesTheTwoBoxSums) {
  cv::Mat step(120, 160, CV_8U, cv::Scalar(40));
  step.colRange(80, 160).setTo(200);
  // In groups of four, 23, 4, 6 and 5 keypoints leave 3, 0, 2 and 1 over, so both whole groups and
  // remainders are covered.
  struct Case {
    const char* name;
    cv::Mat image;
    size_t keypoints;
  } cases[] = {{"textured", TexturedImage({160, 120}, 6), 23},
               {"textured", TexturedImage({160, 120}, 7), 4},
               {"flat", cv::Mat(120, 160, CV_8U, cv::Scalar(90)), 6},
               {"step", step, 5}};
  // Sums the 81 pixels from 4 before to 4 after the centre. There is no bounds check, so the
  // centre must lie at least 4 pixels inside the image.
  const auto boxSum = [](const cv::Mat& m, int x, int y) {
    int sum = 0;
    for (int v = y - 4; v <= y + 4; ++v)
      for (int u = x - 4; u <= x + 4; ++u) sum += m.at<uint8_t>(v, u);
    return sum;
  };
  const auto& pattern = BriefExtractor::Pattern();
  for (const Case& c : cases) {
    std::vector<cv::KeyPoint> k;
    // Lays the points out in rows of five. Even 23 points reach just x = 109.1 and y = 83.0,
    // inside the limits of 132 and 92, so Compute must keep them all.
    for (size_t i = 0; i < c.keypoints; ++i)
      k.emplace_back(cv::Point2f(30.3f + 19.7f * float(i % 5), 30.6f + 13.1f * float(i / 5)), 7.0f);
    cv::Mat d;
    BriefExtractor(64).Compute(c.image, k, d);
    ASSERT_EQ(size_t(d.rows), c.keypoints) << c.name;
    int set = 0;
    for (int i = 0; i < d.rows; ++i) {
      // Adding 0.5 and truncating rounds to the nearest pixel: 30.3 becomes 30 and 30.6 becomes
      // 31. The test must round this way to sum the same boxes as the extractor.
      const int x = int(k[i].pt.x + 0.5f), y = int(k[i].pt.y + 0.5f);
      for (int t = 0; t < 512; ++t) {
        const auto& p = pattern[t];
        const bool expected = boxSum(c.image, x + p.x1, y + p.y1) < boxSum(c.image, x + p.x2, y + p.y2);
        // Bits fill each byte from the lowest up: test 13 is bit 5 of byte 1.
        const bool bit = (d.at<uint8_t>(i, t / 8) >> (t % 8)) & 1;
        ASSERT_EQ(bit, expected) << c.name << " keypoint " << i << " test " << t;
        set += bit;
      }
    }
    // Copied to a std::string because == on two char pointers would compare addresses.
    const std::string name = c.name;
    // Equal sums give 0, so a flat image sets no bit at all.
    if (name == "flat") EXPECT_EQ(set, 0);
    else if (name == "step") EXPECT_GT(set, 0);
    else EXPECT_GT(set, d.rows * 100) << name;
  }
}

TEST(BriefExtractorTest, SmallBrightnessChangesBarelyMoveDescriptors) {
  const cv::Mat image = TexturedImage({320, 240}, 3);
  std::vector<cv::KeyPoint> k = Corners(image);
  cv::Mat d;
  const BriefExtractor brief(64);
  brief.Compute(image, k, d);
  ASSERT_GT(d.rows, 100);
  struct Change {
    double gain, offset;
    // An added offset shifts both sums of a comparison alike, so almost no bit may change. A gain
    // also brings rounding, which can flip comparisons of nearly equal sums, so the limit is
    // wider.
    double maxMeanBits;
  } changes[] = {{1.0, 12.0, 0.5}, {1.08, 0.0, 8.0}, {0.93, 6.0, 8.0}};
  for (const Change& c : changes) {
    cv::Mat changed;
    image.convertTo(changed, CV_8U, c.gain, c.offset);
    // A fresh copy for each change. The border rule looks at positions, so the same keypoints
    // survive and row i still means the same point.
    std::vector<cv::KeyPoint> same = k;
    cv::Mat e;
    brief.Compute(changed, same, e);
    ASSERT_EQ(e.rows, d.rows);
    double bits = 0;
    for (int i = 0; i < d.rows; ++i) bits += HammingDistance(d.ptr<uint8_t>(i), e.ptr<uint8_t>(i), 64);
    EXPECT_LE(bits / d.rows, c.maxMeanBits) << "gain " << c.gain << " offset " << c.offset;
  }
}

TEST(BriefExtractorTest, DistinctPatchesGiveDistantDescriptors) {
  const cv::Mat image = TexturedImage({320, 240}, 4);
  std::vector<cv::KeyPoint> k = Corners(image);
  cv::Mat d;
  BriefExtractor(64).Compute(image, k, d);
  ASSERT_GT(d.rows, 100);
  std::vector<int> distances;
  // Visits each pair once and skips points within 12 pixels of each other, whose patches may share
  // much of the image.
  for (int i = 0; i < d.rows; ++i)
    for (int j = i + 1; j < d.rows; ++j)
      if (cv::norm(k[i].pt - k[j].pt) > 12) distances.push_back(HammingDistance(d.ptr<uint8_t>(i), d.ptr<uint8_t>(j), 64));
  // Once sorted, the entry at half the size is the median and the one at a hundredth marks the
  // closest 1 percent of pairs.
  std::sort(distances.begin(), distances.end());
  // Unrelated patches differ in about half of the 512 bits.
  EXPECT_GT(distances[distances.size() / 2], 190);
  EXPECT_GT(distances[distances.size() / 100], 100);
}

TEST(BriefExtractorTest, NearestDescriptorFindsTheShiftedPoint) {
  const cv::Mat image = TexturedImage({320, 240}, 5);
  const cv::Mat moved = Shifted(image, -9.0f, 2.0f);
  std::vector<cv::KeyPoint> ka = Corners(image), kb = Corners(moved);
  cv::Mat da, db;
  const BriefExtractor brief(64);
  brief.Compute(image, ka, da);
  brief.Compute(moved, kb, db);
  ASSERT_GT(da.rows, 100);
  int right = 0, tested = 0;
  for (int i = 0; i < da.rows; ++i) {
    // Shifted moves the content by (-9, 2), so a corner at (100, 50) should reappear at (91, 52).
    const cv::Point2f expected = ka[i].pt + cv::Point2f(-9.0f, 2.0f);
    // Skips points whose target falls near or beyond the 28-pixel border, where the moved image
    // may have no descriptor. The limits leave two pixels to spare.
    if (expected.x < 30 || expected.y < 30 || expected.x > 290 || expected.y > 210) continue;
    // Larger than the greatest possible distance, 512, so the first candidate is taken.
    int best = 1 << 30, bestJ = -1;
    for (int j = 0; j < db.rows; ++j) {
      const int h = HammingDistance(da.ptr<uint8_t>(i), db.ptr<uint8_t>(j), 64);
      if (h < best) best = h, bestJ = j;
    }
    ++tested;
    // The detector may place the corner slightly differently in the moved image, so a match within
    // 1.5 pixels counts as right.
    if (cv::norm(kb[bestJ].pt - expected) < 1.5) ++right;
  }
  ASSERT_GT(tested, 80);
  EXPECT_GT(double(right) / tested, 0.9);
}

TEST(BriefExtractorTest, HammingDistanceCountsWholeWordsOnly) {
  uint8_t a[12] = {}, b[12] = {};
  b[0] = 0xFF;
  b[7] = 0x01;
  b[9] = 0xFF;  // beyond the last whole 64-bit word
  // Twelve bytes hold one whole word, bytes 0 to 7: 8 bits from b[0] and 1 from b[7]. Seven bytes
  // hold none, so the distance is 0.
  EXPECT_EQ(HammingDistance(a, b, 12), 9);
  EXPECT_EQ(HammingDistance(a, b, 7), 0);
  EXPECT_EQ(HammingDistancePortable(a, b, 12), 9);
  EXPECT_EQ(HammingDistancePortable(a, b, 7), 0);
}

// The instruction path (where the CPU has it) and the portable one count the
// same bits as a plain bit-by-bit count, on all-zero, all-one and random rows.
TEST(BriefExtractorTest, HammingPathsAgreeBitForBit) {
  // Shows in the log whether this run exercised the hardware path.
  std::printf("POPCNT path: %s\n", HammingDistanceUsesHardware() ? "yes" : "no (portable only)");
  cv::RNG rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    uint8_t a[64], b[64];
    for (int i = 0; i < 64; ++i) {
      // Trial 0 sets a to all zeros and b to all ones, so every bit differs: 64 bytes must give
      // 512.
      a[i] = static_cast<uint8_t>(trial == 0 ? 0 : rng.uniform(0, 256));
      b[i] = static_cast<uint8_t>(trial == 0 ? 0xFF : rng.uniform(0, 256));
    }
    for (int bytes : {8, 16, 32, 64}) {
      int expected = 0;
      for (int i = 0; i < bytes; ++i)
        for (int k = 0; k < 8; ++k) expected += ((a[i] ^ b[i]) >> k) & 1;
      ASSERT_EQ(HammingDistancePortable(a, b, bytes), expected) << trial << " " << bytes;
      ASSERT_EQ(HammingDistance(a, b, bytes), expected) << trial << " " << bytes;
    }
  }
}

// Every bit follows its definition: bit k of byte i is set when the 9 x 9
// box sum at the first point of pair 8i + k is below the one at the second.
TEST(BriefExtractorTest, BitsFollowTheBoxSumComparisons) {
  const cv::Mat image = TexturedImage({320, 240}, 4);
  std::vector<cv::KeyPoint> corners;
  const float b = BriefExtractor::kBorder;
  // Applies the border rule beforehand so that Compute drops nothing. Otherwise the counts chosen
  // below would shrink and no longer leave the intended remainder.
  for (const cv::KeyPoint& c : Corners(image))
    if (c.pt.x >= b && c.pt.y >= b && c.pt.x < image.cols - b && c.pt.y < image.rows - b) corners.push_back(c);
  // The loop below takes up to 43 of these corners.
  ASSERT_GT(corners.size(), 50u);
  cv::Mat sums;
  // Without normalisation each entry is the plain sum of the 9 x 9 box centred on that pixel, an
  // independent reference for the extractor's own sums.
  cv::boxFilter(image, sums, CV_32S, {9, 9}, {-1, -1}, false, cv::BORDER_REPLICATE);
  const auto& pattern = BriefExtractor::Pattern();
  const BriefExtractor brief(64);
  // Keypoints are described in groups: counts that leave 0 to 3 over.
  for (size_t extra = 0; extra < 4; ++extra) {
    std::vector<cv::KeyPoint> k(corners.begin(), corners.begin() + 4 * 10 + extra);
    cv::Mat d;
    brief.Compute(image, k, d);
    ASSERT_EQ(k.size(), 40 + extra);
    int ones = 0;
    for (size_t i = 0; i < k.size(); ++i) {
      const int x = int(k[i].pt.x + 0.5f), y = int(k[i].pt.y + 0.5f);
      for (int bit = 0; bit < 512; ++bit) {
        const auto& p = pattern[bit];
        const bool expected = sums.at<int>(y + p.y1, x + p.x1) < sums.at<int>(y + p.y2, x + p.x2);
        const bool got = (d.at<uint8_t>(int(i), bit / 8) >> (bit % 8)) & 1;
        ASSERT_EQ(got, expected) << "keypoint " << i << " of " << k.size() << ", bit " << bit;
        ones += got;
      }
    }
    // A textured image sets about half of the bits.
    EXPECT_GT(ones, int(k.size()) * 512 / 3);
    EXPECT_LT(ones, int(k.size()) * 512 * 2 / 3);
  }
}

}  // namespace
}  // namespace zqcal

/*
 * Tests the pixel routines on binary, grey and label images: block averaging, thresholding,
 * dilation, segmentation, label growth, corner search and threshold choice. Small hand-made images
 * pin exact values and edge cases, while seeded random images are compared with OpenCV or with a
 * direct computation. Dark pixels form the segments, and kNoSegment marks pixels that belong to
 * none. The segmentation tests share a helper that compares labels with connectedComponents, so
 * numbering may differ there as long as the regions and areas agree.
 */
#include "fieldtune/core/binary_image.h"

#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace zqcal {
namespace {

// Draws uniform values in [0, 1) and compares them with lightShare, so about that share of pixels
// becomes 255 and the rest 0. A share of 1 or more gives an all-light image.
cv::Mat RandomBinary(cv::RNG& rng, int rows, int cols, double lightShare) {
  cv::Mat u(rows, cols, CV_32F);
  rng.fill(u, cv::RNG::UNIFORM, 0.0, 1.0);
  return (u < lightShare) / 255 * 255;
}

// Catches std::runtime_error and returns its text. Another exception type, cv::Exception included,
// passes through and fails the calling test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(BinaryImage, RefusesUnusableInputsWithTheirMessages) {
  const cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(0)), empty, wide(8, 8, CV_16UC1, cv::Scalar(0));
  cv::Mat out;
  std::vector<int> areas, hist;
  EXPECT_EQ(ErrorOf([&] { DownsampleFast(empty, 2, out); }), "DownsampleFast valid requires grayscale image!");
  EXPECT_EQ(ErrorOf([&] { Binarize(wide, 2, out); }), "Binarize requires valid grayscale image!");
  EXPECT_EQ(ErrorOf([&] { Dilate(grey, 0, out); }), "Kernel must be positive!");
  // With both arguments unusable the kernel message wins, which fixes the order of the checks.
  EXPECT_EQ(ErrorOf([&] { Dilate(empty, 0, out); }), "Kernel must be positive!");
  EXPECT_EQ(ErrorOf([&] { Dilate(grey, 8, out); }), "Dilate requires valid binary image!");
  // The smaller side sets the limit: k = 5 is refused for 5 columns although there are 20 rows.
  EXPECT_EQ(ErrorOf([&] { Dilate(cv::Mat(20, 5, CV_8UC1), 5, out); }), "Dilate requires valid binary image!");
  EXPECT_EQ(ErrorOf([&] { Dilate(wide, 1, out); }), "Dilate requires valid binary image!");
  EXPECT_EQ(ErrorOf([&] { SegmentBlack(wide, 0, 0, 1.f, out, areas); }),
            "SegmentBlack requires valid binary image!");
  EXPECT_EQ(ErrorOf([&] { DilateSegments(wide, 0, out); }), "Kernel must be positive!");
  EXPECT_EQ(ErrorOf([&] { DilateSegments(grey, 1, out); }), "DilateSegments requires valid segment image!");
  EXPECT_EQ(ErrorOf([&] { OTSU(empty, hist); }), "OTSU requires valid grayscale image!");
  EXPECT_TRUE(out.empty()) << "a refused call writes nothing";
  // Seven is the largest k accepted for an 8 x 8 image; k = 8 was refused above.
  EXPECT_EQ(ErrorOf([&] { Dilate(grey, 7, out); }), "");
}

TEST(DownsampleFast, AveragesWholeBlocksAndTruncates) {
  // Five pixels hold two whole blocks of two, so the fifth row and column are left out and the
  // result is 2 x 2.
  cv::Mat src(5, 5, CV_8UC1, cv::Scalar(9));
  src.at<uint8_t>(0, 0) = 1;
  src.at<uint8_t>(0, 1) = 2;
  src.at<uint8_t>(1, 0) = 2;
  src.at<uint8_t>(1, 1) = 2;
  src.row(4).setTo(255);  // ignored: fills no block
  cv::Mat dst;
  DownsampleFast(src, 2, dst);
  ASSERT_EQ(dst.size(), cv::Size(2, 2));
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 1);  // 7 / 4
  EXPECT_EQ(dst.at<uint8_t>(0, 1), 9);
  EXPECT_EQ(dst.at<uint8_t>(1, 1), 9);

  cv::RNG rng(3);
  // Sides that are no multiple of 4: 63 rows give 15 blocks with 3 rows left over, and 81 columns
  // give 20 with 1 left over.
  cv::Mat big(63, 81, CV_8UC1);
  rng.fill(big, cv::RNG::UNIFORM, 0, 256);
  DownsampleFast(big, 4, dst);
  ASSERT_EQ(dst.size(), cv::Size(20, 15));
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 20; ++j)
      ASSERT_EQ(dst.at<uint8_t>(i, j), int(cv::sum(big(cv::Rect(j * 4, i * 4, 4, 4)))[0]) / 16);
}

TEST(Binarize, SplitsStrictlyAboveTheThreshold) {
  // The values 100 and 101 straddle the first threshold: 100 must turn dark and 101 light.
  const cv::Mat src = (cv::Mat_<uint8_t>(1, 5) << 0, 1, 100, 101, 255);
  cv::Mat dst;
  Binarize(src, 100, dst);
  EXPECT_EQ(cv::countNonZero(dst != (cv::Mat_<uint8_t>(1, 5) << 0, 0, 0, 255, 255)), 0);
  // No 8-bit value exceeds 255, so the result is all dark. With threshold 0 below, the four
  // non-zero values turn light.
  Binarize(src, 255, dst);
  EXPECT_EQ(cv::countNonZero(dst), 0);
  Binarize(src, 0, dst);
  EXPECT_EQ(cv::countNonZero(dst == 255), 4);
}

TEST(Dilate, MatchesSquareDilationWithADarkBorder) {
  cv::RNG rng(17);
  for (int trial = 0; trial < 20; ++trial) {
    // Sides start at 5 so that the largest k, 4, stays below both. Odd trials pair k = 2 or 4 with
    // few light pixels, even trials k = 1 or 3 with many.
    const int rows = 5 + rng.uniform(0, 60), cols = 5 + rng.uniform(0, 60), k = 1 + trial % 4;
    const cv::Mat src = RandomBinary(rng, rows, cols, trial % 2 ? 0.05 : 0.3);
    cv::Mat ours, expected;
    Dilate(src, k, ours);
    // k is a half width, so the matching OpenCV kernel has side 2k + 1. The constant zero border
    // keeps pixels outside the image from lightening those inside.
    cv::dilate(src, expected, cv::Mat::ones(2 * k + 1, 2 * k + 1, CV_8U), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::Scalar(0));
    ASSERT_EQ(cv::countNonZero(ours != expected), 0) << "trial " << trial << " k " << k;
  }
  // Any non-zero value is light.
  cv::Mat src(5, 5, CV_8UC1, cv::Scalar(0)), dst;
  src.at<uint8_t>(2, 2) = 1;
  Dilate(src, 1, dst);
  EXPECT_EQ(cv::countNonZero(dst == 255), 9);
}

TEST(Dilate, RemovesThinLinesAndSplitsDiagonalNeighbours) {
  cv::Mat src(12, 12, CV_8UC1, cv::Scalar(255)), dst, labels;
  src.col(2).setTo(0);                           // one pixel wide
  src(cv::Rect(4, 1, 3, 3)).setTo(0);            // two 3x3 squares
  src(cv::Rect(7, 4, 3, 3)).setTo(0);            // touching at a corner
  std::vector<int> areas;
  SegmentBlack(src, 0, kCapNone, 0.f, labels, areas);
  // Areas come in raster order of first pixels: the line starts in row 0, the squares in rows 1
  // and 4. The squares stay apart because a shared corner is no 4-connection.
  EXPECT_EQ(areas, (std::vector<int>{12, 9, 9}));
  Dilate(src, 1, dst);
  EXPECT_EQ(cv::countNonZero(dst.col(2) == 0), 0);
  SegmentBlack(dst, 0, kCapNone, 0.f, labels, areas);
  // Light grows by one pixel from each side, so each 3 x 3 square shrinks to its centre and the
  // line vanishes.
  EXPECT_EQ(areas, (std::vector<int>{1, 1}));
}

// Labels of `ours` and the components of connectedComponents must map one to
// one, with equal areas.
void ExpectSameComponents(const cv::Mat& binary, const cv::Mat& ours, const std::vector<int>& areas) {
  cv::Mat cc;
  // Comparing with 0 makes the dark pixels the foreground. The returned count includes background
  // label 0, hence the minus one.
  const int n = cv::connectedComponents(binary == 0, cc, 4, CV_32S) - 1;
  // A fatal assertion leaves this helper but not the test that called it.
  ASSERT_EQ(static_cast<int>(areas.size()), n);
  std::map<int, int> toCc, fromCc;
  std::vector<int> counted(areas.size(), 0);
  for (int i = 0; i < binary.rows; ++i)
    for (int j = 0; j < binary.cols; ++j) {
      const int theirs = cc.at<int>(i, j), mine = ours.at<uint16_t>(i, j);
      ASSERT_EQ(theirs == 0, mine == kNoSegment) << i << "," << j;
      if (theirs == 0) continue;
      ++counted[mine];
      // emplace keeps an existing entry, so first->second is the partner met first. This check
      // catches one label spread over two components; the reverse map catches one component split
      // between two labels.
      ASSERT_EQ(toCc.emplace(mine, theirs).first->second, theirs);
      ASSERT_EQ(fromCc.emplace(theirs, mine).first->second, mine);
    }
  EXPECT_EQ(counted, areas);
}

TEST(SegmentBlack, MatchesFourConnectedComponentsOnRandomImages) {
  cv::RNG rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    // The light share rises from 0.2 to 1.07. From trial 27 on (0.2 + 0.81 = 1.01) the image is
    // all light and has no segments. Sides may be as small as 1.
    const cv::Mat src = RandomBinary(rng, 1 + rng.uniform(0, 80), 1 + rng.uniform(0, 80), 0.2 + 0.03 * trial);
    cv::Mat labels;
    std::vector<int> areas;
    SegmentBlack(src, 0, kCapNone, 0.f, labels, areas);
    ASSERT_EQ(labels.type(), CV_16UC1);
    ExpectSameComponents(src, labels, areas);
    // Compact numbering in raster order of each segment's first pixel.
    int next = 0;
    for (int i = 0; i < src.rows; ++i)
      for (int j = 0; j < src.cols; ++j) {
        const int l = labels.at<uint16_t>(i, j);
        if (l == kNoSegment) continue;
        // A label above next would mean that a number was skipped; a label equal to next opens a
        // new segment.
        ASSERT_LE(l, next);
        if (l == next) ++next;
      }
  }
}

TEST(SegmentBlack, JoinsShapesThatOnlyMergeLate) {
  // A comb and nested rings need many merges of labels met far apart.
  cv::Mat comb(40, 41, CV_8UC1, cv::Scalar(255));
  // The 21 teeth look like separate segments until the last row joins them.
  for (int j = 0; j < 41; j += 2) comb.col(j).setTo(0);
  comb.row(39).setTo(0);
  cv::Mat rings(41, 41, CV_8UC1, cv::Scalar(255));
  // Ten concentric rings, one pixel wide with light gaps between them. The links below join them
  // in pairs (0 with 2, 4 with 6, and so on), which leaves five components.
  for (int r = 0; r < 20; r += 2) cv::rectangle(rings, {r, r}, {40 - r, 40 - r}, cv::Scalar(0));
  for (int r = 1; r < 18; r += 4) rings.at<uint8_t>(r, 20) = 0;  // links every other ring
  // The inverted comb turns the gaps into 20 dark strips that must stay separate.
  for (const cv::Mat& src : std::vector<cv::Mat>{comb, rings, cv::Mat(255 - comb)}) {
    cv::Mat labels;
    std::vector<int> areas;
    SegmentBlack(src, 0, kCapNone, 0.f, labels, areas);
    ExpectSameComponents(src, labels, areas);
  }
  cv::Mat labels;
  std::vector<int> areas;
  SegmentBlack(comb, 0, kCapNone, 0.f, labels, areas);
  // The 21 teeth hold 40 pixels each, and the last row adds the 20 pixels between them: 860.
  EXPECT_EQ(areas, std::vector<int>{21 * 40 + 20});
}

TEST(SegmentBlack, NeedsNoMoreLabelsThanTheOutputHolds) {
  // A fine checkerboard has 1280 * 720 / 2 single-pixel components, far more
  // first-pass labels than 16 bits hold; the area filter keeps none of them.
  cv::Mat board(720, 1280, CV_8UC1);
  for (int i = 0; i < board.rows; ++i)
    for (int j = 0; j < board.cols; ++j) board.at<uint8_t>(i, j) = ((i + j) % 2) * 255;
  board(cv::Rect(100, 100, 30, 20)).setTo(0);
  cv::Mat labels;
  std::vector<int> areas;
  // The area must be strictly above minArea, so 1 drops the single pixels and keeps the patch.
  SegmentBlack(board, 1, kCapNone, 0.f, labels, areas);
  ASSERT_EQ(areas.size(), 1u);
  // Every second cell along a side is dark: 15 of 30 above and below, 10 of 20 left and right.
  // With the 600 pixels of the patch that makes 650.
  EXPECT_EQ(areas[0], 30 * 20 + 15 + 15 + 10 + 10);  // with the dark cells touching its sides
  EXPECT_EQ(labels.at<uint16_t>(110, 110), 0);
  // This pixel is dark, but its segment was filtered out, so it reads like a light one.
  EXPECT_EQ(labels.at<uint16_t>(0, 0), kNoSegment);
  // Kept unfiltered, they overflow the 16-bit label image and are refused.
  EXPECT_THROW(SegmentBlack(board, 0, kCapNone, 0.f, labels, areas), std::runtime_error);
}

// One row of dark squares with its filter settings. keptAreas runs from left to right, because the
// squares share their top row and are numbered in raster order.
struct CapCase {
  std::vector<int> widths;  // squares of width w, h 10: area 10 w
  int minArea, capMode;
  std::vector<int> keptAreas;
};

TEST(SegmentBlack, FiltersByAreaAndCap) {
  const std::vector<CapCase> cases = {
      {{10, 10, 40}, 0, kCapRatio, {100, 100}},           // 400 > 1.2 * 100: cap 399
      {{10, 11, 40}, 0, kCapRatio, {100, 110}},
      {{10, 20}, 0, kCapRatio, {}},                        // every step exceeds the ratio
      {{10}, 0, kCapRatio, {}},                            // a single segment
      {{10, 11, 12}, 0, kCapRatio, {100, 110, 120}},
      {{10, 11, 12}, 100, kCapNone, {110, 120}},           // strictly above minArea
      {{2, 10, 10, 11, 40}, 20, kCapMedian, {100, 100, 110}},  // median 100 of 4: cap 300
      {{5, 10, 30}, 0, kCapMedian, {50, 100, 300}},        // median 100: 300 is kept
      {{5, 10, 31}, 0, kCapMedian, {50, 100}},
      {{5, 10, 60}, 0, 7, {50, 100, 600}},                 // unknown mode: no cap
  };
  for (const CapCase& c : cases) {
    // Each square gets a slot of 62 columns. The widest, 60, still leaves two light columns before
    // the next, so squares cannot merge.
    cv::Mat src(12, 4 + 62 * int(c.widths.size()), CV_8UC1, cv::Scalar(255));
    for (size_t i = 0; i < c.widths.size(); ++i) src(cv::Rect(2 + 62 * int(i), 1, c.widths[i], 10)).setTo(0);
    cv::Mat labels;
    std::vector<int> areas;
    SegmentBlack(src, c.minArea, c.capMode, 1.2f, labels, areas);
    EXPECT_EQ(areas, c.keptAreas) << "case with " << c.widths.size() << " squares, mode " << c.capMode;
    if (areas.empty()) continue;
    for (size_t l = 0; l < areas.size(); ++l) EXPECT_EQ(cv::countNonZero(labels == l), areas[l]);
    // The total shows that dropped segments left no label behind.
    EXPECT_EQ(cv::countNonZero(labels != kNoSegment), std::accumulate(areas.begin(), areas.end(), 0));
  }
}

TEST(DilateSegments, GrowsLabelsAndClearsWhereTheyMeet) {
  cv::Mat src(7, 9, CV_16UC1, cv::Scalar(kNoSegment)), dst;
  src.at<uint16_t>(3, 2) = 4;
  src.at<uint16_t>(3, 4) = 9;  // two pixels apart
  DilateSegments(src, 1, dst);
  EXPECT_EQ(dst.at<uint16_t>(3, 1), 4);
  EXPECT_EQ(dst.at<uint16_t>(2, 2), 4);
  EXPECT_EQ(dst.at<uint16_t>(3, 5), 9);
  // The two 3 x 3 squares overlap in column 3, rows 2 to 4. Those three pixels are cleared, so
  // each label keeps 9 - 3 = 6.
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(dst.at<uint16_t>(r, 3), kNoSegment) << r;
  EXPECT_EQ(dst.at<uint16_t>(0, 2), kNoSegment);
  EXPECT_EQ(cv::countNonZero(dst == 4), 6);
  EXPECT_EQ(cv::countNonZero(dst == 9), 6);

  // A single label grows exactly like a binary dilation of its pixels.
  cv::RNG rng(8);
  cv::Mat one(30, 40, CV_16UC1, cv::Scalar(kNoSegment));
  cv::Mat mask = RandomBinary(rng, 30, 40, 0.05);
  one.setTo(3, mask);
  cv::Mat grown, expected;
  DilateSegments(one, 2, grown);
  cv::dilate(mask, expected, cv::Mat::ones(5, 5, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
  EXPECT_EQ(cv::countNonZero((grown == 3) != expected), 0);
}

TEST(SegmentCorners, FindsTheExtremeCornersOfEachSegment) {
  cv::Mat labels(60, 80, CV_16UC1, cv::Scalar(kNoSegment));
  labels(cv::Rect(3, 4, 10, 6)).setTo(0);  // (3,4) .. (12,9)
  // A square of side 20 turned by 10 degrees about (50, 30).
  const double a = 10 * CV_PI / 180;
  std::vector<cv::Point> quad;
  for (int c = 0; c < 4; ++c) {
    // Starts 135 degrees back from the turn. With y pointing down this is the top-left corner, at
    // (40, 20) before turning; each step of 90 degrees moves on to the next corner of the square.
    const double t = a + c * CV_PI / 2 - 3 * CV_PI / 4;
    quad.emplace_back(cvRound(50 + 14.142 * std::cos(t)), cvRound(30 + 14.142 * std::sin(t)));
  }
  cv::fillConvexPoly(labels, quad, cv::Scalar(1));
  labels.at<uint16_t>(59, 79) = 2;  // one pixel in the last column
  labels.at<uint16_t>(0, 60) = 5;   // beyond count: ignored
  std::vector<SegmentCornerRecord> rec;
  // A count of 4 asks for labels 0 to 3. Label 3 has no pixels, yet it still gets a record.
  SegmentCorners(labels, 4, rec);
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(rec[0].p[0], cv::Point(3, 4));
  EXPECT_EQ(rec[0].p[1], cv::Point(12, 4));
  EXPECT_EQ(rec[0].p[2], cv::Point(3, 9));
  EXPECT_EQ(rec[0].p[3], cv::Point(12, 9));
  // quad runs: top-left, top-right, bottom-right, bottom-left turned by 10 deg.
  const cv::Point expected[4] = {quad[0], quad[1], quad[3], quad[2]};
  // Rounded corners and polygon filling move the extreme pixels slightly, hence the tolerance.
  for (int c = 0; c < 4; ++c) EXPECT_LE(cv::norm(rec[1].p[c] - expected[c]), 1.5) << c;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(rec[2].p[c], cv::Point(79, 59)) << c;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(rec[3].p[c], cv::Point(-1, -1));
    // With no pixel found the score stays at 140, which here equals 60 rows plus 80 columns.
    EXPECT_EQ(rec[3].s[c], 140.f);
  }
}

TEST(OTSU, MatchesOpenCvWithoutTiesAndAveragesTies) {
  cv::RNG rng(21);
  for (int trial = 0; trial < 20; ++trial) {
    // Two modes over a uniform floor: no empty bin, so no run of tied
    // thresholds between the modes.
    cv::Mat img, lo(120, 70, CV_8UC1), hi(120, 70, CV_8UC1), floor(120, 40, CV_8UC1);
    rng.fill(lo, cv::RNG::NORMAL, 40 + 3 * trial, 15 + trial);
    rng.fill(hi, cv::RNG::NORMAL, 190 - 2 * trial, 20);
    rng.fill(floor, cv::RNG::UNIFORM, 0, 256);
    cv::hconcat(std::vector<cv::Mat>{lo, hi, floor}, img);
    std::vector<int> hist;
    cv::Mat ignored;
    const int ours = OTSU(img, hist);
    EXPECT_EQ(ours, int(cv::threshold(img, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU))) << trial;
    ASSERT_EQ(hist.size(), 256u);
    // The histogram must count each pixel once: 120 rows by 70 + 70 + 40 columns.
    EXPECT_EQ(std::accumulate(hist.begin(), hist.end(), 0), img.rows * img.cols);
  }
  cv::Mat two(10, 10, CV_8UC1, cv::Scalar(50));
  two.rowRange(0, 5).setTo(200);
  std::vector<int> hist;
  // The tied thresholds average (50 + 199) / 2 = 124.5, and the result is 125, not 124.
  EXPECT_EQ(OTSU(two, hist), 125);  // every t in 50..199 ties
  EXPECT_EQ(hist[50], 50);
  EXPECT_EQ(hist[200], 50);
}

}  // namespace
}  // namespace zqcal

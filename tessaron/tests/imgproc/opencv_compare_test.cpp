// Our bilinear demosaic against OpenCV's bilinear Bayer conversion of the
// same mosaic.
//
// Phase naming: OpenCV names a layout by the second row's second and third
// pixels, the GigE Vision formats by the first row's first two. Taken to
// "BGR", the OpenCV code carrying the GigE Vision name therefore delivers
// channels R, G, B (the "RGB" code would give B, G, R).
//
// Border rule: OpenCV fills its outermost rows and columns from the
// neighbouring computed ones; ours has formulas of its own there. Only the
// interior is compared.
//
// Rounding: at a green site both take the rounded mean of two samples; at a
// red or blue site OpenCV rounds the mean of four once, where we average
// pairs, so G and the opposite chroma differ there by at most 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imgproc/BayerImages.h"
#include "imgproc/CSimpleDemosaicBilinear.h"

namespace tsx {
namespace {

const int kSameName[4] = {cv::COLOR_BayerGR2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGB2BGR,
                          cv::COLOR_BayerBG2BGR};

struct Differences {
  int ownChannel = 0;  // the site's own sample differs
  int greenSite = 0;   // a chroma value at a green site differs
  int beyondOne = 0;   // any channel differs by more than 1
};

Differences Compare(const IImageBitmap& ours, const cv::Mat& theirs, uint32_t type) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  Differences d;
  for (int y = 1; y < theirs.rows - 1; ++y)
    for (int x = 1; x < theirs.cols - 1; ++x) {
      const test::Rgb p = test::At(ours, uint32_t(x), uint32_t(y));
      const cv::Vec3b q = theirs.at<cv::Vec3b>(y, x);  // R, G, B
      const int dr = std::abs(int(p.r) - q[0]), dg = std::abs(int(p.g) - q[1]), db = std::abs(int(p.b) - q[2]);
      switch (phase.At(uint32_t(x), uint32_t(y))) {
        case bayer::kR: d.ownChannel += dr != 0; break;
        case bayer::kB: d.ownChannel += db != 0; break;
        default:
          d.ownChannel += dg != 0;
          d.greenSite += dr != 0 || db != 0;
      }
      d.beyondOne += dr > 1 || dg > 1 || db > 1;
    }
  return d;
}

TEST(BilinearAgainstOpenCV, InteriorAgreesWithTheSameNamedCodeOnly) {
  const uint32_t w = 34, h = 22;
  const int interior = (w - 2) * (h - 2);
  for (int ph = 0; ph < 4; ++ph) {
    SCOPED_TRACE(test::kPhaseName[ph]);
    CImageBitmap src, ours;
    test::Random(src, test::kBayer8[ph], w, h, 40 + ph);
    ASSERT_TRUE(CSimpleDemosaicBilinear().Run(&src, &ours, nullptr, nullptr));
    const cv::Mat mosaic(int(h), int(w), CV_8UC1, src.GetRawData(0));
    cv::Mat theirs;
    cv::demosaicing(mosaic, theirs, kSameName[ph]);
    const Differences same = Compare(ours, theirs, test::kBayer8[ph]);
    EXPECT_EQ(same.ownChannel, 0);
    EXPECT_EQ(same.greenSite, 0);
    EXPECT_EQ(same.beyondOne, 0);
    // Any other phase's code puts samples into wrong channels.
    for (int other = 0; other < 4; ++other) {
      if (other == ph) continue;
      cv::demosaicing(mosaic, theirs, kSameName[other]);
      const Differences wrong = Compare(ours, theirs, test::kBayer8[ph]);
      EXPECT_GT(wrong.beyondOne, interior / 2) << "code of " << test::kPhaseName[other];
    }
  }
}

}  // namespace
}  // namespace tsx

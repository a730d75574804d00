// YUV 4:2:2 (U Y V Y) to interleaved B, G, R through OpenCV's conversion.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "imgproc/CSimpleYuvToRgb.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;

constexpr uint32_t kYUV422 = 0x0210001F, kOut = 0x02180021;

TEST(YuvToRgb, ConvertsPairsWithTheirSharedChroma) {
  const struct {
    const char* what;
    Bytes uyvy;
    Bytes bgr;
  } cases[] = {
      // Video range: Y 16 is black, 235 white; U = V = 128 is grey.
      {"black and white", {128, 16, 128, 235}, {0, 0, 0, 255, 255, 255}},
      {"grey", {128, 126, 128, 126}, {128, 128, 128, 128, 128, 128}},
      // BT.601: R = 1.164 (Y - 16) + 1.596 (V - 128), B = 1.164 (Y - 16) +
      // 2.018 (U - 128); each pixel of a pair keeps its own Y.
      {"red", {128, 81, 240, 81}, {76, 0, 254, 76, 0, 254}},
      {"blue", {240, 41, 128, 41}, {255, 0, 29, 255, 0, 29}},
      {"two lumas", {240, 41, 128, 51}, {255, 0, 29, 255, 0, 41}},
  };
  CSimpleYuvToRgb algorithm;
  for (const auto& c : cases) {
    CImageBitmap src, dst;
    test::FromLines(src, kYUV422, 2, 1, c.uyvy);
    ASSERT_TRUE(algorithm.Run(&src, &dst, nullptr, nullptr)) << c.what;
    EXPECT_EQ(test::TypeOf(dst), kOut);
    ASSERT_EQ(dst.GetRawDataSize(), 6u);
    const Bytes got = test::Raw(dst);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.bgr[i], 1) << c.what << " byte " << i;
  }
}

TEST(YuvToRgb, ReadsAndWritesEveryRowAtItsAddress) {
  // 6 x 3 with padding x 2: equal to OpenCV's conversion of the packed rows,
  // and the destination's padding bytes stay as they were.
  Bytes uyvy;
  for (int i = 0; i < 6 * 3 * 2; ++i) uyvy.push_back(uint8_t(i * 37 + 11));
  CImageBitmap src, dst;
  test::FromLines(src, kYUV422, 6, 3, uyvy, 2, 1);
  dst.Resize(kOut, 6, 3, 2, 1);
  std::memset(dst.GetRawData(0), 0xEE, dst.GetRawDataSize());
  CSimpleYuvToRgb algorithm;
  ASSERT_TRUE(algorithm.Run(&src, &dst, nullptr, nullptr));
  cv::Mat expect;
  cv::cvtColor(cv::Mat(3, 6, CV_8UC2, uyvy.data()), expect, cv::COLOR_YUV2BGR_UYVY);
  EXPECT_EQ(test::Lines(dst), Bytes(expect.data, expect.data + expect.total() * 3));
  EXPECT_EQ(dst.GetPaddingX(), 2u);
  EXPECT_EQ(dst.GetRawData(1)[-1], 0xEE);
  EXPECT_EQ(dst.GetRawData(1)[-2], 0xEE);
  EXPECT_EQ(dst.GetRawData(0)[dst.GetRawDataSize() - 1], 0xEE);

  // An odd width converts its pairs; the unpaired last pixel is black.
  CImageBitmap odd, out;
  test::FromLines(odd, kYUV422, 3, 1, {128, 235, 128, 235, 128, 235});
  ASSERT_TRUE(algorithm.Run(&odd, &out, nullptr, nullptr));
  const Bytes got = test::Raw(out);
  EXPECT_EQ(got, (Bytes{255, 255, 255, 255, 255, 255, 0, 0, 0}));
}

TEST(YuvToRgb, CopiesOtherTypesAndRefusesMissingImages) {
  CSimpleYuvToRgb algorithm;
  CImageBitmap mono, dst;
  test::FromLines(mono, 0x01080001, 3, 2, {1, 2, 3, 4, 5, 6}, 1);
  ASSERT_TRUE(algorithm.Run(&mono, &dst, nullptr, nullptr));
  EXPECT_EQ(test::TypeOf(dst), 0x01080001u);
  EXPECT_EQ(test::Raw(dst), test::Raw(mono));
  CImageBitmap yuyv;
  test::FromLines(yuyv, 0x02100032, 2, 1, {1, 2, 3, 4});
  ASSERT_TRUE(algorithm.Run(&yuyv, &dst, nullptr, nullptr));
  EXPECT_EQ(test::Raw(dst), test::Raw(yuyv));
  EXPECT_FALSE(algorithm.Run(nullptr, &dst, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(&mono, nullptr, nullptr, nullptr));
  CImageBitmap same;
  test::FromLines(same, kYUV422, 2, 1, {128, 16, 128, 16});
  EXPECT_FALSE(algorithm.Run(&same, &same, nullptr, nullptr));
}

}  // namespace
}  // namespace tsx

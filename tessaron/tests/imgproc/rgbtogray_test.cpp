// Colour to grey with the 54/183/19 weights.
#include <gtest/gtest.h>

#include "imgproc/CSimpleRGBToGray.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;
using test::Words;

// Checks the grey conversion on flat 3x3 images, where each output pixel must have the same value.
// Flat repeats one pixel nine times, and a table names the expected output type and grey sample
// for each input type. The second test covers the types that are copied unchanged, images below
// the minimum size and missing arguments.
constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRGB8 = 0x02180014, kBGR8 = 0x02180015,
                   kRGBa8 = 0x02200016, kBGRa8 = 0x02200017, kRGB16 = 0x02300033;

// A 3 x 3 image of one pixel repeated.
void Flat(CImageBitmap& b, uint32_t type, const Bytes& pixel, uint32_t px = 0) {
  Bytes lines;
  for (int i = 0; i < 9; ++i) lines.insert(lines.end(), pixel.begin(), pixel.end());
  test::FromLines(b, type, 3, 3, lines, px);
}

TEST(RGBToGray, WeighsTheChannelsInTheOrderTheTypeNames) {
  // The weights 54, 183 and 19 add up to 256, so white stays 255 after the shift by 8. The shift
  // cuts: pure red gives 54 * 255 = 13770, and 13770 / 256 = 53.8 becomes 53. Alpha has no
  // influence, be it 0 or 200.
  const struct {
    uint32_t type;
    Bytes pixel;
    uint32_t outType;
    Bytes grey;
  } cases[] = {
      {kRGB8, {255, 255, 255}, kMono8, {255}},       {kRGB8, {255, 0, 0}, kMono8, {53}},
      {kRGB8, {0, 255, 0}, kMono8, {182}},           {kRGB8, {0, 0, 255}, kMono8, {18}},
      {kBGR8, {0, 0, 255}, kMono8, {53}},            {kRGBa8, {255, 0, 0, 0}, kMono8, {53}},
      {kBGRa8, {0, 255, 0, 200}, kMono8, {182}},     {kRGB8, {10, 20, 30}, kMono8, {(540 + 3660 + 570) >> 8}},
      {kRGB16, Words({65535, 65535, 65535}), kMono16, Words({65535})},
      {kRGB16, Words({1000, 0, 0}), kMono16, Words({(54 * 1000) >> 8})},
  };
  for (const auto& c : cases) {
    CImageBitmap src, dst;
    Flat(src, c.type, c.pixel, 3);  // padded source, unpadded destination
    CSimpleRGBToGray algorithm;
    ASSERT_TRUE(algorithm.Run(&src, &dst, nullptr, nullptr)) << std::hex << c.type;
    EXPECT_EQ(test::TypeOf(dst), c.outType);
    EXPECT_EQ(dst.GetPaddingX(), 0u);
    Bytes expect;
    for (int i = 0; i < 9; ++i) expect.insert(expect.end(), c.grey.begin(), c.grey.end());
    EXPECT_EQ(test::Raw(dst), expect) << std::hex << c.type;
  }
}

TEST(RGBToGray, CopiesOtherTypesAndRefusesSmallImages) {
  CSimpleRGBToGray algorithm;
  CImageBitmap mono, dst;
  Flat(mono, kMono8, {77}, 2);
  ASSERT_TRUE(algorithm.Run(&mono, &dst, nullptr, nullptr));
  // Raw data includes the two padding bytes per line, so the copy keeps the source's layout,
  // unlike a conversion, which drops the padding.
  EXPECT_EQ(test::Raw(dst), test::Raw(mono));
  EXPECT_EQ(test::TypeOf(dst), kMono8);

  CImageBitmap small, untouched;
  // A width of 2 is enough for a refusal, however tall the image is.
  test::FromLines(small, kRGB8, 2, 100, Bytes(600, 9));
  // The sample 42 would be lost if the destination were resized before the size check.
  test::FromLines(untouched, kMono8, 1, 1, {42});
  EXPECT_FALSE(algorithm.Run(&small, &untouched, nullptr, nullptr));
  EXPECT_EQ(test::Raw(untouched), Bytes{42});
  CImageBitmap empty;
  EXPECT_FALSE(algorithm.Run(&empty, &dst, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(nullptr, &dst, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(&mono, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace tsx

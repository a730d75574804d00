// Sample depth conversion: unpacked and packed layouts, odd widths, padding.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "imgproc/CChangeBitDepth.h"
#include "imgproc/CDemosaicParams.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;
using test::Words;

// Runs CChangeBitDepth on small images and compares the resulting bytes with values worked out by
// hand or with the source after a round trip. Convert prepares the destination and runs the
// algorithm; the PixelImages helpers build the sources and read results back, either as the whole
// buffer or as pixels without padding. The cases cover single lines, packed pixels that straddle
// two lines, padded images and refused input.
constexpr uint32_t kMono8 = 0x01080001, kMono10 = 0x01100003, kMono10P = 0x010C0004, kMono12 = 0x01100005,
                   kMono12P = 0x010C0006, kMono16 = 0x01100007, kRGB8 = 0x02180014, kBGR8 = 0x02180015,
                   kRGBa8 = 0x02200016, kBGRa8 = 0x02200017, kRGB16 = 0x02300033;

// Converts src to `depth` into a destination that held other bytes of the
// same size before.
bool Convert(const CImageBitmap& src, int32_t depth, CImageBitmap& dst, uint32_t expectType) {
  CChangeBitDepth algorithm;
  CChangeBitDepthParams params;
  params.BitDepth() = depth;
  uint32_t w = 0, h = 0, px = 0, py = 0;
  src.GetSize(w, h);
  src.GetPadding(px, py);
  // The destination already has the expected type, size and padding, with 0xEE in every byte. A
  // sample the run fails to write, or a padding byte it overwrites, therefore shows up in the
  // comparison.
  dst.Resize(expectType, w, h, px, py);
  std::memset(dst.GetRawData(0), 0xEE, dst.GetRawDataSize());
  return algorithm.Run(const_cast<CImageBitmap*>(&src), &dst, &params, nullptr);
}

// A one-line image of w pixels. raw and out are whole buffers, so 16-bit samples appear in them as
// little-endian byte pairs.
struct Case {
  const char* what;
  uint32_t type, w;
  Bytes raw;
  int32_t depth;
  uint32_t outType;
  Bytes out;
};

// Samples are aligned at their top bit. Going down drops low bits: 12-bit 0x0ABC becomes 0xAB.
// Going up fills with zeros: 10-bit 0x0155 shifted left by 6 is 0x5540, and 8-bit 0xFF becomes
// 0xFF00, not 0xFFFF.
TEST(ChangeBitDepth, ConvertsEachSampleByTheTableOfItsTargetDepth) {
  // A packed pair takes three bytes: the outer two hold the high 8 bits of each pixel, the middle
  // one the rest. At 12 bits, 12 34 56 gives 0x124 and 0x563, the first pixel using the low
  // nibble. At 10 bits, the middle byte 0x31 gives 01 from bits 1, 0 and 11 from bits 5, 4, hence
  // 0x1240 and 0x56C0 at 16 bits.
  const Case cases[] = {
      {"Mono16 to 8", kMono16, 2, Words({0xABCD, 0x00FF}), 8, kMono8, {0xAB, 0x00}},
      {"Mono12 to 8", kMono12, 1, Words({0x0ABC}), 8, kMono8, {0xAB}},
      {"Mono10 to 8", kMono10, 2, Words({0x03FF, 0x0155}), 8, kMono8, {0xFF, 0x55}},
      {"Mono12 to 16", kMono12, 1, Words({0x0ABC}), 16, kMono16, Words({0xABC0})},
      {"Mono10 to 16", kMono10, 1, Words({0x0155}), 16, kMono16, Words({0x5540})},
      {"Mono8 to 16", kMono8, 2, {0x12, 0xFF}, 16, kMono16, Words({0x1200, 0xFF00})},
      {"Mono12Packed to 16", kMono12P, 2, {0x12, 0x34, 0x56}, 16, kMono16, Words({0x1240, 0x5630})},
      {"Mono12Packed to 8", kMono12P, 2, {0x12, 0x34, 0x56}, 8, kMono8, {0x12, 0x56}},
      {"Mono10Packed to 16", kMono10P, 2, {0x12, 0x31, 0x56}, 16, kMono16, Words({0x1240, 0x56C0})},
      {"Mono10Packed to 8", kMono10P, 2, {0x12, 0x31, 0x56}, 8, kMono8, {0x12, 0x56}},
      {"Mono16 to 12", kMono16, 2, Words({0xABCD, 0x1234}), 12, kMono12P, {0xAB, 0x3C, 0x12}},
      {"Mono16 to 10", kMono16, 2, Words({0xABCD, 0x12C4}), 10, kMono10P, {0xAB, 0x33, 0x12}},
      {"BayerGB8 to 16", 0x0108000A, 2, {0x01, 0x80}, 16, 0x01100030, Words({0x0100, 0x8000})},
      {"BayerBG16 to 8", 0x01100031, 1, Words({0xABCD}), 8, 0x0108000B, {0xAB}},
      {"BayerRG12Packed to 8", 0x010C002B, 2, {0x12, 0x34, 0x56}, 8, 0x01080009, {0x12, 0x56}},
      {"BayerGR10Packed to 16", 0x010C0026, 2, {0x12, 0x31, 0x56}, 16, 0x0110002E, Words({0x1240, 0x56C0})},
      {"BayerBG12Packed to 16", 0x010C002D, 2, {0x12, 0x34, 0x56}, 16, 0x01100031, Words({0x1240, 0x5630})},
      {"BGR8 to 16", kBGR8, 1, {1, 2, 3}, 16, kRGB16, Words({0x0300, 0x0200, 0x0100})},
      {"RGB8 to 16", kRGB8, 1, {1, 2, 3}, 16, kRGB16, Words({0x0100, 0x0200, 0x0300})},
      {"RGBa8 to 16, alpha dropped", kRGBa8, 1, {1, 2, 3, 9}, 16, kRGB16, Words({0x0100, 0x0200, 0x0300})},
      {"BGRa8 to 16", kBGRa8, 1, {1, 2, 3, 9}, 16, kRGB16, Words({0x0300, 0x0200, 0x0100})},
      {"RGB16 to 8", kRGB16, 1, Words({0x1234, 0x5678, 0x9ABC}), 8, kBGRa8, {0x9A, 0x56, 0x12, 0xFF}},
      // Plain copies: unknown depth, or no conversion for the type.
      {"depth 0", kMono16, 1, Words({0xABCD}), 0, kMono16, Words({0xABCD})},
      {"depth 9", kMono12P, 2, {0x12, 0x34, 0x56}, 9, kMono12P, {0x12, 0x34, 0x56}},
      {"RGB8 to 10", kRGB8, 1, {1, 2, 3}, 10, kRGB8, {1, 2, 3}},
      {"RGB8 to 12", kRGB8, 1, {1, 2, 3}, 12, kRGB8, {1, 2, 3}},
      {"Mono12 to 12", kMono12, 1, Words({0x0ABC}), 12, kMono12, Words({0x0ABC})},
      {"Mono8 to 8", kMono8, 1, {7}, 8, kMono8, {7}},
      {"BayerGR10 unpacked to 8", 0x0110000C, 1, Words({0x03FF}), 8, 0x0110000C, Words({0x03FF})},
  };
  for (const Case& c : cases) {
    CImageBitmap src, dst;
    test::FromRaw(src, c.type, c.w, 1, c.raw);
    // FromRaw copies only as many bytes as fit, so a table row whose raw bytes do not match its
    // type and width is stopped here.
    ASSERT_EQ(src.GetRawDataSize(), c.raw.size()) << c.what;
    ASSERT_TRUE(Convert(src, c.depth, dst, c.outType)) << c.what;
    EXPECT_EQ(test::TypeOf(dst), c.outType) << c.what;
    EXPECT_EQ(test::Raw(dst), c.out) << c.what;
  }
}

TEST(ChangeBitDepth, PacksOddWidthsAcrossLinesAndUnpacksThemBack) {
  // 3 x 2: line 1 begins in the middle of the second group.
  CImageBitmap src, packed, back, narrow;
  test::FromLines(src, kMono16, 3, 2, Words({0x1110, 0x2220, 0x3330, 0x4440, 0x5550, 0x6660}));
  ASSERT_TRUE(Convert(src, 12, packed, kMono12P));
  EXPECT_EQ(test::Raw(packed), (Bytes{0x11, 0x21, 0x22, 0x33, 0x43, 0x44, 0x55, 0x65, 0x66}));
  EXPECT_EQ(packed.GetRawData(1) - packed.GetRawData(0), 4);
  ASSERT_TRUE(Convert(packed, 16, back, kMono16));
  EXPECT_EQ(test::Raw(back), test::Raw(src));
  ASSERT_TRUE(Convert(packed, 8, narrow, kMono8));
  EXPECT_EQ(test::Raw(narrow), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

  // 10 bits: pixel (2, 0) keeps bits 1, 0 in byte 4, pixel (0, 1) bits 5, 4.
  test::FromLines(src, kMono16, 3, 2, Words({0x1140, 0x2280, 0x33C0, 0x4440, 0x5580, 0x66C0}));
  ASSERT_TRUE(Convert(src, 10, packed, kMono10P));
  // For the second pair, 0xC0 leaves 11 and 0x40 leaves 01, so the shared byte is 01 in bits 5, 4
  // and 11 in bits 1, 0: 0x13.
  EXPECT_EQ(test::Raw(packed), (Bytes{0x11, 0x21, 0x22, 0x33, 0x13, 0x44, 0x55, 0x32, 0x66}));
  ASSERT_TRUE(Convert(packed, 16, back, kMono16));
  EXPECT_EQ(test::Raw(back), test::Raw(src));
}

TEST(ChangeBitDepth, KeepsThePaddingAndLeavesItsBytesAlone) {
  // Mono16 round trips through both packed depths, odd width, padding x 3;
  // values with the dropped bits zero come back exactly.
  std::mt19937 rng(5);
  // The masks clear the bits that packing drops, four at 12 bits and six at 10; without them the
  // round trip could not be exact.
  for (const auto& [depth, type, mask] : {std::tuple{12, kMono12P, 0xFFF0u}, std::tuple{10, kMono10P, 0xFFC0u}}) {
    Bytes pixels;
    for (int i = 0; i < 5 * 4; ++i) {
      const uint32_t v = rng() & mask;
      pixels.push_back(uint8_t(v)), pixels.push_back(uint8_t(v >> 8));
    }
    CImageBitmap src, packed, back;
    test::FromLines(src, kMono16, 5, 4, pixels, 3, 2);
    ASSERT_TRUE(Convert(src, depth, packed, type));
    EXPECT_EQ(packed.GetPaddingX(), 3u);
    EXPECT_EQ(packed.GetPaddingY(), 2u);
    ASSERT_TRUE(Convert(packed, 16, back, kMono16));
    EXPECT_EQ(test::Lines(back), pixels) << depth;
    // The padding bytes the destination held before are untouched.
    EXPECT_EQ(back.GetRawData(1)[-3], 0xEE);
    EXPECT_EQ(back.GetRawData(0)[back.GetRawDataSize() - 1], 0xEE);
  }
  CImageBitmap rgb, wide;
  test::FromLines(rgb, kBGR8, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3);
  ASSERT_TRUE(Convert(rgb, 16, wide, kRGB16));
  EXPECT_EQ(wide.GetPaddingX(), 3u);
  EXPECT_EQ(test::Lines(wide), Words({0x0300, 0x0200, 0x0100, 0x0600, 0x0500, 0x0400, 0x0900, 0x0800, 0x0700,
                                      0x0C00, 0x0B00, 0x0A00}));
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(wide.GetRawData(1)[-int(i)], 0xEE);
}

TEST(ChangeBitDepth, RefusesForeignParamsAndMissingImages) {
  CChangeBitDepth algorithm;
  CDemosaicParams foreign;
  CImageBitmap src, dst, empty;
  test::FromLines(src, kMono16, 2, 2, Words({1, 2, 3, 4}));
  EXPECT_FALSE(algorithm.Run(&src, &dst, &foreign, nullptr));
  EXPECT_FALSE(algorithm.Run(nullptr, &dst, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(&src, nullptr, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(&empty, &dst, nullptr, nullptr));
  // None of the four refusals gave the destination a size.
  EXPECT_EQ(dst.GetRawDataSize(), 0u);
  // Without params: a plain copy.
  ASSERT_TRUE(algorithm.Run(&src, &dst, nullptr, nullptr));
  EXPECT_EQ(test::Raw(dst), test::Raw(src));
  // The BitDepth node writes the field.
  CChangeBitDepthParams params;
  // The node and BitDepth() reach the same value, so setting the depth by name equals the
  // assignment in Convert.
  ASSERT_TRUE(params.SetIntegerNodeValue("BitDepth", 8));
  EXPECT_EQ(params.BitDepth(), 8);
}

}  // namespace
}  // namespace tsx

// Flips and quarter turns of every pixel size, Bayer phases and padding.
#include <gtest/gtest.h>

#include "imgproc/CImageFlipRotate.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;

// Runs CImageFlipRotate on tiny images whose pixels can be told apart and compares the result with
// tables worked out by hand. Transform carries a flip name and an angle into one run, and the
// tests then look at size, padding, pixel order and pixel type. The flip comes first and the
// clockwise turn second, an order that matters for quarter turns. Further tests cover packed
// input, refused arguments and access to the parameters through their nodes.
constexpr uint32_t kMono8 = 0x01080001, kRGB8 = 0x02180014;

bool Transform(CImageBitmap& src, CImageBitmap& dst, const char* flip, int32_t rotate) {
  CImageFlipRotate algorithm(nullptr);
  CImageFlipRotateParams params;
  params.FlipType() = flip;
  params.RotateValue() = rotate;
  return algorithm.Run(&src, &dst, &params, nullptr);
}

// A 2 x 3 Mono8 image, rows (a, b), (c, d), (e, f).
constexpr uint8_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;

// Worked example for Horizontal with 90: the flip gives rows (b, a), (d, c), (f, e), and the
// clockwise turn reads each column from the bottom up, giving (f, d, b), (e, c, a). Turning first
// would give (a, c, e), (b, d, f) instead. Flip names are case-sensitive, and an unknown name or
// an angle such as 45 still succeeds, as a copy.
TEST(ImageFlipRotate, MovesEveryPixelByTheTransformTable) {
  const struct {
    const char* flip;
    int32_t rotate;
    uint32_t w, h;
    Bytes out;
  } cases[] = {
      {"NoFlip", 180, 2, 3, {f, e, d, c, b, a}},
      {"Horizontal", 0, 2, 3, {b, a, d, c, f, e}},
      {"Vertical", 180, 2, 3, {b, a, d, c, f, e}},
      {"Vertical", 0, 2, 3, {e, f, c, d, a, b}},
      {"Horizontal", 180, 2, 3, {e, f, c, d, a, b}},
      {"NoFlip", 90, 3, 2, {e, c, a, f, d, b}},
      {"NoFlip", 270, 3, 2, {b, d, f, a, c, e}},
      {"Horizontal", 90, 3, 2, {f, d, b, e, c, a}},
      {"Vertical", 270, 3, 2, {f, d, b, e, c, a}},
      {"Horizontal", 270, 3, 2, {a, c, e, b, d, f}},
      {"Vertical", 90, 3, 2, {a, c, e, b, d, f}},
      // No transform: a copy.
      {"NoFlip", 0, 2, 3, {a, b, c, d, e, f}},
      {"NoFlip", 360, 2, 3, {a, b, c, d, e, f}},
      {"NoFlip", 45, 2, 3, {a, b, c, d, e, f}},
      {"horizontal", 0, 2, 3, {a, b, c, d, e, f}},
      {"", 0, 2, 3, {a, b, c, d, e, f}},
  };
  for (const auto& k : cases) {
    // Padding x 3 and y 2 on the source: quarter turns exchange them.
    CImageBitmap src, dst;
    test::FromLines(src, kMono8, 2, 3, {a, b, c, d, e, f}, 3, 2);
    ASSERT_TRUE(Transform(src, dst, k.flip, k.rotate)) << k.flip << " " << k.rotate;
    EXPECT_EQ(dst.GetWidth(), k.w) << k.flip << " " << k.rotate;
    EXPECT_EQ(dst.GetHeight(), k.h);
    // The source is 2 wide, so a width of 3 marks the cases where the sides were exchanged.
    const bool quarter = k.w == 3;
    EXPECT_EQ(dst.GetPaddingX(), quarter ? 2u : 3u);
    EXPECT_EQ(dst.GetPaddingY(), quarter ? 3u : 2u);
    EXPECT_EQ(test::Lines(dst), k.out) << k.flip << " " << k.rotate;
  }
}

TEST(ImageFlipRotate, MovesWholePixelsOfEverySize) {
  // Pixel i of a 3 x 2 image holds bytes i * 16 + byte; each size moves whole
  // units in their order.
  for (uint32_t type : {0x01100007u, kRGB8, 0x02200017u, 0x02300033u}) {
    const uint32_t n = BitsPerPixel(type) / 8;
    Bytes pixels;
    for (uint32_t i = 0; i < 6; ++i)
      for (uint32_t k = 0; k < n; ++k) pixels.push_back(uint8_t(i * 16 + k));
    CImageBitmap src, dst;
    test::FromLines(src, type, 3, 2, pixels, 1);
    ASSERT_TRUE(Transform(src, dst, "NoFlip", 180));
    EXPECT_EQ(test::TypeOf(dst), type);
    Bytes expect;
    // Half a turn reverses the pixels, but k still counts upwards because the bytes inside a pixel
    // must not be reversed.
    for (uint32_t i = 6; i-- > 0;)
      for (uint32_t k = 0; k < n; ++k) expect.push_back(uint8_t(i * 16 + k));
    EXPECT_EQ(test::Lines(dst), expect) << std::hex << type;
    ASSERT_TRUE(Transform(src, dst, "NoFlip", 90));
    expect.clear();
    // Rows (0, 1, 2), (3, 4, 5) turned clockwise become (3, 0), (4, 1), (5, 2). The destination
    // still holds the 3 x 2 result from above and has to take the new shape.
    for (uint32_t i : {3, 0, 4, 1, 5, 2})
      for (uint32_t k = 0; k < n; ++k) expect.push_back(uint8_t(i * 16 + k));
    EXPECT_EQ(test::Lines(dst), expect) << std::hex << type;
  }
}

TEST(ImageFlipRotate, NamesThePhaseTheTransformedMosaicShows) {
  // GR, RG, GB, BG in the 8- and 16-bit families.
  const struct {
    const char* flip;
    int32_t rotate;
    // Entry p is the phase expected from source phase p, counted in the order given above. For
    // half a turn, G R / B G becomes G B / R G, so entry 0 is 2.
    uint32_t phase[4];
  } cases[] = {
      {"NoFlip", 180, {2, 3, 0, 1}},     {"Horizontal", 0, {1, 0, 3, 2}},   {"Vertical", 180, {1, 0, 3, 2}},
      {"Vertical", 0, {3, 2, 1, 0}},     {"Horizontal", 180, {3, 2, 1, 0}}, {"NoFlip", 90, {3, 0, 1, 2}},
      {"NoFlip", 270, {1, 2, 3, 0}},     {"Horizontal", 90, {0, 3, 2, 1}},  {"Vertical", 270, {0, 3, 2, 1}},
      {"Horizontal", 270, {2, 1, 0, 3}}, {"Vertical", 90, {2, 1, 0, 3}},
  };
  for (const auto& k : cases)
    for (uint32_t first : {0x01080008u, 0x0110002Eu})
      for (uint32_t p = 0; p < 4; ++p) {
        CImageBitmap src, dst;
        // Both sides are even, so reversing a row or column starts it on the other colour; with an
        // odd side the phase would stay. Sample values don't matter here, as the type alone is
        // compared.
        test::FromLines(src, first + p, 4, 2, Bytes(16, 1));
        ASSERT_TRUE(Transform(src, dst, k.flip, k.rotate));
        EXPECT_EQ(test::TypeOf(dst), first + k.phase[p]) << k.flip << " " << k.rotate << " " << p;
      }
  // The phase a real mosaic shows: BayerGR8 (G R / B G) turned by 90 starts
  // with B G, flipped horizontally with R G.
  CImageBitmap src, dst;
  // The lower-case g marks the green of the blue row, so that the two greens can be told apart
  // after the move.
  test::FromLines(src, 0x01080008, 2, 2, {'G', 'R', 'B', 'g'});
  ASSERT_TRUE(Transform(src, dst, "NoFlip", 90));
  EXPECT_EQ(test::TypeOf(dst), 0x0108000Bu);
  EXPECT_EQ(test::Lines(dst), (Bytes{'B', 'G', 'g', 'R'}));
  ASSERT_TRUE(Transform(src, dst, "Horizontal", 0));
  EXPECT_EQ(test::TypeOf(dst), 0x01080009u);
  EXPECT_EQ(test::Lines(dst), (Bytes{'R', 'G', 'g', 'B'}));
}

TEST(ImageFlipRotate, CopiesPackedImagesAndRefusesMissingArguments) {
  CImageBitmap packed, dst;
  test::FromRaw(packed, 0x010C0006, 2, 2, {1, 2, 3, 4, 5, 6});
  // Packed pixels share bytes and cannot be moved as whole bytes. The run succeeds, yet type and
  // raw data stay as they were despite the requested flip and turn.
  ASSERT_TRUE(Transform(packed, dst, "Horizontal", 90));
  EXPECT_EQ(test::TypeOf(dst), 0x010C0006u);
  EXPECT_EQ(test::Raw(dst), test::Raw(packed));

  CImageFlipRotate algorithm(nullptr);
  CImageFlipRotateParams params;
  // A real turn is requested, so the refusals below are not confused with the case where nothing
  // is to be done.
  params.RotateValue() = 90;
  CImageBitmap src, untouched;
  test::FromLines(src, kMono8, 2, 2, {1, 2, 3, 4});
  EXPECT_FALSE(algorithm.Run(&src, &untouched, nullptr, nullptr));
  EXPECT_FALSE(algorithm.Run(nullptr, &untouched, &params, nullptr));
  EXPECT_FALSE(algorithm.Run(&src, nullptr, &params, nullptr));
  // Source and destination must be different images; working in place is refused.
  EXPECT_FALSE(algorithm.Run(&src, &src, &params, nullptr));
  // The refused calls that were given this destination must not have allocated it.
  EXPECT_EQ(untouched.GetRawDataSize(), 0u);
}

TEST(ImageFlipRotate, ParametersThroughTheirNodes) {
  CImageFlipRotateParams params;
  std::string text;
  ASSERT_TRUE(params.GetStringNodeValue("FlipType", text));
  EXPECT_EQ(text, "NoFlip");
  ASSERT_TRUE(params.SetStringNodeValue("FlipType", "Vertical"));
  ASSERT_TRUE(params.SetIntegerNodeValue("RotateValue", 270));
  // Depends on both values, so it shows that the two node writes reached the parameters.
  EXPECT_EQ(params.TransformCode(), 0x110100u);
  // 32 characters leave no room for the zero: the first 31 are kept.
  const std::string long32(32, 'x');
  // The return value is left unchecked; what counts is the text kept. An overlong flip name is
  // cut, not refused.
  params.SetStringNodeValue("FlipType", long32.c_str());
  ASSERT_TRUE(params.GetStringNodeValue("FlipType", text));
  EXPECT_EQ(text, long32.substr(0, 31));
}

}  // namespace
}  // namespace tsx

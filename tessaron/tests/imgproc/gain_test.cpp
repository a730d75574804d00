// Per-colour gains on mono, Bayer and packed images, both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "imgproc/BayerImages.h"
#include "imgproc/CSimpleAdjustRGBGain.h"
#include "imgproc/SetPort.h"

namespace tsx {
namespace {

// Factors for red, green and blue in the order of the parameter slots, so {2, 1, 0.5} doubles red
// and halves blue. Apply copies them to value[0] to value[2].
struct Gains {
  double r, g, b;
};

// Runs the gain on a copy of the source with SSE on or off.
void Apply(const CImageBitmap& source, CImageBitmap& out, Gains gains, bool sse) {
  CSimpleAdjustRGBGain gain;
  gain.SetUsingSSE(sse);
  CSimpleAdjustRGBGainParams p;
  // Writing through the nodes proves that the three names exist and take a value. The numbers Run
  // works with are the ones stored directly afterwards. A failed ASSERT leaves only this helper,
  // so the calling test goes on and reports its own mismatch.
  ASSERT_TRUE(p.SetFloatNodeValue("RedGain", gains.r));
  ASSERT_TRUE(p.SetFloatNodeValue("GreenGain", gains.g));
  ASSERT_TRUE(p.SetFloatNodeValue("BlueGain", gains.b));
  p.value[0] = gains.r, p.value[1] = gains.g, p.value[2] = gains.b;  // exact doubles
  // Run takes a non-const source pointer, hence the cast. Source and output may be the same
  // object, as the in-place test passes them.
  ASSERT_TRUE(gain.Run(const_cast<CImageBitmap*>(&source), &out, &p, nullptr));
}

// Lays the bytes into an image without padding, so the vector must hold exactly width times height
// times pixel size. The size check comes before the copy and stops a short vector from being read
// past its end.
void Bytes(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(b.Resize(type, w, h, 0, 0));
  ASSERT_EQ(b.GetRawDataSize(), bytes.size());
  std::memcpy(b.GetRawData(0), bytes.data(), bytes.size());
}

std::vector<uint8_t> BytesOf(const CImageBitmap& b) {
  return std::vector<uint8_t>(b.GetRawData(0), b.GetRawData(0) + b.GetRawDataSize());
}

// g = trunc(gain * 64), out = min(in * g / 64, max); the SSE path first
// holds each gain to 3.9 (g 249) and keeps the fourth byte of RGBa8 and
// BGRa8, the plain path writes 255 there.
TEST(AdjustRGBGain, WorkedCasesOnBothPaths) {
  // Each case carries two expected outputs because the paths differ in the fourth byte and above
  // gain 3.9. For red 4.5 on sample 50 the plain path gives 50 * 288 / 64 = 225, while SSE gives
  // 50 * 249 / 64 = 194.5, cut to 194. Sixteen-bit samples are listed low byte first, so {0xE8,
  // 0x03} is 1000.
  struct Case {
    const char* what;
    uint32_t type, w, h;
    std::vector<uint8_t> in;
    Gains gains;
    std::vector<uint8_t> plain, sse;
  } cases[] = {
      {"red 2 on BGR8", layout::kBGR8, 1, 1, {10, 20, 200}, {2, 1, 1}, {10, 20, 255}, {10, 20, 255}},
      {"red 1.01 is 64/64: processed", layout::kRGBa8, 1, 1, {9, 8, 7, 17}, {1.01, 1, 1}, {9, 8, 7, 255},
       {9, 8, 7, 17}},
      {"fourth bytes in the vector loop and its tail", layout::kRGBa8, 3, 1, {10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3},
       {2, 1, 0.5}, {20, 10, 5, 255, 40, 20, 10, 255, 60, 30, 15, 255}, {20, 10, 5, 1, 40, 20, 10, 2, 60, 30, 15, 3}},
      {"red 0.999 is 63/64", layout::kRGB8, 1, 1, {128, 128, 128}, {0.999, 1, 1}, {126, 128, 128}, {126, 128, 128}},
      {"red 4.5: g 288, on SSE 249", layout::kMono8, 1, 1, {50}, {4.5, 1, 1}, {225}, {194}},
      {"red 4.0, white balance's largest: g 256, on SSE 249", layout::kMono8, 1, 1, {50}, {4.0, 1, 1}, {200}, {194}},
      {"a gain beyond every sample's range", layout::kMono8, 2, 1, {50, 0}, {1e12, 1, 1}, {255, 0}, {194, 0}},
      {"16-bit product beyond 32 bits", layout::kMono16, 1, 1, {0xE8, 0x03}, {100000, 1, 1}, {0xFF, 0xFF},
       {0x32, 0x0F}},  // 1000: 65535 clamped; 1000 * 249 / 64 = 3890
      {"negative gain gives 0", layout::kBGRa8, 1, 1, {50, 60, 70, 0}, {-2, 1, 1}, {50, 60, 0, 255}, {50, 60, 0, 0}},
      {"mono doubles with the red gain only", layout::kMono8, 3, 1, {10, 100, 200}, {2, 0.5, 3}, {20, 200, 255},
       {20, 200, 255}},
      {"blue 0.5 on BayerRG8: odd row, odd column", bayer::kRG8, 2, 2, {201, 201, 201, 201}, {1, 1, 0.5},
       {201, 201, 201, 100}, {201, 201, 201, 100}},
      {"BayerGR8 rows", bayer::kGR8, 2, 2, {10, 10, 10, 10}, {2, 1, 3}, {10, 20, 30, 10}, {10, 20, 30, 10}},
  };
  for (const Case& c : cases)
    for (bool sse : {false, true}) {
      // Both bitmaps are new for each path, so the size or bytes of one run cannot hide an error
      // in the next.
      CImageBitmap src, dst;
      Bytes(src, c.type, c.w, c.h, c.in);
      Apply(src, dst, c.gains, sse);
      EXPECT_EQ(BytesOf(dst), sse ? c.sse : c.plain) << c.what << (sse ? " sse" : " plain");
    }
}

// Wide rows with padding and an odd length exercise the vector loop and its
// tail; each path follows the fixed-point rule sample for sample (so for
// gains up to 3.9 the two give the same colour samples).
TEST(AdjustRGBGain, BothPathsFollowTheRuleOnEveryFormat) {
  const uint32_t types[] = {layout::kMono8, bayer::kGR8, bayer::kRG8, bayer::kGB8, bayer::kBG8, layout::kMono16,
                            bayer::kBG16, layout::kRGB8, layout::kBGR8, layout::kRGBa8, layout::kBGRa8, layout::kRGB16};
  // 3.9 is the SSE limit itself and gives 249 on both paths, while 5.0 lies beyond it and makes
  // them differ. 0.0 and -1 must give 0, and 0.999 and 1.01 truncate to 63 and 64.
  const Gains gains[] = {{3.9, 0.3, 1.7}, {5.0, 0.0, 2.5}, {0.999, 1.01, -1}};
  for (uint32_t type : types)
    for (const Gains& g : gains) {
      CImageBitmap src;
      src.Resize(type, 21, 5, 3, 0);
      // Seeding with the type gives the same samples for every gain set and every run, so a
      // failure can be repeated.
      std::mt19937 rng(type);
      for (uint32_t i = 0; i < src.GetRawDataSize(); ++i) src.GetRawData(0)[i] = uint8_t(rng());
      CImageBitmap out[2];
      Apply(src, out[0], g, false);
      Apply(src, out[1], g, true);
      SCOPED_TRACE(testing::Message() << std::hex << type << std::dec << " gains " << g.r << " " << g.g << " " << g.b);
      // Bits 16 to 23 of a pixel type hold the bits per pixel, so 0x01080001 gives 8. RGB16 has
      // three 16-bit samples in a pixel and would miss the test for 16, so it is named separately.
      const uint32_t bits = (type >> 16) & 0xFF;
      const bool wide = bits == 16 || type == layout::kRGB16;
      const uint32_t perPixel = wide ? bits / 16 : bits / 8;
      layout::Packed packed;
      const bool isPacked = layout::PackedOf(type, packed);
      for (int sse = 0; sse < 2; ++sse) {
        SCOPED_TRACE(sse ? "sse" : "plain");
        ASSERT_EQ(out[sse].GetPaddingX(), 3u);
        for (uint32_t y = 0; y < 5; ++y)
          for (uint32_t x = 0; x < 21; ++x)
            for (uint32_t c = 0; c < perPixel; ++c) {
              const uint32_t i = x * perPixel + c;
              const uint32_t in = wide ? layout::Load16(src.GetRawData(y), i) : src.GetRawData(y)[i];
              const uint32_t got = wide ? layout::Load16(out[sse].GetRawData(y), i) : out[sse].GetRawData(y)[i];
              // The fourth component takes no gain, so it is checked here and skipped before a
              // colour is looked up for it.
              if (isPacked && c == 3) {
                ASSERT_EQ(got, sse ? in : 255u) << "x " << x << " y " << y;
                continue;
              }
              // The gain is chosen by component for packed types and by mosaic position for Bayer
              // types. Mono has no colour and uses red.
              const int colour = isPacked ? packed.colour[c]
                                 : layout::IsBayer(type) ? layout::BayerColour(type, x, y)
                                                         : 0;
              const double gain = colour == 0 ? g.r : colour == 1 ? g.g : g.b;
              // The test for a positive gain comes first because converting a negative double to
              // an unsigned integer is undefined. Gain 1.7 becomes 108, so an 8-bit sample of 200
              // gives 337 and is held to 255.
              const uint32_t fixed = gain > 0 ? uint32_t((sse ? std::min(gain, 3.9) : gain) * 64) : 0;
              const uint32_t want = std::min(in * fixed / 64, wide ? 65535u : 255u);
              ASSERT_EQ(got, want) << "x " << x << " y " << y << " c " << c;
            }
      }
    }
}

TEST(AdjustRGBGain, UnitGainsAndOtherTypesCopyAndBadArgumentsFail) {
  CImageBitmap src;
  src.Resize(0x0210001F, 4, 2, 2, 1);  // YUV422: not scaled
  for (uint32_t i = 0; i < src.GetRawDataSize(); ++i) src.GetRawData(0)[i] = uint8_t(i * 13);
  // Unit gains and gains of 2 must both leave this type byte for byte as it was, with its padding.
  for (Gains g : {Gains{1, 1, 1}, Gains{2, 2, 2}}) {
    CImageBitmap dst;
    Apply(src, dst, g, true);
    EXPECT_TRUE(test::SameBytes(src, dst));
    EXPECT_EQ(dst.GetPaddingY(), 1u);
  }
  CSimpleAdjustRGBGain gain;
  CSimpleAdjustRGBGainParams p;
  CDemosaicParams foreign;
  CImageBitmap dst;
  EXPECT_FALSE(gain.Run(&src, &dst, nullptr, nullptr));
  EXPECT_FALSE(gain.Run(&src, &dst, &foreign, nullptr));
  EXPECT_FALSE(gain.Run(nullptr, &dst, &p, nullptr));
  EXPECT_FALSE(gain.Run(&src, nullptr, &p, nullptr));
  // Refused calls leave the output unallocated, so the arguments have to be checked before the
  // output is sized.
  EXPECT_EQ(dst.GetRawDataSize(), 0u);
  double v = 0;
  ASSERT_TRUE(p.GetFloatNodeValue("GreenGain", v));
  EXPECT_EQ(v, 1.0);
}

TEST(AdjustRGBGain, InPlaceOnOneBitmap) {
  CImageBitmap b;
  Bytes(b, layout::kRGB8, 1, 1, {100, 100, 100});
  // Source and output are one bitmap, so its samples must survive until they have been read.
  Apply(b, b, {2, 1, 0.5}, true);
  EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{200, 100, 50}));
}

}  // namespace
}  // namespace tsx

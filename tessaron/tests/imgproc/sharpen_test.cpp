// Laplacian sharpening: worked values, frames, and the vector kernels
// against the plain ones.
#include <gtest/gtest.h>

#include <random>

#include "imgproc/CImageProcAPI.h"
#include "imgproc/CSimpleSharpen.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;

constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRGB8 = 0x02180014, kBGR8 = 0x02180015,
                   kRGBa8 = 0x02200016, kBGRa8 = 0x02200017, kRGB16 = 0x02300033;

bool Sharpen(CImageBitmap& src, CImageBitmap& dst, double factor, int32_t border, bool sse) {
  CSimpleSharpen algorithm(nullptr);
  algorithm.SetUsingSSE(sse);
  CSimpleSharpenParams params;
  params.SharpenFactor() = factor;
  params.BorderType() = border;
  return algorithm.Run(&src, &dst, &params, nullptr);
}

TEST(Sharpen, WorkedCentresWithAndWithoutSSE) {
  // 3 x 3 Mono8 images: the centre's output; the frame is copied.
  const struct {
    const char* what;
    Bytes image;
    double factor;
    uint8_t centre;
  } cases[] = {
      {"flat", Bytes(9, 90), 0.2, 90},
      {"peak clamped high", {0, 0, 0, 0, 100, 0, 0, 0, 0}, 1.0, 255},
      {"pit clamped low", {0, 200, 0, 200, 10, 200, 0, 200, 0}, 0.2, 0},
      {"-102 / 256 truncates toward zero", {0, 101, 0, 101, 100, 100, 0, 100, 0}, 0.2, 100},
      {"-153 / 256 truncates toward zero", {0, 101, 0, 101, 100, 101, 0, 100, 0}, 0.2, 100},
      {"40 x 51 / 256", {0, 90, 0, 90, 100, 90, 0, 90, 0}, 0.2, 107},
      {"-40 x 51 / 256", {0, 110, 0, 110, 100, 110, 0, 110, 0}, 0.2, 93},
  };
  for (const auto& c : cases)
    for (bool sse : {false, true}) {
      CImageBitmap src, dst;
      test::FromLines(src, kMono8, 3, 3, c.image);
      ASSERT_TRUE(Sharpen(src, dst, c.factor, 4, sse));
      Bytes expect = c.image;
      expect[4] = c.centre;
      EXPECT_EQ(test::Raw(dst), expect) << c.what << (sse ? " sse" : " plain");
    }
}

// Random images wide enough for several vector steps and a plain tail, with
// padding: vector and plain kernels agree on every byte, padding included.
TEST(Sharpen, VectorKernelsGiveThePlainResults) {
  std::mt19937 rng(11);
  for (uint32_t type : {kMono8, kMono16, kRGBa8, kBGRa8, kRGB8, kRGB16})
    for (double factor : {0.2, 1.0, 0.0, 0.63})
      for (int32_t border : {0, 1, 2, 4}) {
        CImageBitmap src, plain, vector;
        const uint32_t w = 27, h = 5;
        src.Resize(type, w, h, 3, 1);
        for (uint32_t i = 0; i < src.GetRawDataSize(); ++i) {
          // Extremes more often than not, so the clamps are reached.
          const uint32_t r = rng();
          src.GetRawData(0)[i] = r % 3 == 0 ? 0 : r % 3 == 1 ? 255 : uint8_t(r >> 8);
        }
        ASSERT_TRUE(Sharpen(src, plain, factor, border, false));
        ASSERT_TRUE(Sharpen(src, vector, factor, border, true));
        EXPECT_EQ(test::Raw(vector), test::Raw(plain)) << std::hex << type << " " << factor << " " << border;
      }
}

TEST(Sharpen, Mono16ChannelsAndAlpha) {
  // Mono16 centre 60000 among 1000s: clamped to 65535; among 65000s: 0.
  for (bool sse : {false, true}) {
    CImageBitmap src, dst;
    test::FromLines(src, kMono16, 3, 3, test::Words({0, 1000, 0, 1000, 60000, 1000, 0, 1000, 0}));
    ASSERT_TRUE(Sharpen(src, dst, 0.2, 4, sse));
    EXPECT_EQ(test::Raw(dst), test::Words({0, 1000, 0, 1000, 65535, 1000, 0, 1000, 0}));
    test::FromLines(src, kMono16, 3, 3, test::Words({0, 65000, 0, 65000, 100, 65000, 0, 65000, 0}));
    ASSERT_TRUE(Sharpen(src, dst, 0.2, 4, sse));
    EXPECT_EQ(test::Raw(dst)[8], 0);
    EXPECT_EQ(test::Raw(dst)[9], 0);
  }
  // Each colour channel on its own; alpha of the computed pixel 255.
  Bytes bgra(36, 0);
  for (int i = 0; i < 9; ++i) bgra[4 * i + 3] = 7;
  const uint8_t centre[4] = {100, 10, 0, 7};
  std::memcpy(&bgra[16], centre, 4);
  for (bool sse : {false, true}) {
    CImageBitmap src, dst;
    test::FromLines(src, kBGRa8, 3, 3, bgra);
    ASSERT_TRUE(Sharpen(src, dst, 0.5, 4, sse));
    const Bytes got = test::Raw(dst);
    EXPECT_EQ(got[16], 255);  // 100 + 400 x 128 / 256
    EXPECT_EQ(got[17], 30);   // 10 + 40 x 128 / 256
    EXPECT_EQ(got[18], 0);
    EXPECT_EQ(got[19], 255);
    EXPECT_EQ(got[3], 7);  // the copied frame keeps its alpha
  }
}

TEST(Sharpen, FramesByBorderType) {
  // BorderType 1: zero (alpha 255), nothing outside the image; 2: cut;
  // others: the source's frame.
  for (uint32_t type : {kMono8, kRGB8, kBGR8, kBGRa8, kRGBa8, kRGB16, kMono16}) {
    const uint32_t n = BitsPerPixel(type) / 8;
    const bool alpha = type == kBGRa8 || type == kRGBa8, mono = type == kMono8 || type == kMono16;
    // A flat image (opaque where there is alpha) that sharpening leaves as it is.
    Bytes flat(4 * 3 * n, 50);
    if (alpha)
      for (size_t i = 3; i < flat.size(); i += 4) flat[i] = 255;
    CImageBitmap src, dst;
    test::FromLines(src, type, 4, 3, flat, 2);
    dst.Resize(type, 4, 3, 2, 0);
    std::memset(dst.GetRawData(0), 0xEE, dst.GetRawDataSize());
    ASSERT_TRUE(Sharpen(src, dst, 0.2, 1, true));
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        if (y == 1 && (x == 1 || x == 2)) continue;
        for (uint32_t k = 0; k < n; ++k)
          EXPECT_EQ(dst.GetRawData(y)[n * x + k], alpha && k == 3 ? 255 : 0) << std::hex << type << " " << x << y;
      }
    // Mono types zero the whole first and last line, padding included; the
    // others leave the padding alone.
    EXPECT_EQ(dst.GetRawData(1)[-1], mono ? 0 : 0xEE) << std::hex << type;
    EXPECT_EQ(dst.GetRawData(1)[4 * n], 0xEE) << std::hex << type;

    ASSERT_TRUE(Sharpen(src, dst, 0.2, 2, true));
    EXPECT_EQ(dst.GetWidth(), 2u);
    EXPECT_EQ(dst.GetHeight(), 1u);
    EXPECT_EQ(test::Lines(dst), Bytes(flat.begin(), flat.begin() + 2 * n));
    for (int32_t border : {0, 3, 4, 7}) {
      CImageBitmap copy;
      ASSERT_TRUE(Sharpen(src, copy, 0.2, border, true));
      EXPECT_EQ(test::Lines(copy), test::Lines(src)) << std::hex << type << " " << border;
    }
  }
}

TEST(Sharpen, CopiesSmallAndOtherImagesAndNeedsParams) {
  CImageProcAPI api;
  IAlgorithm* sharpen = api.GetAlgorithmByName("sharpen");
  ASSERT_TRUE(sharpen);
  IParams* params = nullptr;
  ASSERT_TRUE(sharpen->CreateParams(&params));
  CImageBitmap narrow, packed, dst;
  test::FromLines(narrow, kMono8, 2, 100, Bytes(200, 3));
  EXPECT_TRUE(api.ExecuteAlgorithm(sharpen, &narrow, &dst, params, nullptr));
  EXPECT_EQ(test::Raw(dst), test::Raw(narrow));
  test::FromRaw(packed, 0x010C0006, 4, 4, Bytes(24, 5));
  EXPECT_TRUE(api.ExecuteAlgorithm(sharpen, &packed, &dst, params, nullptr));
  EXPECT_EQ(test::Raw(dst), test::Raw(packed));
  EXPECT_EQ(test::TypeOf(dst), 0x010C0006u);
  EXPECT_FALSE(sharpen->Run(&narrow, &dst, nullptr, nullptr));
  CImageBitmap empty;
  EXPECT_FALSE(sharpen->Run(&empty, &dst, params, nullptr));
  EXPECT_FALSE(sharpen->Run(nullptr, &dst, params, nullptr));
  // Defaults through the nodes.
  double factor = 0;
  int64_t border = 0;
  ASSERT_TRUE(params->GetFloatNodeValue("SharpenFactor", factor));
  ASSERT_TRUE(params->GetIntegerNodeValue("BorderType", border));
  EXPECT_NEAR(factor, 0.2, 1e-6);
  EXPECT_EQ(border, 4);
  EXPECT_TRUE(sharpen->DestroyParams(params));
}

}  // namespace
}  // namespace tsx

#pragma once
// Bayer mosaics and pixel access for the image-processing tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "image/CImageBitmap.h"
#include "imgproc/CDemosaicParams.h"

namespace tsx::test {

inline const uint32_t kBayer8[4] = {bayer::kGR8, bayer::kRG8, bayer::kGB8, bayer::kBG8};
inline const uint32_t kBayer16[4] = {bayer::kGR16, bayer::kRG16, bayer::kGB16, bayer::kBG16};
inline const char* const kPhaseName[4] = {"GR", "RG", "GB", "BG"};

inline bool Wide(uint32_t type) { return bayer::Is16(type); }

// A w x h Bayer image whose sample at (x, y) is f(x, y); the bitmap holds
// exactly its bytes (padding as given).
inline void Fill(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h,
                 const std::function<uint32_t(uint32_t, uint32_t)>& f, uint32_t paddingX = 0) {
  b.Resize(type, w, h, paddingX, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (Wide(type)) {
        const uint16_t v = uint16_t(f(x, y));
        std::memcpy(b.GetRawData(y) + 2 * x, &v, 2);
      } else {
        b.GetRawData(y)[x] = uint8_t(f(x, y));
      }
    }
}

// The mosaic of one colour: every site holds that colour's value.
inline void FlatColour(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, uint32_t r, uint32_t g, uint32_t bl) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  Fill(b, type, w, h, [&](uint32_t x, uint32_t y) {
    switch (phase.At(x, y)) {
      case bayer::kR: return r;
      case bayer::kB: return bl;
      default: return g;
    }
  });
}

inline void Random(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, uint32_t seed, uint32_t paddingX = 0) {
  std::mt19937 rng(seed);
  const uint32_t mask = Wide(type) ? 0xFFFF : 0xFF;
  Fill(b, type, w, h, [&](uint32_t, uint32_t) { return rng() & mask; }, paddingX);
}

struct Rgb {
  uint32_t r, g, b, a;  // a: 255 for BGRa8 alpha, 0 where there is none
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Pixel (x, y) of a BGRa8, RGB8 or RGB16 image.
inline Rgb At(const IImageBitmap& b, uint32_t x, uint32_t y) {
  uint32_t t = 0;
  b.GetPixelType(t);
  const uint8_t* p = b.GetRawData(y);
  if (t == bayer::kBGRa8) return {p[4 * x + 2], p[4 * x + 1], p[4 * x], p[4 * x + 3]};
  if (t == bayer::kRGB8) return {p[3 * x], p[3 * x + 1], p[3 * x + 2], 0};
  uint16_t w[3];
  std::memcpy(w, p + 6 * x, 6);
  return {w[0], w[1], w[2], 0};
}

inline bool SameBytes(const IImageBitmap& a, const IImageBitmap& b) {
  uint32_t ta = 0, tb = 0;
  a.GetPixelType(ta);
  b.GetPixelType(tb);
  return ta == tb && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         a.GetRawDataSize() == b.GetRawDataSize() &&
         std::memcmp(a.GetRawData(0), b.GetRawData(0), a.GetRawDataSize()) == 0;
}

}  // namespace tsx::test

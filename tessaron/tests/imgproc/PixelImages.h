#pragma once
// Small images built from and read back as bytes, for the pixel tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "image/CImageBitmap.h"
#include "tessaron/image/PixelType.h"

namespace tsx::test {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes of 16-bit words.
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8));
  return b;
}

// Bytes of the pixels of every line (whole bytes per pixel), padding left out.
inline uint32_t PixelBytes(const IImageBitmap& b) {
  uint32_t t = 0;
  b.GetPixelType(t);
  return BitsPerPixel(t) / 8 * b.GetWidth();
}

// A w x h image whose lines hold `pixels` in turn; every padding byte is
// `pad`.
inline void FromLines(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, const Bytes& pixels,
                      uint32_t px = 0, uint32_t py = 0, uint8_t pad = 0xEE) {
  b.Resize(type, w, h, px, py);
  std::memset(b.GetRawData(0), pad, b.GetRawDataSize());
  const uint32_t n = PixelBytes(b);
  for (uint32_t y = 0; y < h && n * (y + 1) <= pixels.size(); ++y) std::memcpy(b.GetRawData(y), &pixels[n * y], n);
}

inline Bytes Lines(const IImageBitmap& b) {
  Bytes out;
  const uint32_t n = PixelBytes(b);
  for (uint32_t y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.GetRawData(y), b.GetRawData(y) + n);
  return out;
}

// The whole buffer, padding included.
inline void FromRaw(CImageBitmap& b, uint32_t type, uint32_t w, uint32_t h, const Bytes& raw, uint32_t px = 0) {
  b.Resize(type, w, h, px, 0);
  std::memcpy(b.GetRawData(0), raw.data(), std::min<size_t>(raw.size(), b.GetRawDataSize()));
}

inline Bytes Raw(const IImageBitmap& b) {
  return Bytes(b.GetRawData(0), b.GetRawData(0) + b.GetRawDataSize());
}

inline uint32_t TypeOf(const IImageBitmap& b) {
  uint32_t t = 0;
  b.GetPixelType(t);
  return t;
}

}  // namespace tsx::test

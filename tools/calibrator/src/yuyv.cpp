#include "yuyv.h"

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void Pixel(int y, int d, int e, uint8_t* out) {
  const int c = 298 * (y - 16) + 128;
  out[0] = Clamp((c + 409 * e) >> 8);
  out[1] = Clamp((c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp((c + 516 * d) >> 8);
  out[3] = 255;
}

inline void PixelPair(const uint8_t* in, uint8_t* out) {
  const int d = in[1] - 128, e = in[3] - 128;
  Pixel(in[0], d, e, out);
  Pixel(in[2], d, e, out + 4);
}

}  // namespace

void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination) {
  const long pixels = static_cast<long>(width) * height;
  long i = 0;
  // 16 pixels a step, then the pairs that remain.
  for (; i + 16 <= pixels; i += 16)
    for (int k = 0; k < 16; k += 2) PixelPair(source + 2 * (i + k), destination + 4 * (i + k));
  for (; i + 2 <= pixels; i += 2) PixelPair(source + 2 * i, destination + 4 * i);
}

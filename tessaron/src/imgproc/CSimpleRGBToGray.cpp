/*
 * Converts packed colour rows to luma in integer arithmetic: the 8-bit layouts give Mono8, kRGB16
 * gives Mono16. Run checks its arguments, resizes the destination, then fills it row by row. Types
 * it does not convert go to CopyFallback, but images under 3 x 3 fail before that whatever their
 * type.
 */
#include "imgproc/CSimpleRGBToGray.h"

#include <algorithm>
#include <cstring>

#include "imgproc/CCopyImageBitmap.h"

namespace tsx {

namespace {

constexpr uint32_t kRGB8 = 0x02180014, kBGR8 = 0x02180015, kRGBa8 = 0x02200016, kBGRa8 = 0x02200017,
                   kRGB16 = 0x02300033, kMono8 = 0x01080001, kMono16 = 0x01100007;

// Weights of red, green and blue; they sum to 256.
constexpr uint32_t kRed = 54, kGreen = 183, kBlue = 19;

// The shift drops the fraction: pure red 255 gives 13770 >> 8 = 53, while white gives 65280 >> 8 =
// 255. With 16-bit samples the sum is at most 256 * 65535, which fits 32 bits.
uint32_t Luma(uint32_t r, uint32_t g, uint32_t b) { return (kRed * r + kGreen * g + kBlue * b) >> 8; }

}  // namespace

bool CSimpleRGBToGray::Run(IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  if (!source || !destination || source->GetRawDataSize() == 0 || source == destination) return false;
  uint32_t t = 0, w = 0, h = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  if (w < 3 || h < 3) return false;
  if (t == kRGB8 || t == kBGR8 || t == kRGBa8 || t == kBGRa8) {
    if (!destination->Resize(kMono8, w, h, 0, 0)) return false;
    const uint32_t n = t == kRGB8 || t == kBGR8 ? 3 : 4;
    const bool bgr = t == kBGR8 || t == kBGRa8;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* s = source->GetRawData(y);
      uint8_t* d = destination->GetRawData(y);
      // Stepping by n skips the fourth sample, so alpha has no part in the result.
      for (uint32_t x = 0; x < w; ++x, s += n) d[x] = uint8_t(Luma(s[bgr ? 2 : 0], s[1], s[bgr ? 0 : 2]));
    }
    return true;
  }
  if (t == kRGB16) {
    if (!destination->Resize(kMono16, w, h, 0, 0)) return false;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* s = source->GetRawData(y);
      uint8_t* d = destination->GetRawData(y);
      for (uint32_t x = 0; x < w; ++x) {
        uint16_t rgb[3];
        // Copying bytes avoids any need for 16-bit alignment of the row.
        std::memcpy(rgb, s + 6 * x, 6);
        const uint16_t v = uint16_t(std::min<uint32_t>(Luma(rgb[0], rgb[1], rgb[2]), 65535));
        std::memcpy(d + 2 * x, &v, 2);
      }
    }
    return true;
  }
  return CopyFallback(source, destination);
}

IAlgorithm* MakeSimpleRGBToGray(CImageProcAPI*) { return new CSimpleRGBToGray(); }

}  // namespace tsx

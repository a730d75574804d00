/*
 * Demosaics in two passes over the interior of the image. The first pass fills a plane of green
 * values, taking measured greens as they are and estimating the others along the direction of
 * least change. The second reads that plane together with the raw samples and writes red, green
 * and blue for each pixel. It needs greens from the row below and the column to the right, so the
 * first pass must be complete before it starts. Kernel picks the sample width and then calls
 * FillFrame for the three-pixel frame that the passes leave out.
 */
#include "imgproc/CSimpleDemosaicPixelGroup.h"

#include <cstdlib>
#include <vector>

namespace tsx {

// Greens that rise or fall steadily place the result between u1 and u3 in proportion: greens 10,
// 20, 40 with ends 50 and 80 give 50 + 10 * 30 / 30 = 60. Otherwise the mean of the ends is
// corrected by the bend in the greens: 10, 30, 10 with ends 50 and 60 give 10 + 55 = 65. The
// strict comparisons also keep l3 - l1 from being 0 in the division.
int64_t HueTransit(int64_t l1, int64_t l2, int64_t l3, int64_t u1, int64_t u3) {
  if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return u1 + ((l2 - l1) * (u3 - u1)) / (l3 - l1);
  return (2 * l2 - l1 - l3) / 4 + ((u1 + u3) >> 1);
}

namespace {

// The same in 32 bits, where the product of 8-bit differences fits.
inline int32_t HueTransit32(int32_t l1, int32_t l2, int32_t l3, int32_t u1, int32_t u3) {
  if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return u1 + ((l2 - l1) * (u3 - u1)) / (l3 - l1);
  return (2 * l2 - l1 - l3) / 4 + ((u1 + u3) >> 1);
}

template <class T>
inline int64_t Transit(int32_t l1, int32_t l2, int32_t l3, int32_t u1, int32_t u3) {
  // Products of 16-bit differences can reach 65535 * 65535, which overflows int32_t, so wider
  // samples take the 64-bit form.
  if (sizeof(T) == 1) return HueTransit32(l1, l2, l3, u1, u3);
  return HueTransit(l1, l2, l3, u1, u3);
}

template <class T>
void PixelGroup(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, int32_t border) {
  using P = bayer::Pixels<T>;
  using bayer::Clamp;
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  // Indexed in source coordinates whatever the border type. The two outermost rows and columns
  // stay 0, which is why the second pass starts at 3: its neighbours then begin at 2.
  std::vector<int32_t> plane(size_t(w) * h, 0);
  auto G = [&](uint32_t x, uint32_t y) { return plane[size_t(y) * w + x]; };

  // Written as y + 2 < h because h - 2 would wrap for an image of fewer than two rows.
  for (uint32_t y = 2; y + 2 < h; ++y) {
    const uint8_t* r[5];
    for (int i = 0; i < 5; ++i) r[i] = s.GetRawData(y + i - 2);
    auto v = [&](uint32_t x, int dx, int dy) { return P::Load(r[dy + 2], uint32_t(int64_t(x) + dx)); };
    int32_t* out = &plane[size_t(y) * w];
    for (uint32_t x = 2; x + 2 < w; ++x) {
      const int32_t C = v(x, 0, 0);
      const bayer::ESite site = phase.At(x, y);
      if (site == bayer::kGr || site == bayer::kGb) {
        out[x] = C;
        continue;
      }
      const int32_t dv = std::abs(v(x, 0, -1) - v(x, 0, 1)), dh = std::abs(v(x, -1, 0) - v(x, 1, 0));
      const int32_t dN = 2 * std::abs(C - v(x, 0, -2)) + dv, dE = 2 * std::abs(C - v(x, 2, 0)) + dh;
      const int32_t dW = 2 * std::abs(C - v(x, -2, 0)) + dh, dS = 2 * std::abs(C - v(x, 0, 2)) + dv;
      int32_t g;
      // Ties are settled in the order north, east, west, south. The nearer green weighs three
      // times the farther one, plus the change in the site's own colour: north 100, south 80, C 60
      // and 52 two rows up give (300 + 80 + 60 - 52) / 4 = 97.
      if (dN <= dE && dN <= dW && dN <= dS)
        g = (3 * v(x, 0, -1) + v(x, 0, 1) + C - v(x, 0, -2)) / 4;
      else if (dE <= dN && dE <= dW && dE <= dS)
        g = (3 * v(x, 1, 0) + v(x, -1, 0) + C - v(x, 2, 0)) / 4;
      else if (dW <= dN && dW <= dE && dW <= dS)
        g = (3 * v(x, -1, 0) + v(x, 1, 0) + C - v(x, -2, 0)) / 4;
      else
        g = (3 * v(x, 0, 1) + v(x, 0, -1) + C - v(x, 0, 2)) / 4;
      // The colour difference can push the estimate below 0 or past the sample range.
      out[x] = Clamp<T>(g);
    }
  }

  // With kBorderCut the source pixel (3, 3) lands at (0, 0) of the destination; otherwise both use
  // the same coordinates.
  const uint32_t shift = border == kBorderCut ? 3 : 0;
  for (uint32_t y = 3; y + 3 < h; ++y) {
    const uint8_t* r[5];
    for (int i = 0; i < 5; ++i) r[i] = s.GetRawData(y + i - 2);
    auto v = [&](uint32_t x, int dx, int dy) { return P::Load(r[dy + 2], uint32_t(int64_t(x) + dx)); };
    uint8_t* out = d.GetRawData(y - shift);
    for (uint32_t x = 3; x + 3 < w; ++x) {
      const int32_t C = v(x, 0, 0), g = G(x, y);
      auto ht = [&](int dx, int dy) {  // along (-dx, -dy) ... (dx, dy)
        return Clamp<T>(Transit<T>(G(x - dx, y - dy), g, G(x + dx, y + dy), v(x, -dx, -dy), v(x, dx, dy)));
      };
      switch (phase.At(x, y)) {
        case bayer::kGr:
          P::Store(out, x - shift, ht(1, 0), C, ht(0, 1));
          break;
        case bayer::kGb:
          P::Store(out, x - shift, ht(0, 1), C, ht(1, 0));
          break;
        default: {
          // At a red or blue site the opposite colour lies on the four diagonals. The diagonal
          // with the smaller sum of differences is used, and a tie takes the one through the upper
          // right. The order of the ends affects rounding: greens 0, 1, 2 with ends 0 and 1 give
          // 0, while the same line taken backwards gives 1.
          const int64_t dNE = std::abs(v(x, 1, -1) - v(x, -1, 1)) + std::abs(v(x, 2, -2) - C) +
                              std::abs(C - v(x, -2, 2)) + std::abs(G(x + 1, y - 1) - g) + std::abs(g - G(x - 1, y + 1));
          const int64_t dNW = std::abs(v(x, -1, -1) - v(x, 1, 1)) + std::abs(v(x, -2, -2) - C) +
                              std::abs(C - v(x, 2, 2)) + std::abs(G(x - 1, y - 1) - g) + std::abs(g - G(x + 1, y + 1));
          // The end in the row above comes first.
          const int32_t other =
              dNW < dNE ? ht(1, 1)
                        : Clamp<T>(Transit<T>(G(x + 1, y - 1), g, G(x - 1, y + 1), v(x, 1, -1), v(x, -1, 1)));
          if (phase.At(x, y) == bayer::kR)
            P::Store(out, x - shift, C, g, other);
          else
            P::Store(out, x - shift, other, g, C);
        }
      }
    }
  }
}

}  // namespace

void CSimpleDemosaicPixelGroup::Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type,
                                       int32_t border, bool) {
  if (bayer::Is8(type))
    PixelGroup<uint8_t>(source, destination, bayer::PhaseOf(type), border);
  else
    PixelGroup<uint16_t>(source, destination, bayer::PhaseOf(type), border);
  FillFrame(source, destination, type, border, 3);
}

IAlgorithm* MakeSimpleDemosaicPixelGroup(CImageProcAPI*) { return new CSimpleDemosaicPixelGroup(); }

}  // namespace tsx

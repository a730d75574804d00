#include "imgproc/CSimpleDemosaicBilinear.h"

#include <immintrin.h>

#include <algorithm>

#include "imgproc/CSimpleDemosaicColorized.h"
#include "imgproc/RowBands.h"

namespace tsx {

namespace {

inline int32_t Avg(int32_t a, int32_t b) { return (a + b + 1) >> 1; }
inline int32_t Third(int32_t a, int32_t b, int32_t c) { return (a + b + c) / 3; }

// Computes pixel (x, y) by the formula of its position and stores it at
// column dx of the destination row d. The row above row 0 is row 1, the row
// below the last row the one before it.
struct Rows {
  const uint8_t* up;
  const uint8_t* cur;
  const uint8_t* dn;
  bool edge;  // first or last row
};

inline Rows RowsAt(const IImageBitmap& s, uint32_t h, uint32_t y) {
  return {s.GetRawData(y > 0 ? y - 1 : 1), s.GetRawData(y), s.GetRawData(y + 1 < h ? y + 1 : h - 2),
          y == 0 || y == h - 1};
}

template <class T>
inline void BilinearPixel(const Rows& rows, uint32_t w, bayer::Phase phase, uint32_t x, uint32_t y, uint8_t* d,
                          uint32_t dx) {
  using P = bayer::Pixels<T>;
  const uint8_t* cur = rows.cur;
  const uint8_t* up = rows.up;
  const uint8_t* dn = rows.dn;
  const int32_t C = P::Load(cur, x), N = P::Load(up, x), S = P::Load(dn, x);
  const bool left = x == 0, right = x == w - 1, edgeRow = rows.edge;
  const bayer::ESite site = phase.At(x, y);
  if (site == bayer::kGr || site == bayer::kGb) {
    const int32_t H = left ? P::Load(cur, 1) : right ? P::Load(cur, x - 1) : Avg(P::Load(cur, x - 1), P::Load(cur, x + 1));
    const int32_t V = Avg(N, S);
    if (site == bayer::kGr)
      P::Store(d, dx, H, C, V);
    else
      P::Store(d, dx, V, C, H);
    return;
  }
  int32_t G, Y;
  if (!left && !right) {
    const int32_t W = P::Load(cur, x - 1), E = P::Load(cur, x + 1);
    const int32_t NW = P::Load(up, x - 1), NE = P::Load(up, x + 1);
    if (!edgeRow) {
      const int32_t SW = P::Load(dn, x - 1), SE = P::Load(dn, x + 1);
      G = Avg(Avg(N, S), Avg(W, E));
      Y = Avg(Avg(NE, SE), Avg(NW, SW));
    } else {
      G = Third(W, N, E);
      Y = Avg(NW, NE);
    }
  } else {
    const uint32_t nx = left ? 1 : x - 1;
    const int32_t Hn = P::Load(cur, nx), Dn = P::Load(up, nx);
    if (!edgeRow) {
      G = Third(Hn, N, S);
      Y = Avg(Dn, P::Load(dn, nx));
    } else {
      G = Avg(N, Hn);
      Y = Dn;
    }
  }
  if (site == bayer::kR)
    P::Store(d, dx, C, G, Y);
  else
    P::Store(d, dx, Y, G, C);
}

// Rows [y0, y1) of the plain kernel: every pixel, or with the cut border the
// inner pixels shifted up and left by one.
template <class T>
void BilinearPlainRows(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, int32_t border, uint32_t y0,
                       uint32_t y1) {
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  if (border == kBorderCut) {
    for (uint32_t y = std::max(y0, 1u); y < std::min(y1, h - 1); ++y) {
      const Rows rows = RowsAt(s, h, y);
      uint8_t* row = d.GetRawData(y - 1);
      for (uint32_t x = 1; x + 1 < w; ++x) BilinearPixel<T>(rows, w, phase, x, y, row, x - 1);
    }
    return;
  }
  for (uint32_t y = y0; y < y1; ++y) {
    const Rows rows = RowsAt(s, h, y);
    uint8_t* row = d.GetRawData(y);
    for (uint32_t x = 0; x < w; ++x) BilinearPixel<T>(rows, w, phase, x, y, row, x);
  }
}

// The pixels of rows [y0, y1) within k of an edge; the row addresses are
// fetched once per row.
template <class T>
void BilinearFrameRows(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, uint32_t k, uint32_t y0,
                       uint32_t y1) {
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  for (uint32_t y = y0; y < y1; ++y) {
    const Rows rows = RowsAt(s, h, y);
    uint8_t* row = d.GetRawData(y);
    bayer::ForFrameRows(w, h, k, y, y + 1,
                        [&](uint32_t x, uint32_t) { BilinearPixel<T>(rows, w, phase, x, y, row, x); });
  }
}

// Eight inner pixels per step from three 16-byte loads at column x - 1 of the
// rows above, at and below; rounding byte averages only. The row pointers
// are at column x0 - 1 and the output at column x0; `Odd` and `Even` are
// the sites of lane 0 (column x0) and lane 1. With `Stream` the output is
// 16-byte aligned and written around the caches.
template <bayer::ESite Odd, bayer::ESite Even, bool Stream>
void BilinearRowSSE(const uint8_t* up, const uint8_t* cur, const uint8_t* dn, uint8_t* out, uint32_t steps) {
  const __m128i alpha = _mm_set1_epi8(char(0xFF));
  const __m128i lane0 = _mm_set1_epi16(0x00FF);
  uint32_t x = 1;
  for (uint32_t i = 0; i < steps; ++i, x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x - 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x - 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dn + x - 1));
    const __m128i ns = _mm_avg_epu8(a, c);                        // avg(N, S) at column x - 1 + i
    const __m128i centre = _mm_srli_si128(b, 1);                   // C at column x + i
    const __m128i we = _mm_avg_epu8(b, _mm_srli_si128(b, 2));      // avg(W, E)
    const __m128i nsHere = _mm_srli_si128(ns, 1);                  // avg(N, S)
    const __m128i green = _mm_avg_epu8(nsHere, we);                // G at a red or blue site
    const __m128i diag = _mm_avg_epu8(_mm_srli_si128(ns, 2), ns);  // opposite chroma
    auto pick = [&](bayer::ESite site, __m128i& r, __m128i& g, __m128i& bl) {
      switch (site) {
        case bayer::kR: r = centre; g = green; bl = diag; break;
        case bayer::kB: r = diag; g = green; bl = centre; break;
        case bayer::kGr: r = we; g = centre; bl = nsHere; break;
        case bayer::kGb: r = nsHere; g = centre; bl = we; break;
      }
    };
    __m128i r0, g0, b0, r1, g1, b1;
    pick(Odd, r0, g0, b0);
    pick(Even, r1, g1, b1);
    auto blend = [&](__m128i odd, __m128i even) {
      return _mm_or_si128(_mm_and_si128(lane0, odd), _mm_andnot_si128(lane0, even));
    };
    const __m128i R = blend(r0, r1), G = blend(g0, g1), B = blend(b0, b1);
    const __m128i bg = _mm_unpacklo_epi8(B, G);
    const __m128i ra = _mm_unpacklo_epi8(R, alpha);
    __m128i* o = reinterpret_cast<__m128i*>(out + 4 * (x - 1));
    if (Stream) {
      _mm_stream_si128(o, _mm_unpacklo_epi16(bg, ra));
      _mm_stream_si128(o + 1, _mm_unpackhi_epi16(bg, ra));
    } else {
      _mm_storeu_si128(o, _mm_unpacklo_epi16(bg, ra));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg, ra));
    }
  }
}

template <bool Stream>
void BilinearRowSSE(bayer::ESite odd, const uint8_t* up, const uint8_t* cur, const uint8_t* dn, uint8_t* out,
                    uint32_t steps) {
  switch (odd) {
    case bayer::kR: BilinearRowSSE<bayer::kR, bayer::kGr, Stream>(up, cur, dn, out, steps); break;
    case bayer::kGr: BilinearRowSSE<bayer::kGr, bayer::kR, Stream>(up, cur, dn, out, steps); break;
    case bayer::kB: BilinearRowSSE<bayer::kB, bayer::kGb, Stream>(up, cur, dn, out, steps); break;
    case bayer::kGb: BilinearRowSSE<bayer::kGb, bayer::kB, Stream>(up, cur, dn, out, steps); break;
  }
}

#define TSX_AVX2 __attribute__((target("avx2"), always_inline)) inline

TSX_AVX2 __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

TSX_AVX2 void PickAVX2(bayer::ESite site, __m256i centre, __m256i green, __m256i diag, __m256i we, __m256i ns,
                       __m256i& r, __m256i& g, __m256i& b) {
  switch (site) {
    case bayer::kR: r = centre; g = green; b = diag; break;
    case bayer::kB: r = diag; g = green; b = centre; break;
    case bayer::kGr: r = we; g = centre; b = ns; break;
    case bayer::kGb: r = ns; g = centre; b = we; break;
  }
}

TSX_AVX2 __m256i BlendAVX2(__m256i lane0, __m256i odd, __m256i even) {
  return _mm256_or_si256(_mm256_and_si256(lane0, odd), _mm256_andnot_si256(lane0, even));
}

// Thirty-two inner pixels per step, the same byte averages as the SSE steps
// below with the neighbours fetched by loads one column apart instead of
// shifts (all within columns x - 1 ... x + 32 of the three rows). Pointers,
// sites and `Stream` as for BilinearRowSSE.
template <bayer::ESite Odd, bayer::ESite Even, bool Stream>
__attribute__((target("avx2"))) void BilinearRowAVX2(const uint8_t* up, const uint8_t* cur, const uint8_t* dn,
                                                     uint8_t* out, uint32_t steps) {
  const __m256i alpha = _mm256_set1_epi8(char(0xFF));
  const __m256i lane0 = _mm256_set1_epi16(0x00FF);
  for (uint32_t i = 0; i < steps; ++i, up += 32, cur += 32, dn += 32, out += 128) {
    const __m256i nsW = _mm256_avg_epu8(Load32(up), Load32(dn));          // avg(N, S) one column left
    const __m256i ns = _mm256_avg_epu8(Load32(up + 1), Load32(dn + 1));   // avg(N, S)
    const __m256i nsE = _mm256_avg_epu8(Load32(up + 2), Load32(dn + 2));  // one column right
    const __m256i centre = Load32(cur + 1);
    const __m256i we = _mm256_avg_epu8(Load32(cur), Load32(cur + 2));
    const __m256i green = _mm256_avg_epu8(ns, we);
    const __m256i diag = _mm256_avg_epu8(nsE, nsW);
    __m256i r0, g0, b0, r1, g1, b1;
    PickAVX2(Odd, centre, green, diag, we, ns, r0, g0, b0);
    PickAVX2(Even, centre, green, diag, we, ns, r1, g1, b1);
    const __m256i R = BlendAVX2(lane0, r0, r1), G = BlendAVX2(lane0, g0, g1), B = BlendAVX2(lane0, b0, b1);
    // Within each 128-bit half: pixels 0-7 and 8-15 of that half's sixteen.
    const __m256i bgLo = _mm256_unpacklo_epi8(B, G), raLo = _mm256_unpacklo_epi8(R, alpha);
    const __m256i bgHi = _mm256_unpackhi_epi8(B, G), raHi = _mm256_unpackhi_epi8(R, alpha);
    const __m256i q0 = _mm256_unpacklo_epi16(bgLo, raLo), q1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 0-3, 4-7 | 16-19, 20-23
    const __m256i q2 = _mm256_unpacklo_epi16(bgHi, raHi), q3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 8-11, 12-15 | 24-27, 28-31
    if (Stream) {
      __m128i* o = reinterpret_cast<__m128i*>(out);
      _mm_stream_si128(o, _mm256_castsi256_si128(q0));
      _mm_stream_si128(o + 1, _mm256_castsi256_si128(q1));
      _mm_stream_si128(o + 2, _mm256_castsi256_si128(q2));
      _mm_stream_si128(o + 3, _mm256_castsi256_si128(q3));
      _mm_stream_si128(o + 4, _mm256_extracti128_si256(q0, 1));
      _mm_stream_si128(o + 5, _mm256_extracti128_si256(q1, 1));
      _mm_stream_si128(o + 6, _mm256_extracti128_si256(q2, 1));
      _mm_stream_si128(o + 7, _mm256_extracti128_si256(q3, 1));
    } else {
      __m256i* o = reinterpret_cast<__m256i*>(out);
      _mm256_storeu_si256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
      _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
      _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
      _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
  }
}
#undef TSX_AVX2

template <bool Stream>
void BilinearRowAVX2(bayer::ESite odd, const uint8_t* up, const uint8_t* cur, const uint8_t* dn, uint8_t* out,
                     uint32_t steps) {
  switch (odd) {
    case bayer::kR: BilinearRowAVX2<bayer::kR, bayer::kGr, Stream>(up, cur, dn, out, steps); break;
    case bayer::kGr: BilinearRowAVX2<bayer::kGr, bayer::kR, Stream>(up, cur, dn, out, steps); break;
    case bayer::kB: BilinearRowAVX2<bayer::kB, bayer::kGb, Stream>(up, cur, dn, out, steps); break;
    case bayer::kGb: BilinearRowAVX2<bayer::kGb, bayer::kB, Stream>(up, cur, dn, out, steps); break;
  }
}

const bool kHasAVX2 = __builtin_cpu_supports("avx2");

// Rows [y0, y1) of the inner rows. The vector steps start at the first inner
// column whose output is 16-byte aligned (columns before it, steps whose
// loads would pass the end of the source data and the rest of each row are
// left to the scalar formulas). With `stream` the output is written around
// the caches.
void BilinearSSE8Rows(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, int32_t border, bool stream,
                      uint32_t y0, uint32_t y1) {
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  const uint32_t shift = border == kBorderCut ? 1 : 0;
  const uint8_t* end = s.GetRawData(0) + s.GetRawDataSize();
  for (uint32_t y = std::max(y0, 1u); y < std::min(y1, h - 1); ++y) {
    const Rows rows = RowsAt(s, h, y);
    uint8_t* row = d.GetRawData(y - shift);
    // First vector column x0 >= 1 whose output address is 16-byte aligned, when the row allows one.
    uint32_t x0 = 1;
    const uintptr_t at1 = reinterpret_cast<uintptr_t>(row + 4 * (1 - shift));
    if (at1 % 4 == 0) x0 += uint32_t(((16 - at1 % 16) % 16) / 4);
    const bool aligned = at1 % 4 == 0;
    uint32_t x = 1;
    for (; x < x0 && x + 1 < w; ++x) BilinearPixel<uint8_t>(rows, w, phase, x, y, row, x - shift);
    if (kHasAVX2 && x0 + 1 < w) {
      const uint32_t steps32 = (w - 1 - x0) / 32;
      const bayer::ESite lane0 = phase.At(x0, y);
      uint8_t* out = row + 4 * (x0 - shift);
      if (stream && aligned)
        BilinearRowAVX2<true>(lane0, rows.up + x0 - 1, rows.cur + x0 - 1, rows.dn + x0 - 1, out, steps32);
      else
        BilinearRowAVX2<false>(lane0, rows.up + x0 - 1, rows.cur + x0 - 1, rows.dn + x0 - 1, out, steps32);
      x0 += 32 * steps32;
      x = x0;
    }
    uint32_t steps = x0 + 1 < w ? (w - 1 - x0) / 8 : 0;
    // Step i reads dn[x0 - 1 + 8 i ... x0 + 8 i + 14].
    while (steps > 0 && uint64_t(end - (rows.dn + x0 - 1)) < 8 * uint64_t(steps - 1) + 16) --steps;
    if (steps > 0) {
      const bayer::ESite lane0 = phase.At(x0, y);
      uint8_t* out = row + 4 * (x0 - shift);
      if (stream && aligned)
        BilinearRowSSE<true>(lane0, rows.up + x0 - 1, rows.cur + x0 - 1, rows.dn + x0 - 1, out, steps);
      else
        BilinearRowSSE<false>(lane0, rows.up + x0 - 1, rows.cur + x0 - 1, rows.dn + x0 - 1, out, steps);
      x = x0 + 8 * steps;
    }
    for (; x + 1 < w; ++x) BilinearPixel<uint8_t>(rows, w, phase, x, y, row, x - shift);
  }
  _mm_sfence();  // the streamed rows are complete before the band is reported done
}

}  // namespace

void BilinearFramePass(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k) {
  BilinearFrameBand(source, destination, type, k, 0, source.GetHeight());
}

void BilinearFrameBand(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k,
                       uint32_t y0, uint32_t y1) {
  if (bayer::Is8(type))
    BilinearFrameRows<uint8_t>(source, destination, bayer::PhaseOf(type), k, y0, y1);
  else
    BilinearFrameRows<uint16_t>(source, destination, bayer::PhaseOf(type), k, y0, y1);
}

// Rows are independent, so bands of rows run on the worker pool; with the
// bilinear border each band also computes its part of the frame.
void CSimpleDemosaicBilinear::Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type,
                                     int32_t border, bool useSSE) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  const uint32_t w = source.GetWidth(), h = source.GetHeight();
  const bool paint = border == kBorderBlack || border == kBorderColorized;
  if (bayer::Is8(type) && useSSE) {
    const bool stream = destination.GetRawDataSize() >= kStreamBytes;
    const bool frame = border != kBorderCut && !paint;
    bands::ForRows(0, h, w, IsUsingThreads(), [&](uint32_t y0, uint32_t y1) {
      BilinearSSE8Rows(source, destination, phase, border, stream, y0, y1);
      if (frame) BilinearFrameRows<uint8_t>(source, destination, phase, 1, y0, y1);
    });
  } else {
    bands::ForRows(0, h, w, IsUsingThreads(), [&](uint32_t y0, uint32_t y1) {
      if (bayer::Is8(type))
        BilinearPlainRows<uint8_t>(source, destination, phase, border, y0, y1);
      else
        BilinearPlainRows<uint16_t>(source, destination, phase, border, y0, y1);
    });
  }
  if (paint) FillFrame(source, destination, type, border, 1);
}

IAlgorithm* MakeSimpleDemosaicBilinear(CImageProcAPI*) { return new CSimpleDemosaicBilinear(); }

}  // namespace tsx

#include "imgproc/CSimpleDemosaicHQLinear.h"

#include <immintrin.h>

#include <algorithm>

#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/RowBands.h"

namespace tsx {

namespace {

// Rows y - 2 ... y + 2 of the source.
template <class T>
struct Window {
  const uint8_t* row[5];
  int32_t v(uint32_t x, int dx, int dy) const { return bayer::Pixels<T>::Load(row[dy + 2], uint32_t(int64_t(x) + dx)); }
};

// The four kernels at (x, y); `round` is the rounding term of the halvings.
template <class T>
inline void HQPixel(const Window<T>& s, uint32_t x, bayer::ESite site, int32_t round, uint8_t* out, uint32_t dx) {
  const int32_t C = s.v(x, 0, 0);
  const int32_t Nh = s.v(x, -1, 0) + s.v(x, 1, 0), Nv = s.v(x, 0, -1) + s.v(x, 0, 1), N4 = Nh + Nv;
  const int32_t Fh = s.v(x, -2, 0) + s.v(x, 2, 0), Fv = s.v(x, 0, -2) + s.v(x, 0, 2), F4 = Fh + Fv;
  const int32_t D4 = s.v(x, -1, -1) + s.v(x, 1, -1) + s.v(x, -1, 1) + s.v(x, 1, 1);
  auto half = [round](int32_t v) { return (v + round) >> 1; };
  using bayer::Clamp;
  switch (site) {
    case bayer::kR:
    case bayer::kB: {
      const int32_t g = Clamp<T>((2 * N4 + 4 * C - F4) / 8);
      const int32_t y = Clamp<T>((2 * D4 + 6 * C - half(3 * F4)) / 8);
      if (site == bayer::kR)
        bayer::Pixels<T>::Store(out, dx, C, g, y);
      else
        bayer::Pixels<T>::Store(out, dx, y, g, C);
      break;
    }
    default: {
      const int32_t kh = Clamp<T>((4 * Nh + 5 * C - D4 - Fh + half(Fv)) / 8);
      const int32_t kv = Clamp<T>((4 * Nv + 5 * C - D4 - Fv + half(Fh)) / 8);
      if (site == bayer::kGr)
        bayer::Pixels<T>::Store(out, dx, kh, C, kv);
      else
        bayer::Pixels<T>::Store(out, dx, kv, C, kh);
    }
  }
}

template <class T>
Window<T> WindowAt(const IImageBitmap& s, uint32_t y) {
  Window<T> win;
  for (int i = 0; i < 5; ++i) win.row[i] = s.GetRawData(y + i - 2);
  return win;
}

// Interior rows of [y0, y1).
template <class T>
void HQPlain(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, int32_t border, int32_t round, uint32_t y0,
             uint32_t y1) {
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  if (w <= 4 || h <= 4) return;
  const uint32_t shift = border == kBorderCut ? 2 : 0;
  for (uint32_t y = std::max(y0, 2u); y < std::min(y1, h - 2); ++y) {
    const Window<T> win = WindowAt<T>(s, y);
    uint8_t* out = d.GetRawData(y - shift);
    for (uint32_t x = 2; x + 2 < w; ++x) HQPixel<T>(win, x, phase.At(x, y), round, out, x - shift);
  }
}

#define TSX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// v / 8 where the result is clamped to 0 ... 255 next: a negative v gives 0
// whether the division rounds toward zero or down, so the shift does.
TSX_AVX2 __m256i Div8Clamped(__m256i v) { return _mm256_srai_epi16(v, 3); }

TSX_AVX2 __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// `chroma` in the lanes of the row's red or blue site, `green` in the others.
template <bool EvenChroma>
TSX_AVX2 __m256i BySite(__m256i chroma, __m256i green) {
  return EvenChroma ? _mm256_blend_epi16(green, chroma, 0x55) : _mm256_blend_epi16(chroma, green, 0x55);
}

// Sixteen columns per step of one interior row, columns x ... x + 16 steps
// - 1 (x even), in 16-bit lanes as the eight-column steps below. A red or
// blue site needs only KG and KD, a green one only KH and KV, so the lanes
// carry P (KG at the chroma sites, KH at the green ones) and Q (KD, KV) and
// each is divided once. With the row's chroma sites at the even columns
// (`EvenChroma`) and red among them (`RedRow`):
//   red row: R = C or P, G = P or C, B = Q; blue row: R = Q, G = P or C,
//   B = C or P (chroma site first).
// r are the rows y - 2 ... y + 2, and column x is written at x - shift of
// the output row, around the caches with `Stream` (the output then 16-byte
// aligned). Returns the first column not done.
template <bool EvenChroma, bool RedRow, bool Stream>
__attribute__((target("avx2"))) uint32_t HQRowAVX2(const uint8_t* const r[5], uint8_t* out, uint32_t shift,
                                                   uint32_t x, uint32_t steps) {
  const __m256i five = _mm256_set1_epi16(5), six = _mm256_set1_epi16(6), zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi16(255);
  const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                         0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  for (uint32_t i = 0; i < steps; ++i, x += 16) {
#define TSX_AT(dx, dy) Widen16(r[(dy) + 2] + x + (dx))
    const __m256i C = TSX_AT(0, 0);
    const __m256i Nh = _mm256_add_epi16(TSX_AT(-1, 0), TSX_AT(1, 0)), Nv = _mm256_add_epi16(TSX_AT(0, -1), TSX_AT(0, 1));
    const __m256i n2 = TSX_AT(0, -2), s2 = TSX_AT(0, 2), w2 = TSX_AT(-2, 0), e2 = TSX_AT(2, 0);
    const __m256i D4 = _mm256_add_epi16(_mm256_add_epi16(TSX_AT(-1, -1), TSX_AT(1, -1)),
                                        _mm256_add_epi16(TSX_AT(-1, 1), TSX_AT(1, 1)));
#undef TSX_AT
    const __m256i Fh = _mm256_add_epi16(w2, e2), Fv = _mm256_add_epi16(n2, s2);
    const __m256i N4 = _mm256_add_epi16(Nh, Nv), F4 = _mm256_add_epi16(Fh, Fv);
    const __m256i kg = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(N4, 1), _mm256_slli_epi16(C, 2)), F4);
    const __m256i c5d = _mm256_sub_epi16(_mm256_mullo_epi16(C, five), D4);
    const __m256i kh = _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(Nh, 2), c5d), Fh),
                                        _mm256_avg_epu16(n2, s2));
    const __m256i kv = _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(Nv, 2), c5d), Fv),
                                        _mm256_avg_epu16(w2, e2));
    // half(3 F4) = (3 F4 + 1) >> 1, 3 F4 <= 3060
    const __m256i F4x3 = _mm256_add_epi16(_mm256_slli_epi16(F4, 1), F4);
    const __m256i kd = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(D4, 1), _mm256_mullo_epi16(C, six)),
                                        _mm256_avg_epu16(F4x3, zero));
    const __m256i P = Div8Clamped(BySite<EvenChroma>(kg, kh)), Q = Div8Clamped(BySite<EvenChroma>(kd, kv));
    const __m256i G = BySite<EvenChroma>(P, C), site = BySite<EvenChroma>(C, P);
    const __m256i R = RedRow ? site : Q, B = RedRow ? Q : site;
    // Per 128-bit lane (columns 0 ... 7, 8 ... 15): B and G bytes, then R
    // and alpha, each pair interleaved, then pixels in column order.
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(B, G), pairs);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(R, alpha), pairs);
    const __m256i px03_811 = _mm256_unpacklo_epi16(bg, ra), px47_1215 = _mm256_unpackhi_epi16(bg, ra);
    const __m256i lo = _mm256_permute2x128_si256(px03_811, px47_1215, 0x20);
    const __m256i hi = _mm256_permute2x128_si256(px03_811, px47_1215, 0x31);
    uint8_t* o = out + 4 * (x - shift);
    if (Stream) {
      __m128i* o16 = reinterpret_cast<__m128i*>(o);
      _mm_stream_si128(o16, _mm256_castsi256_si128(lo));
      _mm_stream_si128(o16 + 1, _mm256_extracti128_si256(lo, 1));
      _mm_stream_si128(o16 + 2, _mm256_castsi256_si128(hi));
      _mm_stream_si128(o16 + 3, _mm256_extracti128_si256(hi, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), hi);
    }
  }
  return x;
}
#undef TSX_AVX2

template <bool Stream>
uint32_t HQRowAVX2(const uint8_t* const r[5], uint8_t* out, uint32_t shift, bayer::ESite siteEven,
                   bayer::ESite siteOdd, uint32_t x, uint32_t steps) {
  const bool evenChroma = siteEven == bayer::kR || siteEven == bayer::kB;
  const bool redRow = siteEven == bayer::kR || siteOdd == bayer::kR;
  if (evenChroma)
    return redRow ? HQRowAVX2<true, true, Stream>(r, out, shift, x, steps)
                  : HQRowAVX2<true, false, Stream>(r, out, shift, x, steps);
  return redRow ? HQRowAVX2<false, true, Stream>(r, out, shift, x, steps)
                : HQRowAVX2<false, false, Stream>(r, out, shift, x, steps);
}

const bool kHasAVX2 = __builtin_cpu_supports("avx2");

// Interior rows of [y0, y1), eight columns per step in 16-bit lanes. Every
// intermediate value of 8-bit samples lies within -1530 ... 3570, so 16-bit
// lane arithmetic is exact.
// With `stream` the sixteen-column steps write around the caches where the
// row's output can be aligned.
void HQSSE8(const IImageBitmap& s, IImageBitmap& d, bayer::Phase phase, int32_t border, bool stream, uint32_t y0,
            uint32_t y1) {
  const uint32_t w = s.GetWidth(), h = s.GetHeight();
  if (w <= 4 || h <= 4) return;
  const uint32_t shift = border == kBorderCut ? 2 : 0;
  const uint32_t m = (w - 4) - (w - 4) % 8;
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi8(char(0xFF));
  const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);  // 16-bit lanes 0, 2, ...: even columns
  const __m128i five = _mm_set1_epi16(5), six = _mm_set1_epi16(6), three = _mm_set1_epi16(3);
  auto div8 = [](__m128i v) { return _mm_srai_epi16(v, 3); };  // the pack below clamps, see Div8Clamped
  for (uint32_t y = std::max(y0, 2u); y < std::min(y1, h - 2); ++y) {
    const uint8_t* r[5];
    for (int i = 0; i < 5; ++i) r[i] = s.GetRawData(y + i - 2);
    uint8_t* out = d.GetRawData(y - shift);
    const bayer::ESite siteEven = phase.At(0, y), siteOdd = phase.At(1, y);
    uint32_t x = 2;
    if (kHasAVX2) {
      // Two scalar pixels first when that aligns the output of the steps.
      const uintptr_t at = reinterpret_cast<uintptr_t>(out + 4 * (x - shift)) % 16;
      const bool streamed = stream && (at == 0 || (at == 8 && w > 6));
      if (streamed && at == 8)
        for (const Window<uint8_t> win = WindowAt<uint8_t>(s, y); x < 4; ++x)
          HQPixel<uint8_t>(win, x, phase.At(x, y), 1, out, x - shift);
      const uint32_t steps = (w - 2 - x) / 16;
      x = streamed ? HQRowAVX2<true>(r, out, shift, siteEven, siteOdd, x, steps)
                   : HQRowAVX2<false>(r, out, shift, siteEven, siteOdd, x, steps);
      // An even row's last columns: one more step ending at the last
      // interior column, over columns already written with the same values.
      if (!streamed && w % 2 == 0 && w >= 20 && x < w - 2)
        x = HQRowAVX2<false>(r, out, shift, siteEven, siteOdd, w - 18, 1);
    }
    for (; x + 8 <= 2 + m; x += 8) {
      auto at = [&](int dx, int dy) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[dy + 2] + x + dx)), zero);
      };
      const __m128i C = at(0, 0);
      const __m128i Nh = _mm_add_epi16(at(-1, 0), at(1, 0)), Nv = _mm_add_epi16(at(0, -1), at(0, 1));
      const __m128i n2 = at(0, -2), s2 = at(0, 2), w2 = at(-2, 0), e2 = at(2, 0);
      const __m128i Fh = _mm_add_epi16(w2, e2), Fv = _mm_add_epi16(n2, s2);
      const __m128i D4 = _mm_add_epi16(_mm_add_epi16(at(-1, -1), at(1, -1)), _mm_add_epi16(at(-1, 1), at(1, 1)));
      const __m128i N4 = _mm_add_epi16(Nh, Nv), F4 = _mm_add_epi16(Fh, Fv);
      const __m128i kg = div8(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(N4, 1), _mm_slli_epi16(C, 2)), F4));
      const __m128i c5d = _mm_sub_epi16(_mm_mullo_epi16(C, five), D4);
      const __m128i kh = div8(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(Nh, 2), c5d), Fh),
                                            _mm_avg_epu16(n2, s2)));
      const __m128i kv = div8(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(Nv, 2), c5d), Fv),
                                            _mm_avg_epu16(w2, e2)));
      const __m128i kd = div8(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(D4, 1), _mm_mullo_epi16(C, six)),
                                            _mm_avg_epu16(_mm_mullo_epi16(Fh, three), _mm_mullo_epi16(Fv, three))));
      auto pick = [&](bayer::ESite site, __m128i& R, __m128i& G, __m128i& B) {
        switch (site) {
          case bayer::kR: R = C; G = kg; B = kd; break;
          case bayer::kB: R = kd; G = kg; B = C; break;
          case bayer::kGr: R = kh; G = C; B = kv; break;
          case bayer::kGb: R = kv; G = C; B = kh; break;
        }
      };
      __m128i r0, g0, b0, r1, g1, b1;
      pick(siteEven, r0, g0, b0);
      pick(siteOdd, r1, g1, b1);
      auto blend = [&](__m128i even, __m128i odd) {
        const __m128i v = _mm_or_si128(_mm_and_si128(evenLanes, even), _mm_andnot_si128(evenLanes, odd));
        return _mm_packus_epi16(v, v);  // clamps to 0 ... 255
      };
      const __m128i R = blend(r0, r1), G = blend(g0, g1), B = blend(b0, b1);
      const __m128i bg = _mm_unpacklo_epi8(B, G), ra = _mm_unpacklo_epi8(R, alpha);
      uint8_t* o = out + 4 * (x - shift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(bg, ra));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(bg, ra));
    }
    const Window<uint8_t> win = WindowAt<uint8_t>(s, y);
    for (; x + 2 < w; ++x) HQPixel<uint8_t>(win, x, phase.At(x, y), 1, out, x - shift);
  }
  _mm_sfence();  // the streamed rows are complete before the band is reported done
}

// Outputs of at least this size are written with streaming stores. Below
// it, the output and its mosaic (5 MP: 20 MB and 5 MB) stay in the 32 MiB
// last-level cache for the next frame, and cached stores were faster there.
constexpr uint32_t kHQStreamBytes = 32u << 20;

}  // namespace

// Rows are independent, so bands of rows run on the worker pool; with the
// bilinear border each band also computes its part of the frame.
void CSimpleDemosaicHQLinear::Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type,
                                     int32_t border, bool useSSE) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  // BayerGR8 and BayerRG8 round their halvings up, the other formats down.
  const bool roundUp = type == bayer::kGR8 || type == bayer::kRG8;
  const bool frame = border != kBorderBlack && border != kBorderCut && border != kBorderColorized;
  const bool stream = destination.GetRawDataSize() >= kHQStreamBytes;
  bands::ForRows(0, source.GetHeight(), source.GetWidth(), IsUsingThreads(), [&](uint32_t y0, uint32_t y1) {
    if (roundUp && useSSE)
      HQSSE8(source, destination, phase, border, stream, y0, y1);
    else if (bayer::Is8(type))
      HQPlain<uint8_t>(source, destination, phase, border, roundUp ? 1 : 0, y0, y1);
    else
      HQPlain<uint16_t>(source, destination, phase, border, 0, y0, y1);
    if (frame) BilinearFrameBand(source, destination, type, 2, y0, y1);
  });
  if (!frame) FillFrame(source, destination, type, border, 2);
}

IAlgorithm* MakeSimpleDemosaicHQLinear(CImageProcAPI*) { return new CSimpleDemosaicHQLinear(); }

}  // namespace tsx

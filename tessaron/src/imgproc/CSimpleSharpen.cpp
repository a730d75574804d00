#include "imgproc/CSimpleSharpen.h"

#include <emmintrin.h>

#include <cstring>

#include "imgproc/CImageProcAPI.h"
#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRGB8 = 0x02180014, kBGR8 = 0x02180015,
                   kRGBa8 = 0x02200016, kBGRa8 = 0x02200017, kRGB16 = 0x02300033;
constexpr int32_t kBorderZero = 1, kBorderCut = 2;

// Samples of one row; 16-bit rows may be unaligned.
template <class T>
int32_t Get(const uint8_t* row, uint32_t i) {
  T v;
  std::memcpy(&v, row + sizeof(T) * i, sizeof(T));
  return v;
}
template <class T>
void Put(uint8_t* row, uint32_t i, int32_t v) {
  const T s = T(v);
  std::memcpy(row + sizeof(T) * i, &s, sizeof(T));
}

// One sharpened sample: c + (e * f) / 256, truncated toward zero, clamped.
template <class T>
int32_t Sharpen(int32_t c, int32_t l, int32_t r, int32_t u, int32_t d, int32_t f) {
  constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 65535;
  const int64_t e = 4 * c - l - r - u - d;
  const int64_t v = c + (e * f) / 256;
  return v < 0 ? 0 : v > kMax ? kMax : int32_t(v);
}

struct Rows {
  const uint8_t *up, *mid, *down;
  uint8_t* out;
};

// Samples [from, to) of a row whose pixels hold n samples; the horizontal
// neighbours are n samples away. `shift` is the output's offset (n for a cut
// frame).
template <class T>
void PlainRun(const Rows& r, uint32_t from, uint32_t to, uint32_t n, uint32_t shift, int32_t f) {
  for (uint32_t i = from; i < to; ++i)
    Put<T>(r.out, i - shift,
           Sharpen<T>(Get<T>(r.mid, i), Get<T>(r.mid, i - n), Get<T>(r.mid, i + n), Get<T>(r.up, i), Get<T>(r.down, i),
                      f));
}

// Eight 16-bit lanes times f as two vectors of four 32-bit products.
inline void Times(__m128i v, __m128i f, __m128i& lo, __m128i& hi) {
  const __m128i l = _mm_mullo_epi16(v, f), h = _mm_mulhi_epu16(v, f);
  lo = _mm_unpacklo_epi16(l, h);
  hi = _mm_unpackhi_epi16(l, h);
}

// (e * f) / 256 truncated toward zero, plus c, as in the plain formula.
inline __m128i Step(__m128i c, __m128i cf, __m128i lf, __m128i rf, __m128i uf, __m128i df) {
  __m128i ef = _mm_sub_epi32(_mm_slli_epi32(cf, 2), _mm_add_epi32(_mm_add_epi32(lf, rf), _mm_add_epi32(uf, df)));
  ef = _mm_add_epi32(ef, _mm_and_si128(_mm_srai_epi32(ef, 31), _mm_set1_epi32(255)));
  return _mm_add_epi32(c, _mm_srai_epi32(ef, 8));
}

// Eight samples at i as 16-bit lanes.
template <class T>
inline __m128i Load8(const uint8_t* row, uint32_t i) {
  if (sizeof(T) == 1)
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), _mm_setzero_si128());
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i));
}

// The eight-sample form of PlainRun: products are formed per term in 32 bits
// (c * f fits for 16-bit c and f <= 256), so no lane can overflow. The rest of
// the run is finished by the plain formula.
template <class T>
void VectorRun(const Rows& r, uint32_t from, uint32_t to, uint32_t n, uint32_t shift, int32_t f) {
  const __m128i vf = _mm_set1_epi16(int16_t(f));
  uint32_t i = from;
  for (; i + 8 <= to; i += 8) {
    const __m128i c = Load8<T>(r.mid, i);
    __m128i cl, ch, ll, lh, rl, rh, ul, uh, dl, dh;
    Times(c, vf, cl, ch);
    Times(Load8<T>(r.mid, i - n), vf, ll, lh);
    Times(Load8<T>(r.mid, i + n), vf, rl, rh);
    Times(Load8<T>(r.up, i), vf, ul, uh);
    Times(Load8<T>(r.down, i), vf, dl, dh);
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = Step(_mm_unpacklo_epi16(c, zero), cl, ll, rl, ul, dl);
    __m128i hi = Step(_mm_unpackhi_epi16(c, zero), ch, lh, rh, uh, dh);
    uint8_t* out = r.out + sizeof(T) * (i - shift);
    if (sizeof(T) == 1) {
      // Values lie within -1020 .. 1275: the saturating packs clamp them.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero));
    } else {
      const __m128i max = _mm_set1_epi32(65535), bias = _mm_set1_epi32(32768);
      auto clamp = [&](__m128i v) {
        v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
        const __m128i over = _mm_cmpgt_epi32(v, max);
        v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, max));
        return _mm_sub_epi32(v, bias);
      };
      const __m128i packed = _mm_xor_si128(_mm_packs_epi32(clamp(lo), clamp(hi)), _mm_set1_epi16(int16_t(0x8000)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    }
  }
  PlainRun<T>(r, i, to, n, shift, f);
}

// The inner pixels of an image of n samples per pixel, of which the first
// `colours` are sharpened; a fourth sample is alpha, set to 255.
template <class T>
void Inner(const IImageBitmap& src, IImageBitmap& dst, uint32_t n, bool alpha, bool cut, bool vector, int32_t f) {
  const uint32_t w = src.GetWidth(), h = src.GetHeight(), shift = cut ? n : 0;
  for (uint32_t y = 1; y + 1 < h; ++y) {
    const Rows r{src.GetRawData(y - 1), src.GetRawData(y), src.GetRawData(y + 1), dst.GetRawData(cut ? y - 1 : y)};
    const uint32_t from = n, to = n * (w - 1);
    if (vector)
      VectorRun<T>(r, from, to, n, shift, f);
    else
      PlainRun<T>(r, from, to, n, shift, f);
    if (alpha)
      for (uint32_t x = 1; x + 1 < w; ++x) r.out[4 * (x - (cut ? 1 : 0)) + 3] = 255;
  }
}

void Frame(const IImageBitmap& src, IImageBitmap& dst, uint32_t type, int32_t border) {
  const uint32_t w = src.GetWidth(), h = src.GetHeight();
  const uint32_t bytes = BitsPerPixel(type) / 8;
  const bool mono = type == kMono8 || type == kMono16, alpha = type == kRGBa8 || type == kBGRa8;
  const uint8_t blackAlpha[4] = {0, 0, 0, 255}, zero[6] = {};
  auto pixel = [&](uint32_t x, uint32_t y) {
    uint8_t* d = dst.GetRawData(y) + bytes * x;
    if (border != kBorderZero)
      std::memcpy(d, src.GetRawData(y) + bytes * x, bytes);
    else
      std::memcpy(d, alpha ? blackAlpha : zero, bytes);
  };
  for (uint32_t y : {0u, h - 1}) {
    if (border != kBorderZero)
      std::memcpy(dst.GetRawData(y), src.GetRawData(y), dst.GetLineSize());
    else if (mono)
      std::memset(dst.GetRawData(y), 0, dst.GetLineSize());
    else
      for (uint32_t x = 0; x < w; ++x) pixel(x, y);
  }
  for (uint32_t y = 1; y + 1 < h; ++y) {
    pixel(0, y);
    pixel(w - 1, y);
  }
}

}  // namespace

bool CSimpleSharpen::CreateParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CSimpleSharpenParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CSimpleSharpen::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleSharpenParams*>(params);
  if (!p || !source || !destination || source->GetRawDataSize() == 0) return false;
  uint32_t t = 0, w = 0, h = 0, px = 0, py = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  source->GetPadding(px, py);
  const bool accepted = t == kMono8 || t == kMono16 || t == kRGB8 || t == kBGR8 || t == kRGBa8 || t == kBGRa8 ||
                        t == kRGB16;
  if (w < 3 || h < 3 || !accepted) {
    if (Api())
      Api()->ExecuteAlgorithm(&m_copy, source, destination, nullptr, nullptr);
    else
      m_copy.Run(source, destination, nullptr, nullptr);
    return true;
  }
  // The kernels read the source while they write the destination.
  if (source == destination) return false;
  const int32_t border = p->BorderType();
  const bool cut = border == kBorderCut;
  if (!destination->Resize(t, cut ? w - 2 : w, cut ? h - 2 : h, px, py)) return false;
  // F = factor x 256 truncated toward zero. The vector kernels take F of 0
  // to 256 (the node's range); a factor set outside it directly runs plain.
  const double scaled = p->SharpenFactor() * 256;
  const int32_t f = scaled >= -(1 << 20) && scaled <= (1 << 20) ? int32_t(scaled) : 0;
  const bool sse = IsUsingSSE() && f >= 0 && f <= 256;
  switch (t) {
    case kMono8: Inner<uint8_t>(*source, *destination, 1, false, cut, sse, f); break;
    case kMono16: Inner<uint16_t>(*source, *destination, 1, false, cut, sse, f); break;
    case kRGBa8:
    case kBGRa8: Inner<uint8_t>(*source, *destination, 4, true, cut, sse, f); break;
    case kRGB16: Inner<uint16_t>(*source, *destination, 3, false, cut, false, f); break;
    default: Inner<uint8_t>(*source, *destination, 3, false, cut, false, f);
  }
  if (!cut) Frame(*source, *destination, t, border);
  return true;
}

IAlgorithm* MakeSimpleSharpen(CImageProcAPI* api) { return new CSimpleSharpen(api); }

}  // namespace tsx

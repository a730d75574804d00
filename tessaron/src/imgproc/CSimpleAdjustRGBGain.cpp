#include "imgproc/CSimpleAdjustRGBGain.h"

#include <emmintrin.h>

#include <cmath>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/SetPort.h"

namespace tsx {

template <class Base, bool Writable>
TThreeFloats<Base, Writable>::TThreeFloats(const char* description, double initial) : value{initial, initial, initial} {
  this->LoadXmlResource(description);
}
template <class Base, bool Writable>
void TThreeFloats<Base, Writable>::Read(void* buffer, int64_t address, int64_t length) {
  if (address >= 1 && address <= 3) port::PutFloat(buffer, length, value[address - 1]);
}
template <class Base, bool Writable>
void TThreeFloats<Base, Writable>::Write(const void* buffer, int64_t address, int64_t length) {
  if (Writable && address >= 1 && address <= 3) value[address - 1] = port::GetFloat(buffer, length);
}
template class TThreeFloats<CParams, true>;
template class TThreeFloats<CResults, false>;

bool CSimpleAdjustRGBGain::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleAdjustRGBGainParams();
  return *params != nullptr;
}

namespace {

// Both paths give the same samples: each gain is held to 0 ... 3.9 (a
// negative or not-a-number gain counts as 0) before it becomes
// g = trunc(gain * 64), at most 249, so an 8-bit product fits a 16-bit lane;
// a sample becomes min(in * g / 64, max); the fourth byte of RGBa8 and BGRa8
// becomes 255.
int32_t Fixed(double gain) {
  if (!(gain > 0)) return 0;
  return int32_t(std::min(gain, 3.9) * 64.0);
}

inline uint8_t Scale8(uint32_t in, int32_t g) { return uint8_t(std::min<uint32_t>(in * uint32_t(g) >> 6, 255)); }
inline uint16_t Scale16(uint32_t in, int32_t g) {
  return uint16_t(std::min<uint32_t>(in * uint32_t(g) >> 6, 65535));
}

// Eight 8-bit samples through eight 16-bit gains.
inline void Scale8x8(const uint8_t* in, uint8_t* out, __m128i gains, __m128i orMask) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero);
  const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(v, gains), 6);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_packus_epi16(scaled, zero), orMask));
}

struct Job {
  const IImageBitmap* source;
  IImageBitmap* destination;
  uint32_t type, w, h;
  int32_t g[3];  // red, green, blue
  bool sse;
};

// Mono and Bayer: the gain of each column parity of a row.
void RunMosaic(const Job& j) {
  const bool wide = bayer::Is16(j.type) || j.type == layout::kMono16;
  const bool mosaic = layout::IsBayer(j.type);
  for (uint32_t y = 0; y < j.h; ++y) {
    const int32_t ge = j.g[mosaic ? layout::BayerColour(j.type, 0, y) : 0];
    const int32_t go = j.g[mosaic ? layout::BayerColour(j.type, 1, y) : 0];
    const uint8_t* in = j.source->GetRawData(y);
    uint8_t* out = j.destination->GetRawData(y);
    uint32_t x = 0;
    if (wide) {
      for (; x < j.w; ++x) layout::Store16(out, x, Scale16(layout::Load16(in, x), x & 1 ? go : ge));
      continue;
    }
    if (j.sse) {
      const __m128i gains = _mm_setr_epi16(short(ge), short(go), short(ge), short(go), short(ge), short(go),
                                           short(ge), short(go));
      for (; x + 8 <= j.w; x += 8) Scale8x8(in + x, out + x, gains, _mm_setzero_si128());
    }
    for (; x < j.w; ++x) out[x] = Scale8(in[x], x & 1 ? go : ge);
  }
}

void RunPacked(const Job& j, const layout::Packed& p) {
  const int32_t g[3] = {j.g[p.colour[0]], j.g[p.colour[1]], j.g[p.colour[2]]};
  for (uint32_t y = 0; y < j.h; ++y) {
    const uint8_t* in = j.source->GetRawData(y);
    uint8_t* out = j.destination->GetRawData(y);
    uint32_t x = 0;
    if (p.wide) {
      for (uint32_t i = 0; i < 3 * j.w; ++i) layout::Store16(out, i, Scale16(layout::Load16(in, i), g[i % 3]));
      continue;
    }
    if (j.sse && p.alpha) {
      const __m128i gains = _mm_setr_epi16(short(g[0]), short(g[1]), short(g[2]), 0, short(g[0]), short(g[1]),
                                           short(g[2]), 0);
      const __m128i alpha = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0);
      for (; x + 2 <= j.w; x += 2) Scale8x8(in + 4 * x, out + 4 * x, gains, alpha);
    }
    for (; x < j.w; ++x) {
      const uint8_t* a = in + std::size_t(p.components) * x;
      uint8_t* b = out + std::size_t(p.components) * x;
      for (uint32_t c = 0; c < 3; ++c) b[c] = Scale8(a[c], g[c]);
      if (p.alpha) b[3] = 255;
    }
  }
}

}  // namespace

bool CSimpleAdjustRGBGain::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleAdjustRGBGainParams*>(params);
  if (!p || !source || !destination) return false;
  const double* gain = p->value;
  if (gain[0] == 1.0 && gain[1] == 1.0 && gain[2] == 1.0) return CopyFallback(source, destination);
  Job j{source, destination, 0, 0, 0, {Fixed(gain[0]), Fixed(gain[1]), Fixed(gain[2])}, IsUsingSSE()};
  source->GetPixelType(j.type);
  source->GetSize(j.w, j.h);
  if (source != destination &&
      !destination->Resize(j.type, j.w, j.h, source->GetPaddingX(), source->GetPaddingY()))
    return false;
  layout::Packed packed;
  if (j.type == layout::kMono8 || j.type == layout::kMono16 || layout::IsBayer(j.type))
    RunMosaic(j);
  else if (layout::PackedOf(j.type, packed))
    RunPacked(j, packed);
  else
    CopyFallback(source, destination);
  return true;
}

IAlgorithm* MakeSimpleAdjustRGBGain(CImageProcAPI*) { return new CSimpleAdjustRGBGain(); }

}  // namespace tsx

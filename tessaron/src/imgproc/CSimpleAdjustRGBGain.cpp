/*
 * Multiplies the samples of an image by one gain per colour. Run turns the three gains into fixed
 * point, puts them in a Job with the image size and type, and passes it to one row loop for mono
 * and Bayer data or another for packed colour. Gains of exactly 1 and other pixel types go to a
 * plain copy. The SSE switch is read once per run and affects results as well as speed, because it
 * limits the gains and decides what a fourth byte becomes.
 */
#include "imgproc/CSimpleAdjustRGBGain.h"

#include <emmintrin.h>

#include <algorithm>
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
  // Address n maps to value[n - 1]; any other address leaves the buffer untouched.
  if (address >= 1 && address <= 3) port::PutFloat(buffer, length, value[address - 1]);
}
template <class Base, bool Writable>
void TThreeFloats<Base, Writable>::Write(const void* buffer, int64_t address, int64_t length) {
  // With Writable false the condition fails for every address, so a result node keeps its values.
  if (Writable && address >= 1 && address <= 3) value[address - 1] = port::GetFloat(buffer, length);
}
// The member bodies live here and the header declares these two as extern templates, so another
// combination needs a line in both places.
template class TThreeFloats<CParams, true>;
template class TThreeFloats<CResults, false>;

// The caller gets the new node and gives it back through DestroyParams; a failed allocation leaves
// *params null and returns false.
bool CSimpleAdjustRGBGain::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleAdjustRGBGainParams();
  return *params != nullptr;
}

namespace {

// g = trunc(gain * 64) (a negative or not-a-number gain counts as 0); a
// sample becomes min(in * g / 64, max). The SSE path holds each gain to 3.9
// first (g at most 249, so an 8-bit product fits a 16-bit lane); the plain
// path takes the gain as it is, held only where every non-zero sample
// saturates anyway (65536), so that g and the product stay in range.
uint32_t Fixed(double gain, bool sse) {
  // The negated test also catches not-a-number, for which gain > 0 is false.
  if (!(gain > 0)) return 0;
  // A gain of 1.5 gives 96, so a sample of 100 becomes 9600 >> 6 = 150.
  return uint32_t(std::min(gain, sse ? 3.9 : 65536.0) * 64.0);
}

inline uint8_t Scale8(uint32_t in, uint32_t g) { return uint8_t(std::min<uint64_t>(uint64_t(in) * g >> 6, 255)); }
inline uint16_t Scale16(uint32_t in, uint32_t g) {
  return uint16_t(std::min<uint64_t>(uint64_t(in) * g >> 6, 65535));
}

// Eight 8-bit samples through eight 16-bit gains (each at most 249).
inline void Scale8x8(const uint8_t* in, uint8_t* out, __m128i gains) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero);
  // The largest product, 249 * 255 = 63495, fits the low 16 bits; shifted it is at most 992, so
  // the signed pack below clamps it to 255 and never sees a negative lane.
  const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(v, gains), 6);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(scaled, zero));
}

struct Job {
  const IImageBitmap* source;
  IImageBitmap* destination;
  uint32_t type, w, h;
  uint32_t g[3];  // red, green, blue
  bool sse;
};

// Mono and Bayer: the gain of each column parity of a row.
void RunMosaic(const Job& j) {
  const bool wide = bayer::Is16(j.type) || j.type == layout::kMono16;
  const bool mosaic = layout::IsBayer(j.type);
  for (uint32_t y = 0; y < j.h; ++y) {
    // Colours in a Bayer row alternate, so the gains of columns 0 and 1 serve the whole row; mono
    // takes the first gain for both.
    const uint32_t ge = j.g[mosaic ? layout::BayerColour(j.type, 0, y) : 0];
    const uint32_t go = j.g[mosaic ? layout::BayerColour(j.type, 1, y) : 0];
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
      // Steps of 8 keep even columns in even lanes, so the scalar tail continues with the same
      // parity: a width of 21 takes two steps, then columns 16 to 20.
      for (; x + 8 <= j.w; x += 8) Scale8x8(in + x, out + x, gains);
    }
    for (; x < j.w; ++x) out[x] = Scale8(in[x], x & 1 ? go : ge);
  }
}

void RunPacked(const Job& j, const layout::Packed& p) {
  // Reorders the gains from red, green, blue to memory order; colour = {2, 1, 0} puts the blue
  // gain first.
  const uint32_t g[3] = {j.g[p.colour[0]], j.g[p.colour[1]], j.g[p.colour[2]]};
  for (uint32_t y = 0; y < j.h; ++y) {
    const uint8_t* in = j.source->GetRawData(y);
    uint8_t* out = j.destination->GetRawData(y);
    uint32_t x = 0;
    if (p.wide) {
      for (uint32_t i = 0; i < 3 * j.w; ++i) layout::Store16(out, i, Scale16(layout::Load16(in, i), g[i % 3]));
      continue;
    }
    if (j.sse && p.alpha) {
      // The fourth byte goes through a gain of 64/64: the source's value.
      const __m128i gains = _mm_setr_epi16(short(g[0]), short(g[1]), short(g[2]), 64, short(g[0]), short(g[1]),
                                           short(g[2]), 64);
      for (; x + 2 <= j.w; x += 2) Scale8x8(in + 4 * x, out + 4 * x, gains);
    }
    for (; x < j.w; ++x) {
      const uint8_t* a = in + std::size_t(p.components) * x;
      uint8_t* b = out + std::size_t(p.components) * x;
      for (uint32_t c = 0; c < 3; ++c) b[c] = Scale8(a[c], g[c]);
      // With SSE an odd last pixel must keep its fourth byte, as the pairs above do; the plain
      // path writes 255.
      if (p.alpha) b[3] = j.sse ? a[3] : 255;
    }
  }
}

}  // namespace

bool CSimpleAdjustRGBGain::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleAdjustRGBGainParams*>(params);
  if (!p || !source || !destination) return false;
  const double* gain = p->value;
  if (gain[0] == 1.0 && gain[1] == 1.0 && gain[2] == 1.0) return CopyFallback(source, destination);
  const bool sse = IsUsingSSE();
  Job j{source, destination, 0, 0, 0, {Fixed(gain[0], sse), Fixed(gain[1], sse), Fixed(gain[2], sse)}, sse};
  source->GetPixelType(j.type);
  source->GetSize(j.w, j.h);
  // An in-place run needs no resize, and the loops load each sample before storing over it.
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

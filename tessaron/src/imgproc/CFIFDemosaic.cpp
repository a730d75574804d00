/*
 * Turns 8-bit Bayer mosaics into BGRa8 by one of three methods, fixed when the object is
 * constructed. Run checks its input and sizes the destination, then either writes the raw colours
 * itself or calls Kernel. Kernel interpolates the interior first and afterwards fills the frame
 * its neighbourhood cannot cover, unless the border is cut off. Other pixel types go to
 * CopyFallback.
 */
#include "imgproc/CFIFDemosaic.h"

#include "imgproc/CCopyImageBitmap.h"

namespace tsx {

namespace {

// Indexed by EKind, so the rows must keep the order of the enumerators.
const char* const kNames[3][2] = {{"fifdemosaicbilinear", "FIFDemosaicBilinear"},
                                  {"fifdemosaichqlinear", "FIFDemosaicHQLinear"},
                                  {"fifdemosaicrawcolor", "FIFDemosaicRawColor"}};

inline void Put(uint8_t* p, int32_t r, int32_t g, int32_t b) {  // the fourth byte is left as it is
  p[0] = uint8_t(b);
  p[1] = uint8_t(g);
  p[2] = uint8_t(r);
}

inline void RawColour(uint8_t* p, bayer::ESite site, int32_t c) {
  switch (site) {
    case bayer::kR: Put(p, c, 0, 0); break;
    case bayer::kB: Put(p, 0, 0, c); break;
    // Both green sites land here.
    default: Put(p, 0, c, 0);
  }
}

inline int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Counters are 32 bits wide, so any size the bitmap holds terminates.
void Kernel(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h, bayer::Phase phase, int32_t border,
            CFIFDemosaic::EKind kind) {
  // How far the kernel reaches to each side, and so the width of the frame it cannot compute.
  const uint32_t n = kind == CFIFDemosaic::kBilinear ? 1 : 2;
  const uint32_t shift = border == kBorderCut ? n : 0;
  // Output pixels per line. Cutting a 10-pixel line for the 5x5 kernel leaves 10 - 4 = 6, and
  // source pixel (2, 2) becomes output pixel (0, 0). Run has refused sizes for which this would
  // wrap below zero.
  const uint32_t dw = w - 2 * shift;
  auto v = [&](uint32_t x, uint32_t y) { return int32_t(src[size_t(y) * w + x]); };
  // Written as y + n < h because h - n would wrap for an image smaller than n, while this form
  // just runs no iteration.
  for (uint32_t y = n; y + n < h; ++y) {
    for (uint32_t x = n; x + n < w; ++x) {
      const bayer::ESite site = phase.At(x, y);
      const int32_t C = v(x, y), N = v(x, y - 1), S = v(x, y + 1), W = v(x - 1, y), E = v(x + 1, y);
      const int32_t D = v(x - 1, y - 1) + v(x + 1, y - 1) + v(x - 1, y + 1) + v(x + 1, y + 1);
      int32_t g = 0, y1 = 0, y2 = 0;  // green; for chroma sites the opposite chroma, for green sites row and column chroma
      if (kind == CFIFDemosaic::kBilinear) {
        // At a red or blue site the four direct neighbours are green and the four diagonal ones
        // carry the opposite chroma.
        if (site == bayer::kR || site == bayer::kB) {
          g = (N + S + W + E) >> 2;
          y1 = D >> 2;
        } else {
          g = C;
          y1 = (W + E) >> 1;
        }
        y2 = (N + S) >> 1;
      } else {
        const int32_t F = v(x, y - 2) + v(x, y + 2) + v(x - 2, y) + v(x + 2, y);
        if (site == bayer::kR || site == bayer::kB) {
          // The weights add up to 16 (16 + 8 - 8), so a flat area of 100 stays 100 after the
          // shift. The negative weights can leave the byte range: C, N, S, W and E at 0 with the
          // four outer samples at 255 give a negative sum, which Clamp8 turns into 0.
          g = Clamp8((4 * (N + S + W + E) + 8 * C - 2 * F) >> 4);
          y1 = Clamp8((12 * C + 4 * D - 3 * F) >> 4);
        } else {
          const int32_t NNSS = v(x, y - 2) + v(x, y + 2), WWEE = v(x - 2, y) + v(x + 2, y);
          g = C;
          // Again 16 in total: 16 + 10 + 2 - 12. The column formula below is the same with rows
          // and columns exchanged.
          y1 = Clamp8((8 * (W + E) + 10 * C + NNSS - 2 * (D + WWEE)) >> 4);
          y2 = Clamp8((8 * (N + S) + 10 * C + WWEE - 2 * (D + NNSS)) >> 4);
        }
      }
      uint8_t* p = dst + 4 * (size_t(y - shift) * dw + (x - shift));
      switch (site) {
        case bayer::kR: Put(p, C, g, y1); break;
        case bayer::kB: Put(p, y1, g, C); break;
        // Beside a kGr site the row neighbours are red, beside a kGb site they are blue, so y1 and
        // y2 change places.
        case bayer::kGr: Put(p, y1, g, y2); break;
        case bayer::kGb: Put(p, y2, g, y1); break;
      }
    }
  }
  if (border == kBorderCut) return;
  // Here the output has the source's size, so positions need no shift. Border types other than
  // black show each frame sample in its own colour.
  bayer::ForFrame(w, h, n, [&](uint32_t x, uint32_t y) {
    uint8_t* p = dst + 4 * (size_t(y) * w + x);
    if (border == kBorderBlack)
      Put(p, 0, 0, 0);
    else
      RawColour(p, phase.At(x, y), v(x, y));
  });
}

}  // namespace

CFIFDemosaic::CFIFDemosaic(EKind kind)
    : CAlgorithm(kNames[kind][0], kNames[kind][1], kAlgorithmDemosaic, nullptr), m_kind(kind) {}

bool CFIFDemosaic::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  int32_t border = kBorderBilinear;
  // The raw colours have no border to treat, so that kind runs without params.
  if (m_kind != kRawColor) {
    auto* p = params ? dynamic_cast<CDemosaicParams*>(params) : nullptr;
    if (!p) return false;
    border = p->BorderType();
  }
  // Using one bitmap for both is refused because the destination is resized before the source is
  // read.
  if (!source || !destination || source->GetRawDataSize() == 0 || source == destination) return false;
  uint32_t type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  source->GetSize(w, h);
  if (!bayer::Is8(type)) return CopyFallback(source, destination);
  // The source is read as w x h packed samples from its first line.
  if (uint64_t(w) * h > source->GetRawDataSize()) return false;
  const bayer::Phase phase = bayer::PhaseOf(type);
  if (m_kind == kRawColor) {
    if (!destination->Resize(bayer::kBGRa8, w, h, 0, 0)) return false;
    const uint8_t* src = source->GetRawData(0);
    uint8_t* dst = destination->GetRawData(0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) RawColour(dst + 4 * (size_t(y) * w + x), phase.At(x, y), src[size_t(y) * w + x]);
    return true;
  }
  const uint32_t n = m_kind == kBilinear ? 1 : 2;
  // Both sides together: the 5x5 kernel cuts 4, so a width of 4 is refused and a width of 5 leaves
  // one column.
  const uint32_t cut = border == kBorderCut ? 2 * n : 0;
  // Nothing left inside the frame: refused rather than sized from nothing.
  if (w <= cut || h <= cut) return false;
  if (!destination->Resize(bayer::kBGRa8, w - cut, h - cut, 0, 0)) return false;
  Kernel(source->GetRawData(0), destination->GetRawData(0), w, h, phase, border, m_kind);
  return true;
}

IAlgorithm* MakeFIFDemosaicBilinear(CImageProcAPI*) { return new CFIFDemosaic(CFIFDemosaic::kBilinear); }
IAlgorithm* MakeFIFDemosaicHQLinear(CImageProcAPI*) { return new CFIFDemosaic(CFIFDemosaic::kHQLinear); }
IAlgorithm* MakeFIFDemosaicRawColor(CImageProcAPI*) { return new CFIFDemosaic(CFIFDemosaic::kRawColor); }

}  // namespace tsx

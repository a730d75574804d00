/*
 * One per-pixel loop serves both the whole-image kernel and the frame pass; it reads no
 * neighbours, so edge pixels need no special formula.
 */
#include "imgproc/CSimpleDemosaicColorized.h"

namespace tsx {

namespace {

template <class T>
void Colorize(const IImageBitmap& source, IImageBitmap& destination, bayer::Phase phase, uint32_t k) {
  using P = bayer::Pixels<T>;
  bayer::ForFrame(source.GetWidth(), source.GetHeight(), k, [&](uint32_t x, uint32_t y) {
    const int32_t c = P::Load(source.GetRawData(y), x);
    uint8_t* d = destination.GetRawData(y);
    switch (phase.At(x, y)) {
      case bayer::kR: P::Store(d, x, c, 0, 0); break;
      case bayer::kB: P::Store(d, x, 0, 0, c); break;
      // Both green sites, kGr and kGb, land here.
      default: P::Store(d, x, 0, c, 0);
    }
  });
}

}  // namespace

void ColorizedFramePass(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k) {
  // Any type that is not 8-bit is read as 16-bit samples.
  if (bayer::Is8(type))
    Colorize<uint8_t>(source, destination, bayer::PhaseOf(type), k);
  else
    Colorize<uint16_t>(source, destination, bayer::PhaseOf(type), k);
}

void CSimpleDemosaicColorized::Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t,
                                      bool) {
  // With k 0 the pass covers the border too, so the border type is ignored.
  ColorizedFramePass(source, destination, type, 0);
}

IAlgorithm* MakeSimpleDemosaicColorized(CImageProcAPI*) { return new CSimpleDemosaicColorized(); }

}  // namespace tsx

#pragma once
// Bilinear demosaic with rounding pairwise averages; its border formulas
// reach every pixel, so its plain kernel also fills the frames of the larger
// kernels.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CSimpleDemosaicBilinear : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicBilinear() : CSimpleDemosaicBase("SimpleDemosaicBilinear", 3, 1) {}

 protected:
  void Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
              bool useSSE) override;
};

// The plain bilinear pixels within k of an edge, written in place into a
// destination of the source's size.
void BilinearFramePass(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k);
// The same for the rows [y0, y1) alone.
void BilinearFrameBand(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k,
                       uint32_t y0, uint32_t y1);

// Outputs of at least this size are written around the caches (streaming
// stores, no read of the lines first): beyond about half the last-level
// cache, the next frame's reads would not find them there anyway.
inline constexpr uint32_t kStreamBytes = 16u << 20;

IAlgorithm* MakeSimpleDemosaicBilinear(CImageProcAPI*);

}  // namespace tsx

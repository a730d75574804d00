#pragma once
// Gradient-corrected linear demosaic: every missing colour is a fixed 5x5
// integer kernel over the raw samples; the frame of two pixels follows the
// border type.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CSimpleDemosaicHQLinear : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicHQLinear() : CSimpleDemosaicBase("SimpleDemosaicHQLinear", 3, 2) {}

 protected:
  void Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
              bool useSSE) override;
};

IAlgorithm* MakeSimpleDemosaicHQLinear(CImageProcAPI*);

}  // namespace tsx

#pragma once
// Demosaic by OpenCV's Bayer conversion; RGB8 or RGB16 output. The border
// type acts only as a two-pixel crop before the conversion.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CSimpleDemosaicOpenCV : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicOpenCV() : CSimpleDemosaicBase("SimpleDemosaicOpenCV", 3, 2) {}
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 protected:
  void Kernel(const IImageBitmap&, IImageBitmap&, uint32_t, int32_t, bool) override {}
};

IAlgorithm* MakeSimpleDemosaicOpenCV(CImageProcAPI*);

}  // namespace tsx

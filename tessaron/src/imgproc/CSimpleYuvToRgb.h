#pragma once
// YUV 4:2:2 (U, Y, V, Y per pixel pair) to three interleaved bytes B, G, R per
// pixel through OpenCV's colour conversion; other types are copied.
#include "imgproc/CAlgorithm.h"
#include "imgproc/CCopyImageBitmap.h"

namespace tsx {

class CSimpleYuvToRgb : public CAlgorithm {
 public:
  CSimpleYuvToRgb() : CAlgorithm("SimpleYUVToRGB", "SimpleYUVToRGB", kAlgorithmOther, nullptr) {}
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 private:
  CCopyImageBitmap m_copy;
};

IAlgorithm* MakeSimpleYuvToRgb(CImageProcAPI*);

}  // namespace tsx

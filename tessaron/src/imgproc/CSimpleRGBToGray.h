#pragma once
// Colour to monochrome of the same sample depth with the Rec. 709 luma
// weights in units of 1/256.
#include "imgproc/CAlgorithm.h"

namespace tsx {

class CSimpleRGBToGray : public CAlgorithm {
 public:
  CSimpleRGBToGray() : CAlgorithm("SimpleRGBToGray", "SimpleRGBToGray", kAlgorithmOther, nullptr) {}
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeSimpleRGBToGray(CImageProcAPI*);

}  // namespace tsx

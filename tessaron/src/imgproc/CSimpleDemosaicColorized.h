#pragma once
// Shows the mosaic in colour: each raw sample in the channel of its own Bayer
// colour, the two others 0.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CSimpleDemosaicColorized : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicColorized() : CSimpleDemosaicBase("SimpleDemosaicColorized", 3, 0) {}

 protected:
  void Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
              bool useSSE) override;
};

// Writes the colorized pixels within k of an edge (all for k 0) into a
// destination of the source's size, leaving the others as they are.
void ColorizedFramePass(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, uint32_t k);

IAlgorithm* MakeSimpleDemosaicColorized(CImageProcAPI*);

}  // namespace tsx

#pragma once
// Edge-directed demosaic by patterned pixel grouping: a green plane taken
// along the direction of least change, then red and blue by hue transit
// along the shape of the green plane.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CSimpleDemosaicPixelGroup : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicPixelGroup() : CSimpleDemosaicBase("SimpleDemosaicPixelGroup", 7, 3) {}

 protected:
  void Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
              bool useSSE) override;
};

// Hue transit along a line of greens l1, l2, l3 (l2 at the pixel filled)
// whose ends hold u1 and u3 of the colour filled; not clamped.
int64_t HueTransit(int64_t l1, int64_t l2, int64_t l3, int64_t u1, int64_t u3);

IAlgorithm* MakeSimpleDemosaicPixelGroup(CImageProcAPI*);

}  // namespace tsx

#pragma once
// The FIF demosaics of 8-bit Bayer images: four-neighbour bilinear with
// truncating means, the 5x5 gradient-corrected kernels in sixteenths, and the
// raw colours. The source and destination are read and written as tightly
// packed arrays; only bytes B, G and R of the BGRa8 output are written.
#include "imgproc/CDemosaicParams.h"

namespace tsx {

class CFIFDemosaic : public CAlgorithm {
 public:
  enum EKind { kBilinear, kHQLinear, kRawColor };
  explicit CFIFDemosaic(EKind kind);
  bool CreateParams(IParams** params) override { return CreateDemosaicParams(params); }
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 private:
  EKind m_kind;
};

IAlgorithm* MakeFIFDemosaicBilinear(CImageProcAPI*);
IAlgorithm* MakeFIFDemosaicHQLinear(CImageProcAPI*);
IAlgorithm* MakeFIFDemosaicRawColor(CImageProcAPI*);

}  // namespace tsx

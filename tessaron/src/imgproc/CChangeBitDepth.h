#pragma once
// Converts between 8-, 10-, 12- (unpacked or packed) and 16-bit samples,
// keeping values aligned on their most significant bit.
#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CChangeBitDepthParams : public CParameterSet {
 public:
  CChangeBitDepthParams() : CParameterSet("CChangeBitDepthParams") {}
  int32_t& BitDepth() { return *Integer(1); }  // 8, 10, 12 or 16; anything else copies
};

class CChangeBitDepth : public CAlgorithm {
 public:
  CChangeBitDepth() : CAlgorithm("changebitdepth", "ChangeBitDepth", kAlgorithmOther, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeChangeBitDepth(CImageProcAPI*);

}  // namespace tsx

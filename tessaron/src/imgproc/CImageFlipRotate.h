#pragma once
// Mirrors and turns images by quarter turns in one pass; Bayer images come
// out under the phase the transformed mosaic shows.
#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CImageFlipRotateParams : public CParameterSet {
 public:
  CImageFlipRotateParams();
  std::string& FlipType() { return *Text(1); }  // "Vertical", "Horizontal", anything else: none
  int32_t& RotateValue() { return *Integer(2); }  // clockwise 90, 180 or 270; anything else: none

  // Flip part ORed with rotation part; bit kQuarterTurn exchanges width and
  // height. 0: nothing to do.
  static constexpr uint32_t kVertical = 0x10000, kHorizontal = 0x1000, kRotate90 = 0x100001, kRotate180 = 0x10,
                            kRotate270 = 0x100100, kQuarterTurn = 0x100000;
  uint32_t TransformCode();

  // A flip type longer than the register leaves room for is cut, not refused.
  void Write(const void* buffer, int64_t address, int64_t length) override;
};

class CImageFlipRotate : public CAlgorithm {
 public:
  explicit CImageFlipRotate(CImageProcAPI* api)
      : CAlgorithm("ImageFlipRotate", "ImageFlipRotate", kAlgorithmOther, api) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeImageFlipRotate(CImageProcAPI*);

}  // namespace tsx

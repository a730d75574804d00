#pragma once
// Adds SharpenFactor times the 4-neighbour Laplacian to every inner pixel,
// each colour channel on its own; BorderType says what becomes of the frame.
#include "imgproc/CAlgorithm.h"
#include "imgproc/CCopyImageBitmap.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleSharpenParams : public CParameterSet {
 public:
  CSimpleSharpenParams() : CParameterSet("CSimpleSharpenParams") {
    SharpenFactor() = 0.2;
    BorderType() = 4;
  }
  double& SharpenFactor() { return *Float(1); }
  // 1: frame zero (alpha 255); 2: frame not produced; any other: frame copied.
  int32_t& BorderType() { return *Integer(2); }
};

class CSimpleSharpen : public CAlgorithm {
 public:
  explicit CSimpleSharpen(CImageProcAPI* api)
      : CAlgorithm("SimpleSharpen", "SimpleSharpen", kAlgorithmSharpen, api) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 private:
  CCopyImageBitmap m_copy;
};

IAlgorithm* MakeSimpleSharpen(CImageProcAPI*);

}  // namespace tsx

#pragma once
// Per-colour gains on mono, Bayer and packed colour images, in fixed point
// with 6 fractional bits.
#include <cstdint>
#include <string>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

// Three doubles on float registers 1 to 3 (red, green, blue); Writable false
// makes the port ignore writes.
template <class Base, bool Writable>
class TThreeFloats : public Base {
 public:
  TThreeFloats(const char* description, double initial);
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  double value[3];  // red, green, blue
};

class CSimpleAdjustRGBGainParams : public TThreeFloats<CParams, true> {
 public:
  CSimpleAdjustRGBGainParams() : TThreeFloats("CSimpleAdjustRGBGainParams", 1.0) {}
};

class CSimpleAdjustRGBGain : public CAlgorithm {
 public:
  CSimpleAdjustRGBGain() : CAlgorithm("SimpleAdjustRGBGain", "SimpleAdjustRGBGain", kAlgorithmOther, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

extern template class TThreeFloats<CParams, true>;
extern template class TThreeFloats<CResults, false>;

}  // namespace tsx

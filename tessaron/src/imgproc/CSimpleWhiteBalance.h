#pragma once
// White-balance gains from the mean red, green and blue of an image: the
// brightest channel is the reference, the others are raised to meet it.
#include "imgproc/CSimpleAdjustRGBGain.h"

namespace tsx {

class CSimpleWhiteBalanceParams : public TThreeFloats<CParams, true> {
 public:
  CSimpleWhiteBalanceParams() : TThreeFloats("CSimpleWhiteBalanceParams", 0.0) {}
};

class CSimpleWhiteBalanceResults : public TThreeFloats<CResults, false> {
 public:
  CSimpleWhiteBalanceResults() : TThreeFloats("CSimpleWhiteBalanceResults", 1.0) {}
};

class CSimpleWhiteBalance : public CAlgorithm {
 public:
  CSimpleWhiteBalance() : CAlgorithm("SimpleWhiteBalance", "SimpleWhiteBalance", kAlgorithmWhiteBalance, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

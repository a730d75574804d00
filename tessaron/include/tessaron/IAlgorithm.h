#pragma once
// An image-processing algorithm: identity, its parameter and result sets, the
// vectorised-kernel switch and Run. The order of the operations is part of
// the library's interface.
#include <cstdint>
#include <string>

#include "tessaron/IImageBitmap.h"
#include "tessaron/INodeTree.h"

namespace tsx {

// Class numbers of GetClass.
enum EAlgorithmClass : int32_t {
  kAlgorithmWhiteBalance = 1,
  kAlgorithmAutoExposure = 2,
  kAlgorithmSharpen = 3,
  kAlgorithmDemosaic = 4,
  kAlgorithmOther = 5,
};

class IAlgorithm {
 public:
  virtual ~IAlgorithm() = default;
  virtual std::string GetName() = 0;
  virtual std::string GetDescription() = 0;
  virtual int32_t GetClass() = 0;
  // The caller owns what Create hands out and gives it back through the
  // matching Destroy of the same algorithm; null when it has none.
  virtual bool CreateParams(IParams** params) = 0;
  virtual bool DestroyParams(IParams* params) = 0;
  virtual bool CreateResults(IResults** results) = 0;
  virtual bool DestroyResults(IResults* results) = 0;
  virtual bool IsUsingSSE() = 0;
  virtual void SetUsingSSE(bool use) = 0;
  virtual bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) = 0;
};

}  // namespace tsx

#pragma once
// A 3x3 matrix over every pixel's (red, green, blue), in fixed point with 10
// fractional bits, clamped to the sample range.
#include <cstdint>
#include <string>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleMatrixMultRGBParams : public CParams {
 public:
  CSimpleMatrixMultRGBParams() { LoadXmlResource("CSimpleMatrixMultRGBParams"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void LoadSettings(const std::string& path);
  void SaveSettings(const std::string& path) const;
  void Identity();

  // Row-major: row r gives output channel r, column c weighs input channel c.
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool loaded = false;
};

class CSimpleMatrixMultRGB : public CAlgorithm {
 public:
  CSimpleMatrixMultRGB() : CAlgorithm("SimpleMatrixMultRGB", "SimpleMatrixMultRGB", kAlgorithmOther, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

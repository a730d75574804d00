/*
 * Declares an algorithm with its parameter and result nodes: a caller has the algorithm create
 * both, sets the grid step, runs it, reads the means and returns the nodes for deletion.
 */
#pragma once
// Mean red, green and blue of an image, sampled on a decimated grid.
#include <cstdint>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleAverageParams : public CParams {
 public:
  CSimpleAverageParams() { LoadXmlResource("CSimpleAverageParams"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Grid step in pixels. Run repeats this 8 for calls without parameters, so change both together.
  uint32_t decimation = 8;
};

class CSimpleAverageResults : public CResults {
 public:
  CSimpleAverageResults() { LoadXmlResource("CSimpleAverageResults"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  // The empty body makes the result registers read-only.
  void Write(const void*, int64_t, int64_t) override {}
  double red = 0, green = 0, blue = 0;
};

class CSimpleAverage : public CAlgorithm {
 public:
  explicit CSimpleAverage(CImageProcAPI* api) : CAlgorithm("SimpleAverage", "SimpleAverage", kAlgorithmOther, api) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

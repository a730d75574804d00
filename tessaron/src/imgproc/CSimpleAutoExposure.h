#pragma once
// The automatic exposure control law: the next exposure and gain from the
// image's means, the values that produced it and a target brightness.
#include <cstdint>
#include <string>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleAutoExposureParams : public CParams {
 public:
  CSimpleAutoExposureParams() { LoadXmlResource("CSimpleAutoExposureParams"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Settings file: target, gain range, exposure limits and dead band. Files
  // that cannot be read or have no "values" root are ignored.
  void LoadSettings(const std::string& path);
  void SaveSettings(const std::string& path) const;

  double oldExposure = 20000.0, minExposure = 100.0, maxExposure = 300000.0, threshold = 10.0;
  double red = 0, green = 0, blue = 0;
  double defaultGain = 0, maxGainOffset = 12.0, oldGain = 0, target = 127.5;
  bool loaded = false;
};

class CSimpleAutoExposureResults : public CResults {
 public:
  CSimpleAutoExposureResults() { LoadXmlResource("CSimpleAutoExposureResults"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void*, int64_t, int64_t) override {}
  double newExposure = 20000.0, newGain = 0;
};

class CSimpleAutoExposure : public CAlgorithm {
 public:
  CSimpleAutoExposure() : CAlgorithm("SimpleAutoExposure", "SimpleAutoExposure", kAlgorithmAutoExposure, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

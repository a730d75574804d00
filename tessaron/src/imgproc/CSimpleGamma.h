#pragma once
// Gamma curves with gain and offset per channel, applied through the tables
// of a private lookup-table set that are rebuilt only when needed.
#include <cstdint>
#include <memory>
#include <string>

#include "imgproc/CSimpleLUTTable.h"

namespace tsx {

class CSimpleGammaParams : public CParams {
 public:
  CSimpleGammaParams() { LoadXmlResource("CSimpleGammaParams"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void LoadSettings(const std::string& path);
  void SaveSettings(const std::string& path) const;
  bool Neutral() const;
  // Fills the inner tables for n entries from the curves.
  void Build(uint32_t n);

  CSimpleLUTTableParams tables;  // the computed tables; not reachable through these nodes
  double gamma[3] = {1, 1, 1}, gain[3] = {1, 1, 1}, offset[3] = {0, 0, 0};  // red, green, blue
  bool inverse = false, monochrome = false, loaded = false;
};

class CSimpleGamma : public CAlgorithm {
 public:
  explicit CSimpleGamma(CImageProcAPI* api)
      : CAlgorithm("SimpleGamma", "SimpleGamma", kAlgorithmOther, api), m_lut(new CSimpleLUTTable(api)) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  void SetUsingThreads(bool use) override {
    CAlgorithm::SetUsingThreads(use);
    m_lut->SetUsingThreads(use);
  }

 private:
  std::unique_ptr<CSimpleLUTTable> m_lut;
};

// Entries of the table a pixel type needs: 2 to the power of its sample depth.
uint32_t GammaTableSize(uint32_t pixelType);

}  // namespace tsx

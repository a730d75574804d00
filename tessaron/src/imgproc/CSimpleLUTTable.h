#pragma once
// Lookup tables for red, green and blue (up to 65536 16-bit entries each),
// chosen per component, per mosaic position or red for mono images.
#include <cstdint>
#include <string>
#include <vector>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleLUTTableParams : public CParams {
 public:
  CSimpleLUTTableParams();
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  // Clears the entry count and both flags; a new size gets identity tables.
  void Resize(uint32_t size);
  // Releases the tables: size 0.
  void Free();
  void LoadSettings(const std::string& path);
  void SaveSettings(const std::string& path) const;

  std::vector<uint16_t> table[3];  // red, green, blue
  uint32_t size = 0;
  uint32_t selector = 0, index = 0;
  // Leading entries of each table that a save writes. 32 bits: a full
  // 65536-entry table must not wrap it to 0.
  uint32_t entryCount = 0;
  bool loaded = false, monochrome = false;
};

class CSimpleLUTTable : public CAlgorithm {
 public:
  explicit CSimpleLUTTable(CImageProcAPI* api) : CAlgorithm("SimpleLUTTable", "SimpleLUTTable", kAlgorithmOther, api) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

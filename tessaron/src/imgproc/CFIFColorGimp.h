#pragma once
// Hue, saturation and lightness of 8-bit colour images, for the whole colour
// circle and for six colour ranges with a soft overlap between neighbours.
#include <cstdint>
#include <string>
#include <vector>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

// Transfer tables per colour range (red, yellow, green, cyan, blue, magenta)
// for hue, lightness and saturation; length 0 means not built. The blended
// tables fold the range choice and the overlap blend into look-ups by the
// pixel's hue: blendedHue[h], blendedSaturation[h * 256 + s] and
// blendedLightness[h * 256 + l].
struct CColorGimpTables {
  std::vector<uint8_t> hue[6], lightness[6], saturation[6];
  std::vector<uint8_t> blendedHue, blendedSaturation, blendedLightness;
  uint32_t length = 0;
  void Allocate(uint32_t n);
  void Free();
};

class CFIFColorGimpParams : public CParams {
 public:
  CFIFColorGimpParams() { LoadXmlResource("CFIFColorGimpParams"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void LoadSettings(const std::string& path);
  void SaveSettings(const std::string& path) const;
  void BuildTables();

  CColorGimpTables tables;
  // Index 0 is the whole circle, 1 to 6 red, yellow, green, cyan, blue, magenta.
  double hue[7] = {}, lightness[7] = {}, saturation[7] = {};  // degrees, percent, percent
  double overlap = 0;                                          // percent
  bool loaded = false;
};

class CFIFColorGimp : public CAlgorithm {
 public:
  CFIFColorGimp() : CAlgorithm("FIFColorGimp", "FIFColorGimp", kAlgorithmOther, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace tsx

#pragma once
// The demosaic parameter set, the common frame of the demosaics and the Bayer
// phase of a pixel.
#include <cstdint>
#include <cstring>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CDemosaicParams : public CParameterSet {
 public:
  CDemosaicParams() : CParameterSet("CDemosaicParams") {}
  int32_t& BorderType() { return *Integer(1); }
};

// What the outer frame that a kernel cannot reach becomes.
enum EBorderType : int32_t {
  kBorderBilinear = 0,   // the bilinear border formulas
  kBorderBlack = 1,      // painted black
  kBorderCut = 2,        // not produced: the destination shrinks by the frame
  kBorderColorized = 3,  // each raw sample in its own channel
};

namespace bayer {

inline constexpr uint32_t kGR8 = 0x01080008, kRG8 = 0x01080009, kGB8 = 0x0108000A, kBG8 = 0x0108000B;
inline constexpr uint32_t kGR16 = 0x0110002E, kRG16 = 0x0110002F, kGB16 = 0x01100030, kBG16 = 0x01100031;
inline constexpr uint32_t kBGRa8 = 0x02200017, kRGB8 = 0x02180014, kRGB16 = 0x02300033;

inline bool Is8(uint32_t t) { return t >= kGR8 && t <= kBG8; }
inline bool Is16(uint32_t t) { return t >= kGR16 && t <= kBG16; }

// Colour of a site. A green whose left and right neighbours are red is green
// in a red row (kGr), one between blues green in a blue row (kGb).
enum ESite { kR, kGr, kGb, kB };

// A format as the position of red in its 2x2 tile; the site of a pixel then
// follows from the parities of its absolute column and row.
struct Phase {
  uint32_t redX = 0, redY = 0;
  ESite At(uint32_t x, uint32_t y) const {
    const bool sameCol = (x & 1) == redX, sameRow = (y & 1) == redY;
    if (sameRow) return sameCol ? kR : kGr;
    return sameCol ? kGb : kB;
  }
};

// Codes run GR, RG, GB, BG in both families.
inline Phase PhaseOf(uint32_t t) {
  static const Phase phases[4] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  return phases[(t - (Is16(t) ? kGR16 : kGR8)) & 3];
}

// Sample and pixel access of the two sample widths: 8-bit samples give BGRa8
// pixels (B, G, R, 255), 16-bit samples RGB16 pixels (words R, G, B). Rows
// of either may be unaligned, so 16-bit values go through memcpy.
template <class T>
struct Pixels;

template <>
struct Pixels<uint8_t> {
  static constexpr int32_t kMax = 255;
  static constexpr uint32_t kOutput = kBGRa8;
  static constexpr uint32_t kBytes = 4;
  static int32_t Load(const uint8_t* row, uint32_t x) { return row[x]; }
  static void Store(uint8_t* row, uint32_t x, int32_t r, int32_t g, int32_t b) {
    uint8_t* p = row + 4 * x;
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
    p[3] = 255;
  }
};

template <>
struct Pixels<uint16_t> {
  static constexpr int32_t kMax = 65535;
  static constexpr uint32_t kOutput = kRGB16;
  static constexpr uint32_t kBytes = 6;
  static int32_t Load(const uint8_t* row, uint32_t x) {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  static void Store(uint8_t* row, uint32_t x, int32_t r, int32_t g, int32_t b) {
    const uint16_t words[3] = {uint16_t(r), uint16_t(g), uint16_t(b)};
    std::memcpy(row + 6 * x, words, 6);
  }
};

template <class T>
inline int32_t Clamp(int64_t v) {
  return v < 0 ? 0 : v > Pixels<T>::kMax ? Pixels<T>::kMax : int32_t(v);
}

// Calls f(x, y) once for every pixel of rows [y0, y1) within k of an edge
// (every pixel for k 0).
template <class F>
void ForFrameRows(uint32_t w, uint32_t h, uint32_t k, uint32_t y0, uint32_t y1, F f) {
  for (uint32_t y = y0; y < y1; ++y) {
    if (k == 0 || y < k || y >= h - k || w <= 2 * k) {
      for (uint32_t x = 0; x < w; ++x) f(x, y);
    } else {
      for (uint32_t x = 0; x < k; ++x) f(x, y);
      for (uint32_t x = w - k; x < w; ++x) f(x, y);
    }
  }
}

template <class F>
void ForFrame(uint32_t w, uint32_t h, uint32_t k, F f) {
  ForFrameRows(w, h, k, 0, h, f);
}

}  // namespace bayer

// Base of the demosaics that share the common frame (Run below): parameter
// and source checks, sizing of the destination, one kernel per Bayer format
// and the copy fallback for every other format.
class CSimpleDemosaicBase : public CAlgorithm {
 public:
  CSimpleDemosaicBase(const char* name, uint32_t minSize, uint32_t reach)
      : CAlgorithm(name, name, kAlgorithmDemosaic, nullptr), m_minSize(minSize), m_reach(reach) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 protected:
  // Output format of a Bayer format (BGRa8 or RGB16 unless overridden).
  virtual uint32_t OutputType(uint32_t bayerType) const {
    return bayer::Is8(bayerType) ? bayer::kBGRa8 : bayer::kRGB16;
  }
  // Runs on a destination already sized for the border type.
  virtual void Kernel(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
                      bool useSSE) = 0;
  // The checks every Run starts with: the parameter set (its border type, or
  // the default without one), a distinct non-empty source of at least the
  // minimum size; false when the run is refused.
  bool ReadInput(IImageBitmap* source, IImageBitmap* destination, IParams* params, int32_t& border, uint32_t& type,
                 uint32_t& w, uint32_t& h) const;
  // Fills the frame of width n after the interior, by the border type.
  static void FillFrame(const IImageBitmap& source, IImageBitmap& destination, uint32_t type, int32_t border,
                        uint32_t n);

 private:
  uint32_t m_minSize;
  uint32_t m_reach;  // the frame the border type acts on; 0: border type not read
};

// Makes a demosaic parameter set; shared by every demosaic.
bool CreateDemosaicParams(IParams** params);

}  // namespace tsx

#pragma once
// Per-colour counts of every sample value of an image, one bin per value of
// its bit depth, read bin by bin through the result set's nodes.
#include <vector>

#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CSimpleHistogramResults : public CResultSet {
 public:
  enum ESelector : uint32_t { kRed = 0, kGreen = 1, kBlue = 2, kGrayscale = 3 };

  CSimpleHistogramResults() : CResultSet("CSimpleHistogramResults") {}

  // Sizes the three histograms to `bins` and clears them.
  void Clear(uint32_t bins);
  uint32_t BinCount() const { return uint32_t(m_red.size()); }
  // The counters of a selector (Grayscale reads red); null above Grayscale.
  const uint32_t* Bins(uint32_t selector) const;
  uint32_t* Red() { return m_red.data(); }
  uint32_t* Green() { return m_green.data(); }
  uint32_t* Blue() { return m_blue.data(); }

  // ItemValue is the counter at ItemIndex of the selected histogram; nothing
  // is read for an index past the bins or an unknown selector.
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

 private:
  std::vector<uint32_t> m_red, m_green, m_blue;
};

class CSimpleHistogram : public CAlgorithm {
 public:
  explicit CSimpleHistogram(CImageProcAPI* api)
      : CAlgorithm("SimpleHistogram", "SimpleHistogram", kAlgorithmOther, api) {}
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeSimpleHistogram(CImageProcAPI*);

}  // namespace tsx

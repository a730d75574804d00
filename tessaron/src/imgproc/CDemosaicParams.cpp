/*
 * Carries a demosaic run up to its kernel: the parameters and source are checked, input that is
 * not Bayer is copied unchanged, and otherwise the destination is sized and passed to the virtual
 * Kernel. The border type sets that size and, in FillFrame, what the outer frame holds.
 */
#include "imgproc/CDemosaicParams.h"

#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/CSimpleDemosaicColorized.h"

namespace tsx {

bool CreateDemosaicParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CDemosaicParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CSimpleDemosaicBase::CreateParams(IParams** params) { return CreateDemosaicParams(params); }

bool CSimpleDemosaicBase::ReadInput(IImageBitmap* source, IImageBitmap* destination, IParams* params,
                                    int32_t& border, uint32_t& type, uint32_t& w, uint32_t& h) const {
  border = kBorderBilinear;  // without params: the defaults
  if (params) {
    auto* p = dynamic_cast<CDemosaicParams*>(params);
    if (!p) return false;
    border = p->BorderType();
  }
  // Run resizes the destination before the kernel reads the source, so one image cannot serve as
  // both.
  if (!source || !destination || source->GetRawDataSize() == 0 || source == destination) return false;
  type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  source->GetSize(w, h);
  return w >= m_minSize && h >= m_minSize;
}

bool CSimpleDemosaicBase::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  int32_t border = 0;
  uint32_t type = 0, w = 0, h = 0;
  if (!ReadInput(source, destination, params, border, type, w, h)) return false;
  // Comes after ReadInput, so an image that would only be copied is still refused when smaller
  // than the minimum size.
  if (!bayer::Is8(type) && !bayer::Is16(type)) return CopyFallback(source, destination);
  // Each side loses the reach: with a reach of 2, 640x480 becomes 636x476. The sizes are unsigned,
  // so without the test below the subtraction could wrap.
  const uint32_t cut = m_reach && border == kBorderCut ? 2 * m_reach : 0;
  // Nothing left inside the frame: refused rather than sized from nothing.
  if (w <= cut || h <= cut) return false;
  const bool useSSE = IsUsingSSE();
  if (!destination->Resize(OutputType(type), w - cut, h - cut, 0, 0)) return false;
  // With a reach of 0 the kernel is told bilinear, whatever the parameters say.
  Kernel(*source, *destination, type, m_reach ? border : kBorderBilinear, useSSE);
  return true;
}

void CSimpleDemosaicBase::FillFrame(const IImageBitmap& source, IImageBitmap& destination, uint32_t type,
                                    int32_t border, uint32_t n) {
  switch (border) {
    case kBorderBlack:
      if (bayer::Is8(type))
        PaintBorder8(&destination, n, 0xFF000000u);
      else
        PaintBorder16(&destination, n, 0, 0, 0);
      break;
    case kBorderCut:
      break;
    case kBorderColorized:
      ColorizedFramePass(source, destination, type, n);
      break;
    // Also takes values outside the enum, since the parameter is a plain integer.
    default:
      BilinearFramePass(source, destination, type, n);
  }
}

}  // namespace tsx

#include "imgproc/CSimpleYuvToRgb.h"

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tsx {

namespace {
constexpr uint32_t kYUV422Packed = 0x0210001F;
// The stored type is that of planar RGB although the bytes are interleaved
// B, G, R: callers rely on this code.
constexpr uint32_t kOutputType = 0x02180021;
}  // namespace

bool CSimpleYuvToRgb::Run(IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  if (!source || !destination) return false;
  uint32_t t = 0, w = 0, h = 0, px = 0, py = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  source->GetPadding(px, py);
  if (t != kYUV422Packed) return m_copy.Run(source, destination, nullptr, nullptr);
  // The destination is resized before the source is read.
  if (source == destination || !source->GetRawData(0)) return false;
  if (!destination->Resize(kOutputType, w, h, px, py)) return false;
  // Pixels come in pairs; the last pixel of an odd width has no V and is
  // written black.
  const uint32_t paired = w & ~1u;
  try {
    if (paired > 0 && h > 0) {
      const cv::Mat in(int(h), int(paired), CV_8UC2, source->GetRawData(0), source->GetLineSize());
      cv::Mat out(int(h), int(paired), CV_8UC3, destination->GetRawData(0), destination->GetLineSize());
      cv::cvtColor(in, out, cv::COLOR_YUV2BGR_UYVY, 3);
    }
  } catch (const cv::Exception&) {
    return false;
  }
  if (paired != w)
    for (uint32_t y = 0; y < h; ++y) std::memset(destination->GetRawData(y) + 3 * paired, 0, 3);
  return true;
}

IAlgorithm* MakeSimpleYuvToRgb(CImageProcAPI*) { return new CSimpleYuvToRgb(); }

}  // namespace tsx

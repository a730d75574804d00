#include "imgproc/CSimpleDemosaicOpenCV.h"

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imgproc/CCopyImageBitmap.h"

namespace tsx {

bool CSimpleDemosaicOpenCV::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  int32_t border = 0;
  uint32_t type = 0, w = 0, h = 0;
  if (!ReadInput(source, destination, params, border, type, w, h)) return false;
  if (!bayer::Is8(type) && !bayer::Is16(type)) return CopyFallback(source, destination);
  const bool crop = border == kBorderCut;
  // A crop of 3 or 4 pixels leaves nothing to convert: refused.
  if (crop && (w <= 4 || h <= 4)) return false;
  if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;

  // OpenCV names a layout by the second row's second and third pixels, so the
  // code with the GigE Vision phase's name, taken to BGR, gives R, G, B.
  static const int codes[4] = {cv::COLOR_BayerGR2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGB2BGR,
                               cv::COLOR_BayerBG2BGR};
  const bool wide = bayer::Is16(type);
  const int code = codes[(type - (wide ? bayer::kGR16 : bayer::kGR8)) & 3];
  const size_t sample = wide ? 2 : 1;
  try {
    cv::Mat raw(int(h), int(w), wide ? CV_16UC1 : CV_8UC1);
    for (uint32_t y = 0; y < h; ++y) std::memcpy(raw.ptr(int(y)), source->GetRawData(y), w * sample);
    cv::Mat input = crop ? raw(cv::Range(2, int(h) - 2), cv::Range(2, int(w) - 2)).clone() : raw;
    cv::Mat output;
    cv::cvtColor(input, output, code, 0);
    if (!destination->Resize(wide ? bayer::kRGB16 : bayer::kRGB8, uint32_t(input.cols), uint32_t(input.rows), 0, 0))
      return false;
    const size_t line = destination->GetLineSize();
    for (int y = 0; y < output.rows; ++y) std::memcpy(destination->GetRawData(uint32_t(y)), output.ptr(y), line);
  } catch (...) {
    return false;  // OpenCV's errors (memory, refused input) end here
  }
  return true;
}

IAlgorithm* MakeSimpleDemosaicOpenCV(CImageProcAPI*) { return new CSimpleDemosaicOpenCV(); }

}  // namespace tsx

/*
 * Saves an image by building an OpenCV matrix in blue, green, red order and passing it to
 * cv::imwrite. Run first rejects unsuitable pixel types, params, extensions and empty images,
 * before it allocates anything. Fill then copies the pixels line by line, with 12-bit samples
 * widened by CChangeBitDepth beforehand. OpenCV errors and lack of memory are reported as false,
 * not thrown.
 */
#include "imgproc/CFileSave.h"

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image/CImageBitmap.h"
#include "imgproc/CChangeBitDepth.h"
#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

constexpr uint32_t kRGB8 = 0x02180014, kRGBa8 = 0x02200016, kRGB10 = 0x02300018, kRGB12 = 0x0230001A,
                   kRGB16 = 0x02300033;

// Some of these have the bit width of plain colour: YUV444Packed has 24 bits and the RGB10 types
// 32. MatrixType would accept them as byte channels and the file would show wrong colours.
bool Refused(uint32_t t) {
  switch (t) {
    case 0x020C001E:  // YUV411Packed
    case 0x0210001F:  // YUV422Packed
    case 0x02100032:  // YUV422_YUYV_Packed
    case 0x02180020:  // YUV444Packed
    case 0x0220001C:  // RGB10V1Packed
    case 0x0220001D:  // RGB10V2Packed
      return true;
    default:
      return false;
  }
}

bool KnownExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  // Everything from the last dot on, compared with case: "a.b.png" passes, "a.PNG" does not.
  const std::string ext = path.substr(dot);
  for (const char* known : {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".bmp"})
    if (ext == known) return true;
  return false;
}

// The matrix type of a pixel type; -1 for none. Other 24-bit colour types
// are taken as three interleaved bytes.
int MatrixType(uint32_t t) {
  const uint32_t bpp = BitsPerPixel(t);
  if (t & 0x01000000) {
    if (bpp == 8) return CV_8UC1;
    // 12-bit images get a 16-bit matrix because Run unpacks them before filling it.
    if (bpp == 12 || bpp == 16) return CV_16UC1;
  } else if (t & 0x02000000) {
    if (bpp == 24) return CV_8UC3;
    if (bpp == 32) return CV_8UC4;
    // The interleaved 48-bit types; planar ones have no layout.
    if (t == 0x02300018 || t == 0x02300019 || t == 0x0230001A || t == 0x0230001B || t == kRGB16) return CV_16UC3;
  }
  return -1;
}

// Copies the pixels of every line, leaving the lines' padding behind.
void Fill(const IImageBitmap& image, cv::Mat& m) {
  // Counts matrix bytes, so the image's lines must hold elements of the same size as the matrix.
  const std::size_t bytes = m.elemSize() * std::size_t(m.cols);
  for (int y = 0; y < m.rows; ++y) std::memcpy(m.ptr(y), image.GetRawData(uint32_t(y)), bytes);
}

}  // namespace

bool CFileSave::CreateParams(IParams** params) {
  if (!params) return false;
  // Both a failed allocation and a throwing constructor end as a null pointer and false.
  try {
    *params = new CFileSaveParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CFileSave::Run(IImageBitmap* source, IImageBitmap*, IParams* params, IResults*) {
  if (!source) return false;
  uint32_t t = 0, w = 0, h = 0;
  source->GetPixelType(t);
  if (Refused(t)) return false;
  auto* p = dynamic_cast<CFileSaveParams*>(params);
  if (!p) return false;
  const std::string path = p->FilePath();
  if (!KnownExtension(path)) return false;
  source->GetSize(w, h);
  const int type = MatrixType(t);
  if (type < 0 || w == 0 || h == 0 || !source->GetRawData(0)) return false;
  try {
    cv::Mat m(int(h), int(w), type);
    if (BitsPerPixel(t) == 12) {
      // Packed samples are unpacked to 16 bits, most significant bit aligned.
      CChangeBitDepth unpack;
      CChangeBitDepthParams depth;
      depth.BitDepth() = 16;
      CImageBitmap wide;
      uint32_t wideType = 0;
      // The resulting type is checked as well: Fill copies two bytes per sample, and narrower
      // lines would be read past their end.
      if (!unpack.Run(source, &wide, &depth, nullptr) || !wide.GetPixelType(wideType) || BitsPerPixel(wideType) != 16)
        return false;
      Fill(wide, m);
    } else {
      Fill(*source, m);
    }
    // The writers take blue, green, red.
    if (t == kRGB8 || t == kRGB10 || t == kRGB12 || t == kRGB16)
      cv::cvtColor(m, m, cv::COLOR_RGB2BGR);
    else if (t == kRGBa8)
      cv::cvtColor(m, m, cv::COLOR_RGBA2BGRA);
    // imwrite picks the format from the extension, which KnownExtension has limited to the listed
    // ones.
    return cv::imwrite(path, m);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

IAlgorithm* MakeFileSave(CImageProcAPI* api) { return new CFileSave(api); }

}  // namespace tsx

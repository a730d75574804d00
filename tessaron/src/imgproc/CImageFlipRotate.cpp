/*
 * Mirrors and turns images by finding, for each destination pixel, the one source pixel that
 * belongs there. The params merge flip and rotation into a code, and Classify reduces it to one of
 * seven transforms. Run sizes the destination, exchanging width and height for quarter turns, and
 * Kernel moves whole pixels by their byte size. Without a transform, or with a pixel size the
 * kernels do not handle, the call goes to CopyFallback.
 */
#include "imgproc/CImageFlipRotate.h"

#include <algorithm>
#include <cstring>

#include "imgproc/CCopyImageBitmap.h"
#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

constexpr uint32_t kFlipTypeAddress = 1, kFlipTypeLength = 32;
constexpr uint32_t kBayer8 = 0x01080008, kBayer16 = 0x0110002E;

// The transforms by their effect; codes that act alike share one.
enum Transform { kRot180, kFlipH, kFlipV, kRot90, kRot270, kAntiTranspose, kTranspose, kTransforms };

// The pairs follow from flipping first and rotating second; the opposite order would swap
// kTranspose and kAntiTranspose. A vertical flip with a half turn, for instance, equals a
// horizontal flip. For code 0 and unknown codes the result is false and t is not set.
bool Classify(uint32_t code, Transform& t) {
  using P = CImageFlipRotateParams;
  switch (code) {
    case P::kRotate180: t = kRot180; return true;
    case P::kHorizontal:
    case P::kVertical | P::kRotate180: t = kFlipH; return true;
    case P::kVertical:
    case P::kHorizontal | P::kRotate180: t = kFlipV; return true;
    case P::kRotate90: t = kRot90; return true;
    case P::kRotate270: t = kRot270; return true;
    case P::kHorizontal | P::kRotate90:
    case P::kVertical | P::kRotate270: t = kAntiTranspose; return true;
    case P::kHorizontal | P::kRotate270:
    case P::kVertical | P::kRotate90: t = kTranspose; return true;
    default: return false;
  }
}

// New Bayer phase by transform, phases in the order GR, RG, GB, BG.
constexpr uint32_t kPhaseMap[kTransforms][4] = {
    {2, 3, 0, 1}, {1, 0, 3, 2}, {3, 2, 1, 0}, {3, 0, 1, 2}, {1, 2, 3, 0}, {0, 3, 2, 1}, {2, 1, 0, 3}};

// Each Bayer group is four consecutive codes, so the offset from the first is the phase. GR (0)
// under kFlipH looks up kPhaseMap[1][0] = 1, which is RG. The rows of the map follow the order of
// Transform, and types outside both groups keep their code.
uint32_t OutputType(uint32_t type, Transform t) {
  for (uint32_t first : {kBayer8, kBayer16})
    if (type >= first && type < first + 4) return first + kPhaseMap[t][type - first];
  return type;
}

// Source column and row of destination pixel (j, i) of a w x h source.
void SourceOf(Transform t, uint32_t w, uint32_t h, uint32_t j, uint32_t i, uint32_t& x, uint32_t& y) {
  switch (t) {
    case kRot180: x = w - 1 - j, y = h - 1 - i; break;
    case kFlipH: x = w - 1 - j, y = i; break;
    case kFlipV: x = j, y = h - 1 - i; break;
    // A clockwise turn of a 4 x 3 source: destination (0, 0) reads x = 0, y = 2, so the bottom
    // left corner moves to the top left.
    case kRot90: x = i, y = h - 1 - j; break;
    case kRot270: x = w - 1 - i, y = j; break;
    case kAntiTranspose: x = w - 1 - i, y = h - 1 - j; break;
    default: x = i, y = j;
  }
}

// Every row of both images through its own address, so padding is never read
// or written as pixels.
template <uint32_t kUnit>
void Kernel(const IImageBitmap& src, IImageBitmap& dst, Transform t) {
  const uint32_t w = src.GetWidth(), h = src.GetHeight();
  // The destination must already have its final size. For a quarter turn dw is h and dh is w,
  // which keeps the coordinates from SourceOf inside the source.
  const uint32_t dw = dst.GetWidth(), dh = dst.GetHeight();
  for (uint32_t i = 0; i < dh; ++i) {
    uint8_t* d = dst.GetRawData(i);
    for (uint32_t j = 0; j < dw; ++j) {
      uint32_t x = 0, y = 0;
      SourceOf(t, w, h, j, i, x, y);
      // A pixel moves as one unit, so the order of its channels and bytes is preserved.
      std::memcpy(d + kUnit * j, src.GetRawData(y) + kUnit * x, kUnit);
    }
  }
}

}  // namespace

CImageFlipRotateParams::CImageFlipRotateParams() : CParameterSet("CImageFlipRotateParams") { FlipType() = "NoFlip"; }

uint32_t CImageFlipRotateParams::TransformCode() {
  uint32_t code = 0;
  if (FlipType() == "Vertical") code = kVertical;
  else if (FlipType() == "Horizontal") code = kHorizontal;
  // Flip and rotation use separate bits, so ORing keeps both: Vertical with 180 gives 0x10010.
  // Other angles add nothing.
  switch (RotateValue()) {
    case 90: code |= kRotate90; break;
    case 180: code |= kRotate180; break;
    case 270: code |= kRotate270; break;
    default: break;
  }
  return code;
}

void CImageFlipRotateParams::Write(const void* buffer, int64_t address, int64_t length) {
  if (address != kFlipTypeAddress || length <= 0) return CParameterSet::Write(buffer, address, length);
  const auto* in = static_cast<const char*>(buffer);
  // Stops at the terminator, the given length or the register size, whichever comes first, so the
  // text may come without a terminator. Of 40 characters, 31 are kept, leaving room for a
  // terminator in the 32 bytes.
  const std::size_t n = strnlen(in, std::size_t(std::min<int64_t>(length, kFlipTypeLength)));
  FlipType().assign(in, std::min<std::size_t>(n, kFlipTypeLength - 1));
}

bool CImageFlipRotate::CreateParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CImageFlipRotateParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CImageFlipRotate::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CImageFlipRotateParams*>(params);
  if (!p || !source || !destination) return false;
  Transform t;
  uint32_t type = 0;
  source->GetPixelType(type);
  const uint32_t bpp = BitsPerPixel(type);
  // Whole-byte pixels only: packed 12-bit samples share bytes and cannot be moved one by one.
  const bool kernel = bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48;
  if (!Classify(p->TransformCode(), t) || !kernel) return CopyFallback(source, destination);
  // The kernels read the source while they write the destination.
  if (source == destination) return false;
  uint32_t w = 0, h = 0, px = 0, py = 0;
  source->GetSize(w, h);
  source->GetPadding(px, py);
  const bool quarter = t == kRot90 || t == kRot270 || t == kTranspose || t == kAntiTranspose;
  // The horizontal and vertical padding change places together with the sides.
  const bool resized = quarter ? destination->Resize(OutputType(type, t), h, w, py, px)
                               : destination->Resize(OutputType(type, t), w, h, px, py);
  if (!resized) return false;
  switch (bpp) {
    case 8: Kernel<1>(*source, *destination, t); break;
    case 16: Kernel<2>(*source, *destination, t); break;
    case 24: Kernel<3>(*source, *destination, t); break;
    case 32: Kernel<4>(*source, *destination, t); break;
    // Only 48 bits remain here, since the test above admits no other size.
    default: Kernel<6>(*source, *destination, t);
  }
  return true;
}

IAlgorithm* MakeImageFlipRotate(CImageProcAPI* api) { return new CImageFlipRotate(api); }

}  // namespace tsx

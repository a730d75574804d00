#include "imgproc/CCopyImageBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

bool IsBayer8Or16(uint32_t t) {
  return (t >= 0x01080008 && t <= 0x0108000B) || (t >= 0x0110002E && t <= 0x01100031);
}

// The Bayer format seen from (ox, oy): an odd column swaps the tile's columns,
// an odd row its rows. Within each family the codes run GR, RG, GB, BG, so
// the column swap pairs GR/RG and GB/BG (bit 0), the row swap GR/BG and
// RG/GB (both bits).
uint32_t RegionType(uint32_t t, int64_t ox, int64_t oy) {
  if (!IsBayer8Or16(t)) return t;
  const uint32_t base = t >= 0x0110002E ? 0x0110002E : 0x01080008;
  uint32_t phase = t - base;
  if (ox & 1) phase ^= 1;
  if (oy & 1) phase ^= 3;
  return base + phase;
}

bool RegionTypeAccepted(uint32_t t) {
  switch (t) {
    case 0x01080001: case 0x01100007: case 0x02180014: case 0x02180015:
    case 0x02200016: case 0x02200017: case 0x02300033:
      return true;
    default:
      return IsBayer8Or16(t);
  }
}

}  // namespace

CCopyImageBitmapParams::CCopyImageBitmapParams() : CParameterSet("CCopyImageBitmapParams") {
  BorderType() = 2;
}

bool CCopyImageBitmap::CreateParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CCopyImageBitmapParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CopyFallback(IImageBitmap* source, IImageBitmap* destination) {
  if (!source || !destination || source->GetRawDataSize() == 0) return false;
  if (source == destination) return true;
  uint32_t t = 0, w = 0, h = 0, px = 0, py = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  source->GetPadding(px, py);
  if (!destination->Resize(t, w, h, px, py)) return false;
  const uint32_t bytes = std::min(source->GetRawDataSize(), destination->GetRawDataSize());
  std::memcpy(destination->GetRawData(0), source->GetRawData(0), bytes);
  return true;
}

bool CCopyImageBitmap::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  CCopyImageBitmapParams* p = nullptr;
  if (params && !(p = dynamic_cast<CCopyImageBitmapParams*>(params))) return false;
  if (!source || !destination || source->GetRawDataSize() == 0) return false;
  if (!p || (p->SizeX() == 0 && p->SizeY() == 0)) return CopyFallback(source, destination);
  if (source == destination) return false;

  uint32_t t = 0, w = 0, h = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  const int64_t ox = p->OffsetX(), oy = p->OffsetY(), sx = p->SizeX(), sy = p->SizeY();
  // A negative offset would read before the source's lines, a negative size
  // or padding describes no bitmap: refused before anything is touched.
  if (ox < 0 || oy < 0 || sx < 0 || sy < 0 || p->PaddingX() < 0 || p->PaddingY() < 0) return false;
  // A start past the last column or line leaves nothing to copy (cw <= 0,
  // or no source line): clipped, that is an empty region; otherwise the
  // region keeps its size and is all zero.
  const int64_t cw = std::min<int64_t>(sx, int64_t(w) - ox);
  int64_t ow = sx, oh = sy;
  if (p->BorderType() == 2) {
    ow = std::max<int64_t>(0, cw);
    oh = std::max<int64_t>(0, std::min<int64_t>(sy, int64_t(h) - oy));
  }
  if (ow == 0 || oh == 0) {
    destination->Reset();
    return false;
  }
  const uint32_t type = RegionType(t, ox, oy);
  if (!RegionTypeAccepted(type)) return false;
  const uint64_t b = BitsPerPixel(type) / 8;
  if (!destination->Resize(type, uint32_t(ow), uint32_t(oh), uint32_t(p->PaddingX()), uint32_t(p->PaddingY())))
    return false;
  for (int64_t i = 0; i < oh; ++i) {
    uint8_t* d = destination->GetRawData(uint32_t(i));
    if (oy + i < int64_t(h) && cw > 0) {
      std::memcpy(d, source->GetRawData(uint32_t(oy + i)) + uint64_t(ox) * b, uint64_t(cw) * b);
      if (cw < ow) std::memset(d + uint64_t(cw) * b, 0, uint64_t(ow - cw) * b);
    } else if (oy + i < int64_t(h)) {
      std::memset(d, 0, uint64_t(ow) * b);
    } else {
      std::memset(d, 0, destination->GetLineSize());
    }
  }
  return true;
}

namespace {

// Calls paint(x, y) for every pixel of the frame n wide.
template <class F>
void ForFrame(uint32_t w, uint32_t h, uint32_t n, F paint) {
  const int64_t W = w, H = h, N = n;
  for (int64_t y = 0; y < H; ++y) {
    for (int64_t x = 0; x < N && x < W - 1; ++x) paint(uint32_t(x), uint32_t(y));
    if (y < N || y > H - N - 1)
      for (int64_t x = N; x <= W - N - 1; ++x) paint(uint32_t(x), uint32_t(y));
    for (int64_t x = W - 1; x >= W - N && x > 0; --x) paint(uint32_t(x), uint32_t(y));
  }
}

}  // namespace

void PaintBorder8(IImageBitmap* destination, uint32_t n, uint32_t colour) {
  if (!destination || destination->GetRawDataSize() == 0 || n == 0) return;
  uint32_t t = 0, w = 0, h = 0;
  destination->GetPixelType(t);
  destination->GetSize(w, h);
  const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour), a = uint8_t(colour >> 24);
  uint8_t px[4];
  uint32_t size = 0;
  switch (t) {
    case 0x02180014: px[0] = r; px[1] = g; px[2] = b; size = 3; break;
    case 0x02180015: px[0] = b; px[1] = g; px[2] = r; size = 3; break;
    case 0x02200016: px[0] = r; px[1] = g; px[2] = b; px[3] = 255; size = 4; break;
    case 0x02200017: px[0] = b; px[1] = g; px[2] = r; px[3] = a; size = 4; break;
    default: return;
  }
  ForFrame(w, h, n, [&](uint32_t x, uint32_t y) { std::memcpy(destination->GetRawData(y) + x * size, px, size); });
}

void PaintBorder16(IImageBitmap* destination, uint32_t n, uint16_t word1, uint16_t word2, uint16_t word3) {
  if (!destination || destination->GetRawDataSize() == 0 || n == 0) return;
  uint32_t t = 0, w = 0, h = 0;
  destination->GetPixelType(t);
  destination->GetSize(w, h);
  const uint16_t words[3] = {word1, word2, word3};
  uint32_t size = 0;
  switch (BitsPerPixel(t)) {
    case 16: size = 2; break;
    case 48: size = 6; break;
    default: return;
  }
  ForFrame(w, h, n, [&](uint32_t x, uint32_t y) { std::memcpy(destination->GetRawData(y) + x * size, words, size); });
}

bool CPaintBorder::Run(IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  if (!CopyFallback(source, destination)) return false;
  uint32_t t = 0;
  source->GetPixelType(t);
  switch (t) {
    case 0x02180014: case 0x02180015: case 0x02200016: case 0x02200017:
      PaintBorder8(destination, 1, 0xFF000000u);
      break;
    // 10- and 12-bit samples in 16-bit or packed containers: no colour to paint.
    case 0x01100003: case 0x01100005: case 0x010C0004: case 0x010C0006:
    case 0x0220001C: case 0x0220001D: case 0x02300022: case 0x02300023:
      break;
    // 8-bit mono, Bayer and planar types: the 8-bit form, which paints none of them.
    case 0x01080001: case 0x01080002: case 0x01080008: case 0x01080009:
    case 0x0108000A: case 0x0108000B: case 0x02180021:
      PaintBorder8(destination, 1, 0xFF000000u);
      break;
    default:
      if ((t >= 0x0110000C && t <= 0x01100013) || (t >= 0x010C0026 && t <= 0x010C002D) ||
          (t >= 0x02300018 && t <= 0x0230001B))
        break;
      PaintBorder16(destination, 1, 0, 0, 0);
  }
  return true;
}

IAlgorithm* MakeCopyImageBitmap(CImageProcAPI*) { return new CCopyImageBitmap(); }

}  // namespace tsx

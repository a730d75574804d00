#include "imgproc/CChangeBitDepth.h"

#include <cstring>

#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

constexpr uint32_t kMono8 = 0x01080001, kMono10 = 0x01100003, kMono10P = 0x010C0004, kMono12 = 0x01100005,
                   kMono12P = 0x010C0006, kMono16 = 0x01100007;
constexpr uint32_t kBayer8 = 0x01080008, kBayer10P = 0x010C0026, kBayer12P = 0x010C002A, kBayer16 = 0x0110002E;
constexpr uint32_t kRGB8 = 0x02180014, kBGR8 = 0x02180015, kRGBa8 = 0x02200016, kBGRa8 = 0x02200017,
                   kRGB16 = 0x02300033;

// How one sample is stored.
enum class Layout { k8, k16, kPacked10, kPacked12 };

// A mono or Bayer conversion: output = input shifted (left when positive),
// then cut to the output's width.
struct Conversion {
  uint32_t output = 0;
  Layout in = Layout::k8, out = Layout::k8;
  int shift = 0;
};

bool IsIn(uint32_t t, uint32_t first) { return t >= first && t < first + 4; }

bool Lookup(uint32_t t, int32_t depth, Conversion& c) {
  // Bayer phases run GR, RG, GB, BG in every family.
  if (depth == 8) {
    if (t == kMono10) c = {kMono8, Layout::k16, Layout::k8, -2};
    else if (t == kMono12) c = {kMono8, Layout::k16, Layout::k8, -4};
    else if (t == kMono16) c = {kMono8, Layout::k16, Layout::k8, -8};
    else if (t == kMono10P) c = {kMono8, Layout::kPacked10, Layout::k8, -2};
    else if (t == kMono12P) c = {kMono8, Layout::kPacked12, Layout::k8, -4};
    else if (IsIn(t, kBayer10P)) c = {kBayer8 + (t - kBayer10P), Layout::kPacked10, Layout::k8, -2};
    else if (IsIn(t, kBayer12P)) c = {kBayer8 + (t - kBayer12P), Layout::kPacked12, Layout::k8, -4};
    else if (IsIn(t, kBayer16)) c = {kBayer8 + (t - kBayer16), Layout::k16, Layout::k8, -8};
    else return false;
    return true;
  }
  if (depth == 16) {
    if (t == kMono8) c = {kMono16, Layout::k8, Layout::k16, 8};
    else if (IsIn(t, kBayer8)) c = {kBayer16 + (t - kBayer8), Layout::k8, Layout::k16, 8};
    else if (t == kMono10) c = {kMono16, Layout::k16, Layout::k16, 6};
    else if (t == kMono12) c = {kMono16, Layout::k16, Layout::k16, 4};
    else if (t == kMono10P) c = {kMono16, Layout::kPacked10, Layout::k16, 6};
    else if (t == kMono12P) c = {kMono16, Layout::kPacked12, Layout::k16, 4};
    else if (IsIn(t, kBayer10P)) c = {kBayer16 + (t - kBayer10P), Layout::kPacked10, Layout::k16, 6};
    else if (IsIn(t, kBayer12P)) c = {kBayer16 + (t - kBayer12P), Layout::kPacked12, Layout::k16, 4};
    else return false;
    return true;
  }
  if (t != kMono16) return false;
  if (depth == 10) c = {kMono10P, Layout::k16, Layout::kPacked10, -6};
  else if (depth == 12) c = {kMono12P, Layout::k16, Layout::kPacked12, -4};
  else return false;
  return true;
}

// Sample access of one line. Packed lines follow each other bit-contiguously,
// so a line may begin in the middle of a group: `bit` is the line's first
// bit within the byte at its address (0 or 4).
struct Line {
  uint8_t* p;
  uint32_t bit;
};

Line LineOf(const IImageBitmap& b, uint32_t y) {
  uint32_t t = 0;
  b.GetPixelType(t);
  const uint64_t bits = uint64_t(y) * (uint64_t(BitsPerPixel(t)) * b.GetWidth() + 8ull * b.GetPaddingX());
  return {const_cast<uint8_t*>(b.GetRawData(y)), uint32_t(bits & 7)};
}

// Packed pixel at bit offset b of a line: a pixel at a byte boundary has its
// high 8 bits in that byte and its low bits in the low half of the next one;
// a pixel in mid-byte has its low bits in the high half of that byte and its
// high 8 bits in the next.
uint32_t LoadPacked(const Line& l, uint32_t x, uint32_t lowBits) {
  const uint64_t b = l.bit + 12ull * x;
  const uint8_t* q = l.p + (b >> 3);
  const uint32_t mask = (1u << lowBits) - 1;
  if ((b & 7) == 0) return (uint32_t(q[0]) << lowBits) | (q[1] & mask);
  return (uint32_t(q[1]) << lowBits) | ((q[0] >> 4) & mask);
}

// The first pixel of a group sets its shared byte whole; the second adds its
// low bits to the high half.
void StorePacked(const Line& l, uint32_t x, uint32_t lowBits, uint32_t v) {
  const uint64_t b = l.bit + 12ull * x;
  uint8_t* q = l.p + (b >> 3);
  const uint32_t low = v & ((1u << lowBits) - 1);
  if ((b & 7) == 0) {
    q[0] = uint8_t(v >> lowBits);
    q[1] = uint8_t(low);
  } else {
    q[0] = uint8_t((q[0] & 0x0F) | (low << 4));
    q[1] = uint8_t(v >> lowBits);
  }
}

uint32_t Load(const Line& l, uint32_t x, Layout layout) {
  switch (layout) {
    case Layout::k8: return l.p[x];
    case Layout::k16: {
      uint16_t v;
      std::memcpy(&v, l.p + 2 * x, 2);
      return v;
    }
    case Layout::kPacked10: return LoadPacked(l, x, 2);
    default: return LoadPacked(l, x, 4);
  }
}

void Store(const Line& l, uint32_t x, Layout layout, uint32_t v) {
  switch (layout) {
    case Layout::k8: l.p[x] = uint8_t(v); break;
    case Layout::k16: {
      const uint16_t w = uint16_t(v);
      std::memcpy(l.p + 2 * x, &w, 2);
      break;
    }
    case Layout::kPacked10: StorePacked(l, x, 2, v & 0x3FF); break;
    default: StorePacked(l, x, 4, v & 0xFFF);
  }
}

void ConvertSamples(const IImageBitmap& src, IImageBitmap& dst, const Conversion& c) {
  const uint32_t w = src.GetWidth(), h = src.GetHeight();
  for (uint32_t y = 0; y < h; ++y) {
    const Line in = LineOf(src, y), out = LineOf(dst, y);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = Load(in, x, c.in);
      Store(out, x, c.out, c.shift >= 0 ? v << c.shift : v >> -c.shift);
    }
  }
}

// RGB16 to BGRa8 (alpha 255), or 3- and 4-byte colour to RGB16.
void ConvertColour(const IImageBitmap& src, IImageBitmap& dst, uint32_t t) {
  const uint32_t w = src.GetWidth(), h = src.GetHeight();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = src.GetRawData(y);
    uint8_t* d = dst.GetRawData(y);
    for (uint32_t x = 0; x < w; ++x) {
      if (t == kRGB16) {
        uint16_t rgb[3];
        std::memcpy(rgb, s + 6 * x, 6);
        const uint8_t bgra[4] = {uint8_t(rgb[2] >> 8), uint8_t(rgb[1] >> 8), uint8_t(rgb[0] >> 8), 255};
        std::memcpy(d + 4 * x, bgra, 4);
        continue;
      }
      const uint32_t n = t == kRGBa8 || t == kBGRa8 ? 4 : 3;
      const uint8_t* p = s + n * x;
      const bool bgr = t == kBGR8 || t == kBGRa8;
      const uint16_t rgb[3] = {uint16_t(p[bgr ? 2 : 0] << 8), uint16_t(p[1] << 8), uint16_t(p[bgr ? 0 : 2] << 8)};
      std::memcpy(d + 6 * x, rgb, 6);
    }
  }
}

}  // namespace

bool CChangeBitDepth::CreateParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CChangeBitDepthParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CChangeBitDepth::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  CChangeBitDepthParams* p = nullptr;
  if (params && !(p = dynamic_cast<CChangeBitDepthParams*>(params))) return false;
  if (!source || !destination || source->GetRawDataSize() == 0 || source == destination) return false;
  uint32_t t = 0, w = 0, h = 0, px = 0, py = 0;
  source->GetPixelType(t);
  source->GetSize(w, h);
  source->GetPadding(px, py);
  const int32_t depth = p ? p->BitDepth() : 0;

  uint32_t output = 0;
  Conversion c;
  const bool colour = (depth == 8 && t == kRGB16) ||
                      (depth == 16 && (t == kRGB8 || t == kBGR8 || t == kRGBa8 || t == kBGRa8));
  if (colour)
    output = depth == 8 ? kBGRa8 : kRGB16;
  else if (Lookup(t, depth, c))
    output = c.output;

  if (output == 0) {  // nothing to convert: a plain copy
    if (!destination->Resize(t, w, h, px, py)) return false;
    std::memcpy(destination->GetRawData(0), source->GetRawData(0), source->GetRawDataSize());
    return true;
  }
  if (!destination->Resize(output, w, h, px, py)) return false;
  if (colour)
    ConvertColour(*source, *destination, t);
  else
    ConvertSamples(*source, *destination, c);
  return true;
}

IAlgorithm* MakeChangeBitDepth(CImageProcAPI*) { return new CChangeBitDepth(); }

}  // namespace tsx

/*
 * Adjusts the hue, saturation and lightness of 8-bit colour pixels. Run copies the source to the
 * destination and transforms the copy in place: each pixel goes to HSL, through three table
 * look-ups, and back. The tables live in the params object and are derived from its settings, so
 * Write and LoadSettings free them and the next Run rebuilds them through BuildTables. Code that
 * sets the public fields directly has to call tables.Free() too, or Run keeps using the old
 * tables.
 */
#include "imgproc/CFIFColorGimp.h"

#include <pugixml.hpp>

#include <cmath>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/SetPort.h"

namespace tsx {

namespace {

// The position in this list is the index into hue, saturation and lightness of the params. The
// strings are also the channel names in settings files, so a renamed entry would make older files
// load that channel as "All".
const char* const kRange[7] = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};

// Halves away from zero, for v >= 0 (v - trunc(v) is exact).
inline int32_t RoundUp(double v) {
  // Comparing the exact fraction avoids the error of adding 0.5 first, which would turn the
  // largest double below 0.5 into 1.
  const int32_t r = int32_t(v);
  return r + (v - r >= 0.5);
}

// Upper boundaries of the ranges on the 255-step circle; range 6 is the top
// of the circle, which takes the red tables.
const double kBoundary[7] = {21, 64, 106, 149, 192, 234, 255};

double Channel(double h, double m1, double m2) {
  // One wrap is enough because Transform passes a hue of 0 to 255 shifted by at most 85: 340
  // becomes 85 and -85 becomes 170.
  if (h > 255) h -= 255;
  else if (h < 0) h += 255;
  if (h < 42.5) return m1 + (m2 - m1) * h / 42.5;
  if (h < 127.5) return m2;
  if (h < 170) return m1 + (m2 - m1) * (170 - h) / 42.5;
  return m1;
}

// 255 v rounded halves away from zero, clamped to a byte.
inline uint8_t ToByte(double v) {
  const double x = 255.0 * v;
  // Rounding and clamping errors below zero end here, which keeps RoundUp to the non-negative
  // values it needs.
  if (x < 0.5) return 0;
  if (x >= 254.5) return 255;
  return uint8_t(RoundUp(x));
}

// The range choice and the overlap blend of every hue 0 to 255, u = overlap
// / 100 * 21: a hue's range o is the first with hue < boundary[o] + u (6, the
// top of the circle, takes the red tables); inside an overlap zone the hue
// blends range o with the next one.
void BlendTables(CColorGimpTables& t, double u) {
  for (int32_t hi = 0; hi < 256; ++hi) {
    // With u = 0, hue 255 lies below no boundary, so it keeps this start value and takes the red
    // tables.
    int o = 6;
    for (int j = 0; j < 7; ++j)
      if (hi < kBoundary[j] + u) {
        o = j;
        break;
      }
    const int to = o == 6 ? 0 : o;
    uint8_t* sat = &t.blendedSaturation[std::size_t(hi) * 256];
    uint8_t* light = &t.blendedLightness[std::size_t(hi) * 256];
    // The choice of o already ensures hi < kBoundary[o] + u, so this completes the zone test. At
    // overlap 100, u is 21 and the zones around 21 and 64 end below 42 and start above 43, so
    // neighbours do not meet.
    if (o < 6 && u > 1 && hi > kBoundary[o] - u) {
      // Magenta (5) blends into red (0), which closes the circle.
      const int tn = o + 1 == 6 ? 0 : o + 1;
      // The weight of the next range grows from 0 to 1 across the zone. At overlap 50, u is 10.5
      // and hue 64 gets w = 10.5 / 21 = 0.5, half yellow and half green.
      const double w = (hi - kBoundary[o] + u) / (2 * u);
      for (int v = 0; v < 256; ++v) {
        sat[v] = uint8_t(int32_t(t.saturation[to][v] * (1 - w) + t.saturation[tn][v] * w));
        light[v] = uint8_t(int32_t(t.lightness[to][v] * (1 - w) + t.lightness[tn][v] * w));
      }
      const int32_t a = t.hue[to][hi], c = t.hue[tn][hi];
      if (a - c > 127 || a - c < -127)
        t.blendedHue[hi] = uint8_t(int32_t((c + 255) * w + a * (1 - w)) % 255);
      else
        t.blendedHue[hi] = uint8_t(int32_t(c * w + a * (1 - w)));
    } else {
      t.blendedHue[hi] = t.hue[to][hi];
      for (int v = 0; v < 256; ++v) {
        sat[v] = t.saturation[to][v];
        light[v] = t.lightness[to][v];
      }
    }
  }
}

}  // namespace

// An unchanged length returns early and leaves the contents as they are, not zeroed. The blended
// saturation and lightness tables take n * n bytes each, 65536 for n = 256.
void CColorGimpTables::Allocate(uint32_t n) {
  if (n == length) return;
  Free();
  for (int i = 0; i < 6; ++i) {
    hue[i].assign(n, 0);
    lightness[i].assign(n, 0);
    saturation[i].assign(n, 0);
  }
  blendedHue.assign(n, 0);
  blendedSaturation.assign(std::size_t(n) * n, 0);
  blendedLightness.assign(std::size_t(n) * n, 0);
  // Set last: if an assign throws, length is still the 0 left by Free, and Run does not take
  // half-made tables for built ones.
  length = n;
}

void CColorGimpTables::Free() {
  for (int i = 0; i < 6; ++i) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(hue[i]);
    std::vector<uint8_t>().swap(lightness[i]);
    std::vector<uint8_t>().swap(saturation[i]);
  }
  std::vector<uint8_t>().swap(blendedHue);
  std::vector<uint8_t>().swap(blendedSaturation);
  std::vector<uint8_t>().swap(blendedLightness);
  length = 0;
}

// Each range's tables combine its own setting with the one at index 0, which applies to the whole
// circle.
void CFIFColorGimpParams::BuildTables() {
  tables.Allocate(256);
  for (int i = 0; i < 6; ++i) {
    // Degrees to circle steps, truncated: 60 degrees give 42. Two settings of 180 sum to 255
    // steps, the largest shift that the single wrap below can bring back into 0 to 255.
    const int32_t s = int32_t((hue[0] + hue[i + 1]) * 255 / 360);
    const int32_t d = std::clamp(int32_t((lightness[i + 1] + lightness[0]) * 127 / 100), -255, 255);
    const int32_t f = std::clamp(int32_t((saturation[i + 1] + saturation[0]) * 255 / 100), -255, 255);
    for (int32_t a = 0; a < 256; ++a) {
      int32_t v = a + s;
      if (v < 0) v += 255;
      else if (v > 255) v -= 255;  // the circle has 255 steps
      tables.hue[i][a] = uint8_t(v);
      // Negative d scales towards black, positive d moves a share of the way to white. For a =
      // 100, d = -127 gives 100 * 128 / 255 = 50 and d = 127 gives 100 + 155 * 127 / 255 = 177.
      tables.lightness[i][a] = uint8_t(d < 0 ? a * (255 + d) / 255 : a + (255 - a) * d / 255);
      // f = -255 removes all saturation and f = 255 doubles it, so 100 becomes 200 and 200 is
      // clamped to 255.
      tables.saturation[i][a] = uint8_t(std::clamp(a * (255 + f) / 255, 0, 255));
    }
  }
  BlendTables(tables, overlap / 100 * 21);
}

void CFIFColorGimpParams::Read(void* buffer, int64_t address, int64_t length) {
  if (address >= 0x01 && address <= 0x07) port::PutFloat(buffer, length, hue[address - 0x01]);
  else if (address >= 0x11 && address <= 0x17) port::PutFloat(buffer, length, saturation[address - 0x11]);
  else if (address >= 0x21 && address <= 0x27) port::PutFloat(buffer, length, lightness[address - 0x21]);
  else if (address == 0x31) port::PutFloat(buffer, length, overlap);
  else if (address == 0x34) port::PutU32(buffer, length, loaded ? 1 : 0);
}

void CFIFColorGimpParams::Write(const void* buffer, int64_t address, int64_t length) {
  double* field = nullptr;
  if (address >= 0x01 && address <= 0x07) field = &hue[address - 0x01];
  else if (address >= 0x11 && address <= 0x17) field = &saturation[address - 0x11];
  else if (address >= 0x21 && address <= 0x27) field = &lightness[address - 0x21];
  else if (address == 0x31) field = &overlap;
  // Setting values invalidate the tables; 0x32 and 0x33 are commands whose data is a file path.
  if (field) {
    *field = port::GetFloat(buffer, length);
    tables.Free();
  } else if (address == 0x32) {
    LoadSettings(port::Path(buffer, length));
  } else if (address == 0x33) {
    SaveSettings(port::Path(buffer, length));
  }
}

void CFIFColorGimpParams::LoadSettings(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_node values = port::SettingsValues(doc, path);
  // A file without the expected root changes nothing, neither the settings nor the loaded flag.
  if (!values) return;
  for (pugi::xml_node color = values.child("color"); color; color = color.next_sibling("color")) {
    const std::string channel = color.attribute("channel").as_string();
    int index = 0;  // a channel that names no range is "All"
    for (int i = 1; i < 7; ++i)
      if (channel == kRange[i]) index = i;
    // A missing child element reads as 0 because pugixml answers with empty handles. A channel
    // without a color element keeps its present values, and of two elements for one channel the
    // later wins.
    hue[index] = std::clamp(color.child("Hue").attribute("value").as_double(0), -180.0, 180.0);
    saturation[index] = std::clamp(color.child("Saturation").attribute("value").as_double(0), -100.0, 100.0);
    lightness[index] = std::clamp(color.child("Lightness").attribute("value").as_double(0), -100.0, 100.0);
  }
  // The overlap stands where a save writes it (Other/Overlap); one directly
  // under the root is read as well.
  pugi::xml_attribute o = values.child("Other").child("Overlap").attribute("value");
  if (!o) o = values.child("Overlap").attribute("value");
  if (o) overlap = std::clamp(o.as_double(0), 0.0, 100.0);
  tables.Free();
  loaded = true;
}

// Element and attribute names have to stay in step with LoadSettings, which reads the same layout
// back.
void CFIFColorGimpParams::SaveSettings(const std::string& path) const {
  pugi::xml_document doc;
  pugi::xml_node values = doc.append_child("values");
  for (int i = 0; i < 7; ++i) {
    pugi::xml_node color = values.append_child("color");
    color.append_attribute("channel").set_value(kRange[i]);
    color.append_child("Hue").append_attribute("value").set_value(hue[i]);
    color.append_child("Saturation").append_attribute("value").set_value(saturation[i]);
    color.append_child("Lightness").append_attribute("value").set_value(lightness[i]);
  }
  values.append_child("Other").append_child("Overlap").append_attribute("value").set_value(overlap);
  doc.save_file(path.c_str(), "\t");
}

bool CFIFColorGimp::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CFIFColorGimpParams();
  return *params != nullptr;
}

namespace {

// One pixel stored blue, green, red, through the HSL model and the blended
// tables.
inline void Transform(uint8_t* px, const CColorGimpTables& t) {
  const int32_t b = px[0], g = px[1], r = px[2];
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int32_t sum = mx + mn;
  const int32_t li = (sum + 1) >> 1;  // the half-way lightness rounds up
  int32_t hi = 0, si = 0;
  if (mx != mn) {
    const int32_t delta = mx - mn;
    // Saturation relative to the largest spread possible at this lightness. Both divisors are at
    // least delta and above zero when mx and mn differ, so si stays within 0 to 255 and the
    // look-up stays in its hue's row.
    si = sum < 256 ? delta * 255 / sum : delta * 255 / (511 - sum);
    double h;
    if (r == mx) h = double(g - b) / delta;
    else if (g == mx) h = double(b - r) / delta + 2;
    else h = double(r - g) / delta + 4;
    h *= 42.5;
    if (h < 0) h += 255;  // at most 5 * 42.5, so never above 255
    // The rounding can reach 255: red 255, green 0, blue 1 gives about 254.8. The tables therefore
    // need 256 hue rows, although the circle has 255 steps.
    hi = RoundUp(h);
  }
  const int32_t h2 = t.blendedHue[hi];
  const int32_t s2 = t.blendedSaturation[hi * 256 + si];
  const int32_t l2 = t.blendedLightness[hi * 256 + li];
  // Without saturation the hue has no effect, and all three channels equal the lightness.
  if (s2 == 0) {
    px[0] = px[1] = px[2] = uint8_t(l2);
    return;
  }
  // m2 is the brightest channel and m1 the darkest, both on a scale of 0 to 1 and mirrored about
  // the lightness. For l2 = 127 and s2 = 255, m2 is 0.996 and m1 is 0, which ToByte turns into 254
  // and 0.
  const double m2 = l2 < 128 ? (s2 + 255.0) * l2 / 65025.0 : (l2 + s2 - l2 * s2 / 255.0) / 255.0;
  const double m1 = l2 / 127.5 - m2;
  // Red and blue read the same curve a third of the circle (85 steps) ahead and behind. For h2 =
  // 0, red reads 85 and gets m2, while green reads 0 and blue 170, both m1.
  px[2] = ToByte(Channel(h2 + 85.0, m1, m2));
  px[1] = ToByte(Channel(h2, m1, m2));
  px[0] = ToByte(Channel(h2 - 85.0, m1, m2));
}

}  // namespace

bool CFIFColorGimp::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CFIFColorGimpParams*>(params);
  if (!p || !source || !destination) return false;
  const bool copied = CopyFallback(source, destination);
  uint32_t type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  if (type != layout::kRGB8 && type != layout::kBGR8 && type != layout::kRGBa8 && type != layout::kBGRa8)
    return copied;
  if (!copied) return true;  // nothing to transform
  // Freed or never built tables have length 0, so this builds them once and later runs reuse them
  // until a setting changes.
  if (p->tables.length != 256) p->BuildTables();
  destination->GetSize(w, h);
  // Bits 16 to 23 of a pixel type hold its bits per pixel: 0x18 is 24 bits, hence 3 bytes. In
  // 4-byte pixels, Transform leaves the fourth byte as copied.
  const uint32_t bytes = ((type >> 16) & 0xFF) / 8;
  // Rows through the bitmap, so line padding is never taken for pixels.
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = destination->GetRawData(y);
    for (uint32_t x = 0; x < w; ++x) Transform(row + std::size_t(bytes) * x, p->tables);
  }
  return true;
}

IAlgorithm* MakeFIFColorGimp(CImageProcAPI*) { return new CFIFColorGimp(); }

}  // namespace tsx

/*
 * Turns gamma, gain and offset into 16-bit tables and lets the lookup-table algorithm owned by
 * CSimpleGamma apply them. The tables act as a cache keyed by their size alone. Write and
 * LoadSettings free them when a curve changes, so the next Run finds a size that does not match
 * and calls Build. Code that sets the curve fields directly must free the tables too, or the old
 * curves stay in use. Neutral settings bypass the tables and copy the image.
 */
#include "imgproc/CSimpleGamma.h"

#include <pugixml.hpp>

#include <cmath>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/SetPort.h"

namespace tsx {

namespace {

const char* const kChannel[3] = {"Red", "Green", "Blue"};

// One entry: v truncated, then held to 0 ... m; not finite or beyond 32 bits
// gives 0.
uint16_t Entry(double v, uint32_t m) {
  // The bounds are those within which truncation still fits int32_t; beyond them the cast would be
  // undefined. NaN comes up in Build when a negative base is raised to a fractional power, for
  // instance in the inverse where x lies below the offset. A value too large for 32 bits thus
  // becomes 0, while a smaller one above m becomes m.
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return 0;
  const int32_t e = int32_t(v);
  return uint16_t(e < 0 ? 0 : uint32_t(e) > m ? m : uint32_t(e));
}

}  // namespace

// Build takes the result minus one as full scale, and Run compares the result with the current
// table size. Codes not listed get the full 16-bit range.
uint32_t GammaTableSize(uint32_t type) {
  switch (type) {
    case 0x01080001: case 0x01080002: case 0x01080008: case 0x01080009: case 0x0108000A: case 0x0108000B:
    case 0x02180014: case 0x02180015: case 0x02200016: case 0x02200017: case 0x02180021:
      return 256;
    case 0x01100003: case 0x010C0004: case 0x0110000C: case 0x0110000D: case 0x0110000E: case 0x0110000F:
    case 0x010C0026: case 0x010C0027: case 0x010C0028: case 0x010C0029: case 0x02300018: case 0x02300019:
    case 0x0220001C: case 0x0220001D: case 0x02300022:
      return 1024;
    case 0x01100005: case 0x010C0006: case 0x01100010: case 0x01100011: case 0x01100012: case 0x01100013:
    case 0x010C002A: case 0x010C002B: case 0x010C002C: case 0x010C002D: case 0x0230001A: case 0x0230001B:
    case 0x02300023:
      return 4096;
    default:
      return 65536;
  }
}

// The inverse flag alone makes the settings count as not neutral, even with unit curves.
bool CSimpleGammaParams::Neutral() const {
  for (int c = 0; c < 3; ++c)
    if (gamma[c] != 1.0 || gain[c] != 1.0 || offset[c] != 0.0) return false;
  return !inverse;
}

// Needs n of at least 2, since the step divides by n - 1. With n = 256, gamma 2, gain 1 and offset
// 0, entry 128 is 128 * 128 / 255 + 0.5 = 64.75, stored as 64.
void CSimpleGammaParams::Build(uint32_t n) {
  tables.Resize(n);
  const uint32_t m = n - 1;
  const double step = 1.0 / double(m);
  for (int c = 0; c < 3; ++c) {
    const double g = gamma[c], k = gain[c], o = offset[c];
    for (uint32_t i = 0; i <= m; ++i) {
      // The inverse undoes the forward steps in reverse order: offset, gain, then power. The added
      // 0.5 turns the truncation in Entry into rounding.
      const double x = double(i) * step;
      const double v = inverse ? std::pow((x - o) / k, 1.0 / g) * double(m) + 0.5
                               : (std::pow(x, g) * k + o) * double(m) + 0.5;
      tables.table[c][i] = Entry(v, m);
    }
  }
}

// Addresses run in groups of four, gamma then gain then offset, each ordered red, green, blue,
// gray. Address 7 gives c = 2 in the second group, the blue gain.
void CSimpleGammaParams::Read(void* buffer, int64_t address, int64_t length) {
  if (address >= 1 && address <= 12) {
    double* group = address <= 4 ? gamma : address <= 8 ? gain : offset;
    const int64_t c = (address - 1) % 4;
    port::PutFloat(buffer, length, group[c == 3 ? 0 : c]);  // the gray node reads red
  } else if (address == 13) {
    port::PutU32(buffer, length, inverse ? 1 : 0);
  } else if (address == 0xB3) {
    port::PutU32(buffer, length, loaded ? 1 : 0);
  }
}

// Uses the address layout of Read, except that the gray node sets all three channels at once.
void CSimpleGammaParams::Write(const void* buffer, int64_t address, int64_t length) {
  if (address >= 1 && address <= 12) {
    double* group = address <= 4 ? gamma : address <= 8 ? gain : offset;
    const int64_t c = (address - 1) % 4;
    const double v = port::GetFloat(buffer, length);
    for (int64_t i = 0; i < 3; ++i)
      if (c == 3 || c == i) group[i] = v;
    // Size 0 matches no result of GammaTableSize, so the next Run has to rebuild.
    tables.Free();
  } else if (address == 13) {
    // Just the first byte decides, and a length of zero or less gives false without touching the
    // buffer.
    inverse = length > 0 && static_cast<const uint8_t*>(buffer)[0] != 0;
    tables.Free();
  } else if (address == 0xB1) {
    LoadSettings(port::Path(buffer, length));
  } else if (address == 0xB2) {
    SaveSettings(port::Path(buffer, length));
  }
}

// If no values node is found, the settings, the tables and the loaded flag stay as they were.
// Within a color element a missing Gamma, Gain or Offset is read as 0 and does not keep its
// earlier value; channels the file does not name are left alone.
void CSimpleGammaParams::LoadSettings(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_node values = port::SettingsValues(doc, path);
  if (!values) return;
  for (pugi::xml_node color = values.child("color"); color; color = color.next_sibling("color")) {
    const std::string channel = color.attribute("channel").as_string();
    const bool gray = channel == "Gray";
    if (gray) monochrome = true;
    const double g = color.child("Gamma").attribute("value").as_double(0);
    const double k = color.child("Gain").attribute("value").as_double(0);
    const double o = color.child("Offset").attribute("value").as_double(0);
    for (int c = 0; c < 3; ++c)
      if (gray || channel == kChannel[c]) gamma[c] = g, gain[c] = k, offset[c] = o;
  }
  // as_bool: true for a text beginning with 1, T, t, Y or y.
  if (pugi::xml_attribute flag = values.child("Other").child("Inverse").attribute("value")) inverse = flag.as_bool();
  tables.Free();
  loaded = true;
}

void CSimpleGammaParams::SaveSettings(const std::string& path) const {
  pugi::xml_document doc;
  pugi::xml_node values = doc.append_child("values");
  // A monochrome save writes the red values under Gray, which LoadSettings hands back to all three
  // channels.
  for (int c = 0; c < (monochrome ? 1 : 3); ++c) {
    pugi::xml_node color = values.append_child("color");
    color.append_attribute("channel").set_value(monochrome ? "Gray" : kChannel[c]);
    color.append_child("Gamma").append_attribute("value").set_value(port::Fixed2(gamma[c]).c_str());
    color.append_child("Gain").append_attribute("value").set_value(port::Fixed2(gain[c]).c_str());
    color.append_child("Offset").append_attribute("value").set_value(port::Fixed2(offset[c]).c_str());
  }
  values.append_child("Other").append_child("Inverse").append_attribute("value").set_value(inverse ? 1 : 0);
  doc.save_file(path.c_str(), "\t");
}

bool CSimpleGamma::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleGammaParams();
  return *params != nullptr;
}

bool CSimpleGamma::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleGammaParams*>(params);
  if (!p || !source || !destination) return false;
  uint32_t type = 0;
  source->GetPixelType(type);
  // Returns before the monochrome flag is updated, so a neutral run leaves the save format as it
  // was.
  if (p->Neutral()) return CopyFallback(source, destination);
  p->monochrome = layout::IsMonoNumber(type);
  const uint32_t n = GammaTableSize(type);
  // Alternating between images of different sample depth rebuilds the tables at each switch, as
  // one size is held at a time.
  if (p->tables.size != n) p->Build(n);
  return m_lut->Run(source, destination, &p->tables, nullptr);
}

IAlgorithm* MakeSimpleGamma(CImageProcAPI* api) { return new CSimpleGamma(api); }

}  // namespace tsx

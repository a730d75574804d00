/*
 * Multiplies the red, green and blue of each packed pixel by a 3x3 matrix in fixed-point
 * arithmetic and hands other layouts to CopyFallback. The matrix is kept row by row as nine
 * doubles, set through node addresses or an XML file. Run converts it to integers afresh on each
 * call, so a change takes effect on the next run with no cached state to drop.
 */
#include "imgproc/CSimpleMatrixMultRGB.h"

#include <pugixml.hpp>

#include <cmath>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/SetPort.h"

namespace tsx {

void CSimpleMatrixMultRGBParams::Identity() {
  // Indexes 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) m[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void CSimpleMatrixMultRGBParams::Read(void* buffer, int64_t address, int64_t length) {
  // Addresses follow the matrix row by row: address 6 is m[5], row 1, column 2.
  if (address >= 1 && address <= 9) port::PutFloat(buffer, length, m[address - 1]);
  if (address == 12) port::PutU32(buffer, length, loaded ? 1 : 0);
}

void CSimpleMatrixMultRGBParams::Write(const void* buffer, int64_t address, int64_t length) {
  // The value is stored as given; Run limits it when it builds the coefficients.
  if (address >= 1 && address <= 9) m[address - 1] = port::GetFloat(buffer, length);
  if (address == 10) LoadSettings(port::Path(buffer, length));
  if (address == 11) SaveSettings(port::Path(buffer, length));
}

void CSimpleMatrixMultRGBParams::LoadSettings(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_node values = port::SettingsValues(doc, path);
  if (!values) return;
  loaded = true;
  for (pugi::xml_node n = values.first_child(); n; n = n.next_sibling()) {
    // A text or comment node has no attributes and would otherwise pass as id 0 with value 0,
    // overwriting the first coefficient.
    if (n.type() != pugi::node_element) continue;
    const double value = n.attribute("value").as_double(0);
    const uint32_t id = n.attribute("id").as_uint(0);  // row digit, column digit
    // Id 12 splits into row 1 and column 2, so it sets m[5]; ids such as 13 or 30 are refused. A
    // refusal resets the matrix to identity and does not bring back the one held before the load.
    // Entries absent from an accepted file keep their values.
    const uint32_t row = id / 10, col = id % 10;
    if (row > 2 || col > 2) {
      // An entry of no 3x3 matrix: the whole file is refused.
      Identity();
      loaded = false;
      return;
    }
    m[3 * row + col] = std::clamp(value, -32767.0, 32767.0);
  }
}

void CSimpleMatrixMultRGBParams::SaveSettings(const std::string& path) const {
  pugi::xml_document doc;
  pugi::xml_node values = doc.append_child("values");
  for (int i = 0; i < 9; ++i) {
    pugi::xml_node e = values.append_child("Matrix");
    // Builds the two digits that LoadSettings takes apart again: i = 5 gives 12.
    const char id[3] = {char('0' + i / 3), char('0' + i % 3), 0};
    e.append_attribute("id").set_value(id);
    e.append_attribute("value").set_value(m[i]);
  }
  doc.save_file(path.c_str(), "\t");
}

bool CSimpleMatrixMultRGB::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleMatrixMultRGBParams();
  return *params != nullptr;
}

bool CSimpleMatrixMultRGB::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleMatrixMultRGBParams*>(params);
  if (!p || !source || !destination) return false;
  uint32_t type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  source->GetSize(w, h);
  layout::Packed packed;
  if (!layout::PackedOf(type, packed)) return CopyFallback(source, destination);
  if (source != destination &&
      !destination->Resize(type, w, h, source->GetPaddingX(), source->GetPaddingY()))
    return false;
  // Coefficients in 10 fractional bits; a value that is not a number counts
  // as 0. Sums are 64-bit: they cannot wrap within the node range.
  int64_t c[9];
  // 1.5 becomes 1536, and 0.3 becomes 307 because the cast drops the fraction. The limit keeps the
  // scaled value within int32_t: 32767 * 1024 is 33553408.
  for (int i = 0; i < 9; ++i) {
    const double v = std::isfinite(p->m[i]) ? std::clamp(p->m[i], -32767.0, 32767.0) : 0.0;
    c[i] = int64_t(int32_t(v * 1024.0));
  }
  const int64_t max = packed.wide ? 65535 : 255;
  // Component k of a pixel holds colour packed.colour[k]; pos[colour] is the
  // component of that colour.
  uint32_t pos[3];
  // Inverts the component order, so the matrix rows and columns can stay in red, green, blue order
  // for any packed layout.
  for (uint32_t k = 0; k < 3; ++k) pos[packed.colour[k]] = k;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = source->GetRawData(y);
    uint8_t* out = destination->GetRawData(y);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t base = x * packed.components;
      int64_t rgb[3];
      // All three colours are read before any is written, as each result depends on all of them
      // and source and destination may be the same image.
      for (uint32_t k = 0; k < 3; ++k)
        rgb[k] = packed.wide ? layout::Load16(in, base + pos[k]) : in[base + pos[k]];
      for (uint32_t r = 0; r < 3; ++r) {
        // Dividing by 1024 removes the fractional bits, truncating: coefficients 0.5, 0.5, 0 on
        // 100, 51, 0 give 77312 / 1024 = 75. Negative sums end at 0 and large ones at the sample
        // maximum.
        const int64_t v = std::clamp<int64_t>((c[3 * r] * rgb[0] + c[3 * r + 1] * rgb[1] + c[3 * r + 2] * rgb[2]) / 1024,
                                              0, max);
        if (packed.wide)
          layout::Store16(out, base + pos[r], uint16_t(v));
        else
          out[base + pos[r]] = uint8_t(v);
      }
      if (packed.alpha) out[base + 3] = 255;
    }
  }
  return true;
}

IAlgorithm* MakeSimpleMatrixMultRGB(CImageProcAPI*) { return new CSimpleMatrixMultRGB(); }

}  // namespace tsx

/*
 * Maps the samples of mono, mosaic and packed colour images through 16-bit tables and hands other
 * layouts to CopyFallback. The parameter object owns three tables of one common size, which are
 * edited entry by entry through the selector, index and value addresses or filled from an XML
 * file. Run reads the tables through raw pointers, so they must not be resized or freed while it
 * works. Table size is checked once per run, before the pixel loops, which then look up without
 * checks.
 */
#include "imgproc/CSimpleLUTTable.h"

#include <pugixml.hpp>

#include <new>
#include <numeric>

#include "imgproc/Algorithms.h"
#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/RowBands.h"
#include "imgproc/SetPort.h"

namespace tsx {

namespace {
const char* const kChannel[3] = {"Red", "Green", "Blue"};
}

CSimpleLUTTableParams::CSimpleLUTTableParams() {
  LoadXmlResource("CSimpleLUTTableParams");
  // The size starts at 0, so this call does build the identity tables.
  Resize(65536);
}

// Calling it with the current size keeps the entries, edits included, and resets just the count
// and flags. Entries are 16 bits wide, so the identity holds for n up to 65536, where the last
// entry is 65535.
void CSimpleLUTTableParams::Resize(uint32_t n) {
  entryCount = 0;
  loaded = monochrome = false;
  if (n == size) return;
  for (auto& t : table) {
    t.assign(n, 0);
    std::iota(t.begin(), t.end(), uint16_t(0));
  }
  size = n;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity. A
// later Resize to the former size then starts from identity again.
void CSimpleLUTTableParams::Free() {
  for (auto& t : table) std::vector<uint16_t>().swap(t);
  size = 0;
}

void CSimpleLUTTableParams::Read(void* buffer, int64_t address, int64_t length) {
  switch (address) {
    case 1: port::PutU32(buffer, length, selector); break;
    case 2: port::PutU32(buffer, length, index); break;
    case 3:
      // Selector 3 reads the red table. An index or selector out of range leaves the buffer
      // untouched.
      if (index < size && selector <= 3) port::PutU32(buffer, length, table[selector == 3 ? 0 : selector][index]);
      break;
    case 6: port::PutU32(buffer, length, loaded ? 1 : 0); break;
    default: break;
  }
}

void CSimpleLUTTableParams::Write(const void* buffer, int64_t address, int64_t length) {
  switch (address) {
    case 1: selector = port::GetU32(buffer, length); break;
    case 2: index = port::GetU32(buffer, length); break;
    case 3: {
      // Selector and index are stored as they arrive, so the range check has to happen here, at
      // the time of use.
      if (index >= size || selector > 3) break;
      const uint16_t v = uint16_t(port::GetU32(buffer, length));
      for (uint32_t t = 0; t < 3; ++t)
        if (selector == t || selector == 3) table[t][index] = v;
      // Red entries set how many leading entries a save writes; an edited
      // red entry is always within them.
      if (selector == 0) entryCount = std::max(entryCount, index + 1);
      break;
    }
    case 4: LoadSettings(port::Path(buffer, length)); break;
    case 5: SaveSettings(port::Path(buffer, length)); break;
    default: break;
  }
}

// Entries are laid over the present tables: the file does not change their size, entries at or
// past that size are skipped, and indexes it does not mention keep their values.
void CSimpleLUTTableParams::LoadSettings(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_node values = port::SettingsValues(doc, path);
  if (!values) return;
  uint32_t stored = 0;
  for (pugi::xml_node color = values.child("color"); color; color = color.next_sibling("color")) {
    const std::string channel = color.attribute("channel").as_string();
    const bool gray = channel == "Grayscale";
    if (gray) monochrome = true;
    for (pugi::xml_node lut = color.child("LUT"); lut; lut = lut.next_sibling("LUT")) {
      const uint16_t i = uint16_t(lut.attribute("index").as_uint(0));
      const uint16_t v = uint16_t(lut.attribute("value").as_uint(0));
      if (i >= size) continue;
      bool any = false;
      for (uint32_t t = 0; t < 3; ++t)
        if (gray || channel == kChannel[t]) table[t][i] = v, any = true;
      stored += any ? 1 : 0;
    }
  }
  // Counts entries over all channels, so 256 entries for each of three colours give 768.
  // SaveSettings limits that to the table size.
  entryCount = stored;
  loaded = true;
}

void CSimpleLUTTableParams::SaveSettings(const std::string& path) const {
  pugi::xml_document doc;
  pugi::xml_node values = doc.append_child("values");
  // The count may exceed the tables (entries of three channels in one file).
  const uint32_t n = std::min(entryCount, size);
  // A monochrome save writes just the red table, as Grayscale, which LoadSettings copies into all
  // three.
  for (uint32_t t = 0; t < (monochrome ? 1u : 3u); ++t) {
    pugi::xml_node color = values.append_child("color");
    color.append_attribute("channel").set_value(monochrome ? "Grayscale" : kChannel[t]);
    for (uint32_t i = 0; i < n; ++i) {
      pugi::xml_node lut = color.append_child("LUT");
      lut.append_attribute("index").set_value(i);
      lut.append_attribute("value").set_value(uint32_t(table[t][i]));
    }
  }
  doc.save_file(path.c_str(), "\t");
}

bool CSimpleLUTTable::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleLUTTableParams();
  return *params != nullptr;
}

bool CSimpleLUTTable::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* p = dynamic_cast<CSimpleLUTTableParams*>(params);
  if (!p || !source || !destination) return false;
  uint32_t type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  source->GetSize(w, h);
  // In place the destination already has the right type and size, and resizing it would put the
  // source pixels at risk.
  if (source != destination &&
      !destination->Resize(type, w, h, source->GetPaddingX(), source->GetPaddingY()))
    return false;
  // Decides whether a later SaveSettings writes one channel or three.
  p->monochrome = layout::IsMonoNumber(type);
  const uint32_t n = p->size;
  const uint16_t* t[3] = {p->table[0].data(), p->table[1].data(), p->table[2].data()};
  const bool mosaic = layout::IsBayer(type);
  layout::Packed packed;
  // Rows are independent (in place too): bands of them on the worker pool.
  const bool threads = IsUsingThreads();
  if (type == layout::kMono8 || bayer::Is8(type)) {
    // Holds for size 0 after Free as well: the run ends with true and no pixel is mapped. It must
    // come before the loop below, which reads the first 256 entries of each table.
    if (n < 256) return true;
    // The low bytes of the entries of 8-bit samples, one table per colour.
    uint8_t bytes[3][256];
    for (uint32_t k = 0; k < 3; ++k)
      for (uint32_t i = 0; i < 256; ++i) bytes[k][i] = uint8_t(t[k][i]);
    bands::ForRows(0, h, w, threads, [&](uint32_t y0, uint32_t y1) {
      for (uint32_t y = y0; y < y1; ++y) {
        // A mosaic row alternates between two colours, so one table for even and one for odd
        // columns is enough. Mono images use the red table for both.
        const uint8_t* even = bytes[mosaic ? layout::BayerColour(type, 0, y) : 0];
        const uint8_t* odd = bytes[mosaic ? layout::BayerColour(type, 1, y) : 0];
        const uint8_t* in = source->GetRawData(y);
        uint8_t* out = destination->GetRawData(y);
        uint32_t x = 0;
        for (; x + 2 <= w; x += 2) {
          // Both samples are looked up before either is stored.
          const uint8_t a = even[in[x]], b = odd[in[x + 1]];
          out[x] = a;
          out[x + 1] = b;
        }
        // The pair loop stops at an even x, so the last pixel of an odd width takes the even
        // table: width 5 leaves x = 4.
        if (x < w) out[x] = even[in[x]];
      }
    });
  } else if (type == layout::kMono16 || bayer::Is16(type)) {
    // With 65536 entries any 16-bit sample is a valid index.
    if (n < 65536) return true;
    bands::ForRows(0, h, w, threads, [&](uint32_t y0, uint32_t y1) {
      for (uint32_t y = y0; y < y1; ++y) {
        const uint16_t* even = t[mosaic ? layout::BayerColour(type, 0, y) : 0];
        const uint16_t* odd = t[mosaic ? layout::BayerColour(type, 1, y) : 0];
        const uint8_t* in = source->GetRawData(y);
        uint8_t* out = destination->GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) layout::Store16(out, x, (x & 1 ? odd : even)[layout::Load16(in, x)]);
      }
    });
  } else if (layout::PackedOf(type, packed)) {
    if (n < (packed.wide ? 65536u : 256u)) return true;
    // Reorders the tables to follow the components in memory: where colour[0] is 2, the first
    // component goes through the blue table.
    const uint16_t* c[3] = {t[packed.colour[0]], t[packed.colour[1]], t[packed.colour[2]]};
    bands::ForRows(0, h, w, threads, [&](uint32_t y0, uint32_t y1) {
      for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* in = source->GetRawData(y);
        uint8_t* out = destination->GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) {
          if (packed.wide) {
            for (uint32_t k = 0; k < 3; ++k) layout::Store16(out, 3 * x + k, c[k][layout::Load16(in, 3 * x + k)]);
            continue;
          }
          const uint8_t* a = in + std::size_t(packed.components) * x;
          uint8_t* b = out + std::size_t(packed.components) * x;
          for (uint32_t k = 0; k < 3; ++k) b[k] = uint8_t(c[k][a[k]]);
          // Alpha is set to opaque, not taken from the source.
          if (packed.alpha) b[3] = 255;
        }
      }
    });
  } else {
    CopyFallback(source, destination);
  }
  return true;
}

IAlgorithm* MakeSimpleLUTTable(CImageProcAPI* api) { return new CSimpleLUTTable(api); }

}  // namespace tsx

/*
 * Averages the colours of an image over a sparse grid and stores the means in the result node. Run
 * picks one of three loops by pixel type: mono, packed colour or Bayer, where whole 2x2 cells are
 * sampled so that each colour is represented. Means stay in the sample range of the source, so
 * 16-bit images give values up to 65535. The results are cleared first, and an empty image or
 * another pixel type leaves them at zero with a return of true.
 */
#include "imgproc/CSimpleAverage.h"

#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/SetPort.h"

namespace tsx {

void CSimpleAverageParams::Read(void* buffer, int64_t address, int64_t length) {
  if (address == 1) port::PutU32(buffer, length, decimation);
}
// A zero is stored as written; Run treats it as 1.
void CSimpleAverageParams::Write(const void* buffer, int64_t address, int64_t length) {
  if (address == 1) decimation = port::GetU32(buffer, length);
}

void CSimpleAverageResults::Read(void* buffer, int64_t address, int64_t length) {
  switch (address) {
    // Register 4 repeats red, which for mono images is the gray mean.
    case 1: case 4: port::PutFloat(buffer, length, red); break;
    case 2: port::PutFloat(buffer, length, green); break;
    case 3: port::PutFloat(buffer, length, blue); break;
    default: break;
  }
}

bool CSimpleAverage::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleAverageParams();
  return *params != nullptr;
}
bool CSimpleAverage::CreateResults(IResults** results) {
  if (!results) return false;
  *results = new (std::nothrow) CSimpleAverageResults();
  return *results != nullptr;
}

namespace {

uint32_t Sample(const uint8_t* row, uint32_t i, bool wide) { return wide ? layout::Load16(row, i) : row[i]; }

}  // namespace

bool CSimpleAverage::Run(IImageBitmap* source, IImageBitmap*, IParams* params, IResults* results) {
  auto* r = dynamic_cast<CSimpleAverageResults*>(results);
  if (!r || !source) return false;
  auto* p = dynamic_cast<CSimpleAverageParams*>(params);
  // Steps are 64-bit so that a huge decimation (and its doubled Bayer cell
  // step) moves past the edge instead of wrapping.
  const uint64_t d = p ? (p->decimation ? p->decimation : 1) : 8;
  uint32_t type = 0, w = 0, h = 0;
  source->GetPixelType(type);
  source->GetSize(w, h);
  r->red = r->green = r->blue = 0;
  // An image without data may still report a size; zeroing it keeps the loops from fetching rows.
  if (source->GetRawDataSize() == 0) w = h = 0;

  if (type == layout::kMono8 || type == layout::kMono16) {
    const bool wide = type == layout::kMono16;
    uint64_t sum = 0, count = 0;
    for (uint64_t y = 0; y < h; y += d) {
      const uint8_t* row = source->GetRawData(uint32_t(y));
      for (uint64_t x = 0; x < w; x += d, ++count) sum += Sample(row, uint32_t(x), wide);
    }
    if (count) r->red = double(sum) / double(count);
    r->green = r->blue = r->red;
    return true;
  }

  layout::Packed packed;
  if (layout::PackedOf(type, packed)) {
    uint64_t sum[3] = {0, 0, 0}, count = 0;
    for (uint64_t y = 0; y < h; y += d) {
      const uint8_t* row = source->GetRawData(uint32_t(y));
      // count goes up once per pixel, so it divides each of the three sums.
      for (uint64_t x = 0; x < w; x += d, ++count)
        for (uint32_t c = 0; c < 3; ++c) sum[c] += Sample(row, uint32_t(x * packed.components + c), packed.wide);
    }
    if (count) {
      double* out[3] = {&r->red, &r->green, &r->blue};
      // colour[c] names the colour stored at component c; with {2, 1, 0} the first sum becomes
      // blue.
      for (uint32_t c = 0; c < 3; ++c) *out[packed.colour[c]] = double(sum[c]) / double(count);
    }
    return true;
  }

  if (layout::IsBayer(type)) {
    const bool wide = bayer::Is16(type);
    uint64_t sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};  // P00, P01, P10, P11
    auto add = [&](const uint8_t* row, uint64_t x, uint32_t cls) {
      sum[cls] += Sample(row, uint32_t(x), wide);
      ++count[cls];
    };
    if (d <= 1) {
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = source->GetRawData(y);
        for (uint32_t x = 0; x < w; ++x) add(row, x, ((y & 1) << 1) | (x & 1));
      }
    } else {
      // A cell spans two pixels each way, so doubling the step keeps it even and x, y always on
      // class 0. With d = 8, a 64x64 image gives 16 cells.
      const uint64_t step = 2 * d;
      for (uint64_t y = 0; y < h; y += step) {
        const uint8_t* row0 = source->GetRawData(uint32_t(y));
        // With an odd height the last sampled row may have no partner, and its lower classes are
        // skipped.
        const uint8_t* row1 = y + 1 < h ? source->GetRawData(uint32_t(y + 1)) : nullptr;
        for (uint64_t x = 0; x < w; x += step) {
          add(row0, x, 0);
          if (x + 1 < w) add(row0, x + 1, 1);
          if (row1) {
            add(row1, x, 2);
            if (x + 1 < w) add(row1, x + 1, 3);
          }
        }
      }
    }
    // Classes of red, the two greens and blue by the position of red.
    const bayer::Phase phase = bayer::PhaseOf(type);
    // Blue sits diagonally opposite red in the cell: red at class 1 puts blue at 2 and the greens
    // at 0 and 3.
    const uint32_t red = (phase.redY << 1) | phase.redX, blue = 3 - red;
    const uint32_t g1 = red ^ 1, g2 = red ^ 2;
    if (count[red]) r->red = double(sum[red]) / double(count[red]);
    // Both greens are pooled before dividing, so unequal counts at odd edges weigh correctly.
    if (count[g1] + count[g2]) r->green = double(sum[g1] + sum[g2]) / double(count[g1] + count[g2]);
    if (count[blue]) r->blue = double(sum[blue]) / double(count[blue]);
  }
  return true;
}

IAlgorithm* MakeSimpleAverage(CImageProcAPI* api) { return new CSimpleAverage(api); }

}  // namespace tsx

/*
 * Counts samples into three histograms kept in the result set and serves single counters through
 * its Read. Run sizes and zeroes the bins from the pixel type, then picks a counting loop for
 * mono, mosaic or interleaved colour data. A reader sets the selector and index first and then
 * reads the value address, which combines the two. Each Run starts from zero, so counts do not add
 * up over several images.
 */
#include "imgproc/CSimpleHistogram.h"

#include <algorithm>
#include <cstring>

#include "imgproc/CDemosaicParams.h"

namespace tsx {

namespace {

constexpr int64_t kSelectorAddress = 1, kIndexAddress = 2, kValueAddress = 3;

constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kRGB8 = 0x02180014, kBGR8 = 0x02180015,
                   kRGBa8 = 0x02200016, kBGRa8 = 0x02200017, kRGB16 = 0x02300033;

// Bits per sample of a pixel type: 8, 10, 12, or 16 for every other type.
uint32_t SampleBits(uint32_t t) {
  // The result sets the number of bins. The counting loops index by the raw sample without a range
  // check, so a type needs a bin for each value its loop can load.
  switch (t) {
    case 0x01080001: case 0x01080002: case 0x01080008: case 0x01080009: case 0x0108000A: case 0x0108000B:
    case 0x02180014: case 0x02180015: case 0x02200016: case 0x02200017: case 0x02180021:
      return 8;
    case 0x01100003: case 0x010C0004: case 0x0110000C: case 0x0110000D: case 0x0110000E: case 0x0110000F:
    case 0x010C0026: case 0x010C0027: case 0x010C0028: case 0x010C0029: case 0x02300018: case 0x02300019:
    case 0x0220001C: case 0x0220001D: case 0x02300022:
      return 10;
    case 0x01100005: case 0x010C0006: case 0x01100010: case 0x01100011: case 0x01100012: case 0x01100013:
    case 0x010C002A: case 0x010C002B: case 0x010C002C: case 0x010C002D: case 0x0230001A: case 0x0230001B:
    case 0x02300023:
      return 12;
    default:
      return 16;
  }
}

template <class T>
T Sample(const uint8_t* row, uint32_t i) {
  // Copying the bytes avoids any demand on the alignment of the row, which a cast to a wider
  // pointer would make.
  T v;
  std::memcpy(&v, row + sizeof(T) * i, sizeof(T));
  return v;
}

template <class T>
void CountMono(const IImageBitmap& src, CSimpleHistogramResults& r) {
  for (uint32_t y = 0; y < src.GetHeight(); ++y) {
    const uint8_t* row = src.GetRawData(y);
    for (uint32_t x = 0; x < src.GetWidth(); ++x) {
      const T v = Sample<T>(row, x);
      // A mono sample goes into all three histograms, so each colour selector gives the same
      // counts as Grayscale.
      ++r.Red()[v], ++r.Green()[v], ++r.Blue()[v];
    }
  }
}

// Both kinds of green site fall into the default case and share one histogram: a 4x4 mosaic adds 4
// counts to red, 4 to blue and 8 to green.
template <class T>
void CountBayer(const IImageBitmap& src, uint32_t type, CSimpleHistogramResults& r) {
  const bayer::Phase phase = bayer::PhaseOf(type);
  for (uint32_t y = 0; y < src.GetHeight(); ++y) {
    const uint8_t* row = src.GetRawData(y);
    for (uint32_t x = 0; x < src.GetWidth(); ++x) {
      const T v = Sample<T>(row, x);
      switch (phase.At(x, y)) {
        case bayer::kR: ++r.Red()[v]; break;
        case bayer::kB: ++r.Blue()[v]; break;
        default: ++r.Green()[v];
      }
    }
  }
}

// Pixels of n samples with red, green and blue at the given positions.
template <class T>
void CountColour(const IImageBitmap& src, uint32_t n, uint32_t red, uint32_t blue, CSimpleHistogramResults& r) {
  // Green sits at position 1 in each layout passed in, so only red and blue need a parameter. With
  // n = 4 and red = 2, the red of pixel 3 is sample 14. A fourth sample is not counted.
  for (uint32_t y = 0; y < src.GetHeight(); ++y) {
    const uint8_t* row = src.GetRawData(y);
    for (uint32_t x = 0; x < src.GetWidth(); ++x) {
      ++r.Red()[Sample<T>(row, n * x + red)];
      ++r.Green()[Sample<T>(row, n * x + 1)];
      ++r.Blue()[Sample<T>(row, n * x + blue)];
    }
  }
}

}  // namespace

// Resizing can move the storage, so pointers taken earlier from Bins or Red, Green and Blue must
// be fetched again.
void CSimpleHistogramResults::Clear(uint32_t bins) {
  for (auto* v : {&m_red, &m_green, &m_blue}) v->assign(bins, 0);
}

const uint32_t* CSimpleHistogramResults::Bins(uint32_t selector) const {
  switch (selector) {
    case kRed:
    case kGrayscale: return m_red.data();
    case kGreen: return m_green.data();
    case kBlue: return m_blue.data();
    default: return nullptr;
  }
}

// Other addresses, the selector and index among them, go to the base class, which holds the two
// values looked up here.
void CSimpleHistogramResults::Read(void* buffer, int64_t address, int64_t length) {
  if (address != kValueAddress) return CResultSet::Read(buffer, address, length);
  const uint32_t selector = uint32_t(*Integer(kSelectorAddress)), index = uint32_t(*Integer(kIndexAddress));
  const uint32_t* bins = Bins(selector);
  if (!bins || index >= BinCount() || length <= 0) return;
  // At most the four bytes of one counter are copied; a longer buffer keeps its remaining bytes
  // unchanged.
  std::memcpy(buffer, bins + index, std::size_t(std::min<int64_t>(length, 4)));
}

// Counters are read-only through the nodes: a write to the value address is dropped silently.
void CSimpleHistogramResults::Write(const void* buffer, int64_t address, int64_t length) {
  if (address != kValueAddress) CResultSet::Write(buffer, address, length);
}

bool CSimpleHistogram::CreateResults(IResults** results) {
  if (!results) return false;
  // Plain new with a catch for everything also covers exceptions thrown by the constructor; the
  // caller then gets null and false.
  try {
    *results = new CSimpleHistogramResults();
  } catch (...) {
    *results = nullptr;
  }
  return *results != nullptr;
}

bool CSimpleHistogram::Run(IImageBitmap* source, IImageBitmap*, IParams*, IResults* results) {
  auto* r = dynamic_cast<CSimpleHistogramResults*>(results);
  if (!r || !source) return false;
  uint32_t t = 0;
  source->GetPixelType(t);
  // Clearing comes before the test for pixel data, so an image without data reports zeros and not
  // the counts of the previous run. Depth 8 gives 256 bins, depth 16 gives 65536.
  r->Clear(1u << SampleBits(t));
  if (!source->GetRawData(0)) return true;
  // A type that matches none of the branches leaves all bins at 0, and the run still returns true.
  if (t == kMono8) CountMono<uint8_t>(*source, *r);
  else if (t == kMono16) CountMono<uint16_t>(*source, *r);
  else if (bayer::Is8(t)) CountBayer<uint8_t>(*source, t, *r);
  else if (bayer::Is16(t)) CountBayer<uint16_t>(*source, t, *r);
  else if (t == kRGB8) CountColour<uint8_t>(*source, 3, 0, 2, *r);
  else if (t == kRGBa8) CountColour<uint8_t>(*source, 4, 0, 2, *r);
  else if (t == kBGR8) CountColour<uint8_t>(*source, 3, 2, 0, *r);
  else if (t == kBGRa8) CountColour<uint8_t>(*source, 4, 2, 0, *r);
  else if (t == kRGB16) CountColour<uint16_t>(*source, 3, 0, 2, *r);
  return true;
}

IAlgorithm* MakeSimpleHistogram(CImageProcAPI* api) { return new CSimpleHistogram(api); }

}  // namespace tsx

// The firmware's own reading of its flash tables: byte images with the
// fields at fixed offsets, written and read one little-endian field at a
// time. Every access is bounds-checked against the image, so a wrong offset
// or size here shows as an error instead of a silent overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace camfw {

// CRC-32 of IEEE 802.3, computed bit by bit.
uint32_t TableCrc32(const uint8_t* data, size_t size);

class TableImage {
 public:
  TableImage() = default;
  explicit TableImage(size_t size) : bytes_(size, 0) {}
  TableImage(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  void PutU16(size_t offset, uint16_t v) { PutLittle(offset, v, 2); }
  void PutU32(size_t offset, uint32_t v) { PutLittle(offset, v, 4); }
  void PutF32(size_t offset, float v);
  void PutF32s(size_t offset, const float* v, size_t count) {
    for (size_t i = 0; i < count; ++i) PutF32(offset + 4 * i, v[i]);
  }
  uint16_t U16(size_t offset) const { return uint16_t(GetLittle(offset, 2)); }
  uint32_t U32(size_t offset) const { return uint32_t(GetLittle(offset, 4)); }
  float F32(size_t offset) const;

 private:
  void Check(size_t offset, size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset)
      throw std::out_of_range("table field past the end of the table image");
  }
  void PutLittle(size_t offset, uint64_t v, size_t width) {
    Check(offset, width);
    for (size_t i = 0; i < width; ++i) bytes_[offset + i] = uint8_t(v >> (8 * i));
  }
  uint64_t GetLittle(size_t offset, size_t width) const {
    Check(offset, width);
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(bytes_[offset + i]) << (8 * i);
    return v;
  }

  std::vector<uint8_t> bytes_;
};

// Field offsets, from the start of a table (header included).
namespace table {

// The 16-byte header every table starts with.
constexpr size_t kVersion = 0, kType = 2, kBodySize = 4, kParam = 8, kCrc = 12, kHeaderSize = 16;

struct Kind {
  uint16_t type;
  uint16_t version;  // the one the firmware's factory writes
  size_t size;       // header included
};
constexpr Kind kCoefficients{0x19, 0x0103, 512};
constexpr Kind kDepth{0x1F, 0x0303, 256};
constexpr Kind kRgb{0x20, 0x0202, 256};
constexpr int kResolutionCount = 12;

// Coefficients table (0x19).
namespace coefficients {
constexpr size_t kIntrinsicsLeft = 16;   // 4 f32: fx/w, fy/h, ppx/w, ppy/h
constexpr size_t kDistortionLeft = 32;   // 5 f32
constexpr size_t kIntrinsicsRight = 52;
constexpr size_t kDistortionRight = 68;
constexpr size_t kRectificationLeft = 88;   // 9 f32, R1 column by column
constexpr size_t kRectificationRight = 124; // 9 f32, R2 column by column
constexpr size_t kBaseline = 160;           // f32
constexpr size_t kRectificationPresent = 164;  // u32
constexpr size_t kRectified = 256;          // 12 x 4 f32 by resolution index
constexpr size_t kRectifiedCalibration = 448;  // 4 f32
constexpr size_t kWidth = 464, kHeight = 466;  // u16
static_assert(kDistortionLeft == kIntrinsicsLeft + 4 * 4 && kIntrinsicsRight == kDistortionLeft + 5 * 4);
static_assert(kDistortionRight == kIntrinsicsRight + 4 * 4 && kRectificationLeft == kDistortionRight + 5 * 4);
static_assert(kRectificationRight == kRectificationLeft + 9 * 4 && kBaseline == kRectificationRight + 9 * 4);
static_assert(kRectifiedCalibration == kRectified + kResolutionCount * 16 && kWidth == kRectifiedCalibration + 16);
static_assert(kHeight + 2 <= kCoefficients.size);
}  // namespace coefficients

// Depth table (0x1F).
namespace depth {
constexpr size_t kWord16 = 16;             // u32
constexpr size_t kCameraMatrixLeft = 20;   // 9 f32, normalised
constexpr size_t kDistortionLeft = 56;
constexpr size_t kCameraMatrixRight = 100;
constexpr size_t kDistortionRight = 136;
constexpr size_t kRotation = 156;          // 3 f32, rotation vector
constexpr size_t kTranslation = 168;       // 3 f32
constexpr size_t kRectifiedMatrix = 180;   // 9 f32, pixels
constexpr size_t kWidth = 240, kHeight = 242, kFlags = 244;  // u16
static_assert(kDistortionLeft == kCameraMatrixLeft + 9 * 4 && kDistortionLeft + 5 * 4 + 24 == kCameraMatrixRight);
static_assert(kDistortionRight == kCameraMatrixRight + 9 * 4 && kRotation == kDistortionRight + 5 * 4);
static_assert(kTranslation == kRotation + 3 * 4 && kRectifiedMatrix == kTranslation + 3 * 4);
static_assert(kRectifiedMatrix + 9 * 4 + 6 * 4 == kWidth && kFlags + 2 <= kDepth.size);
}  // namespace depth

// RGB table (0x20).
namespace rgb {
constexpr size_t kCameraMatrix = 16;       // 9 f32, normalised with the colour size
constexpr size_t kDistortion = 52;
constexpr size_t kRotation = 72;           // 3 f32, rotation vector
constexpr size_t kTranslation = 84;
constexpr size_t kProjection = 96;         // 12 f32
constexpr size_t kWidth = 144, kHeight = 146;  // u16
constexpr size_t kRectifiedMatrix = 148;   // 9 f32
constexpr size_t kRectificationRotation = 184;     // 9 f32, column by column
constexpr size_t kRectificationTranslation = 220;  // 3 f32
static_assert(kDistortion == kCameraMatrix + 9 * 4 && kRotation == kDistortion + 5 * 4);
static_assert(kTranslation == kRotation + 3 * 4 && kProjection == kTranslation + 3 * 4);
static_assert(kWidth == kProjection + 12 * 4 && kRectifiedMatrix == kHeight + 2);
static_assert(kRectificationRotation == kRectifiedMatrix + 9 * 4);
static_assert(kRectificationTranslation == kRectificationRotation + 9 * 4);
static_assert(kRectificationTranslation + 3 * 4 + 24 == kRgb.size);
}  // namespace rgb

// The FE custom data block: four nested headed tables; every other byte is
// the camera's own.
constexpr size_t kFeBlockSize = 520;
constexpr uint32_t kFeParam = 0xFFFFFFFFu;
struct FeTable {
  size_t headerOffset;
  uint16_t type;
  uint16_t version;
  uint32_t bodySize;
};
constexpr FeTable kFeTables[4] = {
    {0, 0x07, 0x0002, 504}, {96, 0x15, 0x0002, 408}, {112, 0x14, 0x0001, 180}, {132, 0x33, 0x0001, 136}};
constexpr size_t kFeUserOffset = 148, kFeUserSize = 136;  // body of the innermost table
static_assert(kFeTables[0].headerOffset + kHeaderSize + kFeTables[0].bodySize == kFeBlockSize);
static_assert(kFeTables[3].headerOffset + kHeaderSize == kFeUserOffset && kFeTables[3].bodySize == kFeUserSize);

// The table kind of a type, or null.
const Kind* KindOf(uint32_t type);
// Writes the header of `kind` over `image` with `param`, and its CRC.
void Sign(TableImage& image, const Kind& kind, uint32_t param);
// Header at `offset` names `type` and `bodySize`, and the CRC over the body
// that follows it matches.
bool HeaderSigns(const TableImage& image, size_t offset, uint16_t type, uint32_t bodySize);

}  // namespace table
}  // namespace camfw

// Byte layouts of the camera's calibration tables. The camera firmware and
// the calibration library both read and write these images, so every offset
// below is part of the device format; the static_asserts hold them in place.
// All fields are little-endian, f32 is IEEE-754 single precision.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "calibration table layouts map the device's little-endian bytes directly"
#endif

namespace FieldtuneAPI {

// Table types (header field `type`).
constexpr uint16_t kCoefficientsTableType = 0x19;
constexpr uint16_t kDepthTableType = 0x1F;
constexpr uint16_t kRgbTableType = 0x20;

// Whole table sizes, header included.
constexpr uint32_t kCoefficientsTableSize = 512;
constexpr uint32_t kDepthTableSize = 256;
constexpr uint32_t kRgbTableSize = 256;

// Versions the library writes.
constexpr uint16_t kCoefficientsTableVersion = 0x0103;
constexpr uint16_t kDepthTableVersion = 0x0303;
constexpr uint16_t kRgbTableVersion = 0x0202;

constexpr int kResolutionCount = 12;

struct CalibrationTableHeader {
  uint16_t version;    // low and high byte are tested separately by upgrades
  uint16_t type;       // one of the table types above
  uint32_t size;       // body bytes: table length minus the header
  uint32_t param;      // parameter word: random bits 0-10, source bits 11-14
  uint32_t crc32;      // CRC-32 of `size` body bytes after the header
};
constexpr uint32_t kTableHeaderSize = sizeof(CalibrationTableHeader);

// Rectified intrinsics in pixels of one output resolution.
struct RectifiedIntrinsics {
  float fx, fy, ppx, ppy;
};

// Type 0x19. Intrinsics are fractions of the calibration resolution held in
// the depth table: fx/w, fy/h, ppx/w, ppy/h.
struct ZelqCoefficientsParamsTable {
  CalibrationTableHeader header;
  float intrinsicsLeft[4];
  float distortionLeft[5];           // k1, k2, p1, p2, k3
  float intrinsicsRight[4];
  float distortionRight[5];
  float rectificationLeft[9];        // R1 read column by column
  float rectificationRight[9];       // R2 read column by column
  float baseline;                    // P2(0,3) / P1(0,0)
  uint32_t rectificationPresent;
  uint8_t reserved0[88];
  RectifiedIntrinsics rectified[kResolutionCount];  // by resolution index
  RectifiedIntrinsics rectifiedCalibration;         // at the calibration size
  uint16_t calibrationWidth;
  uint16_t calibrationHeight;
  uint8_t reserved1[44];
};

// Type 0x1F. Camera matrices use the normalised encoding
// [2fx/w, 0, 2ppx/w - 1; 0, 2fy/h, 2ppy/h - 1; 0, 0, 1], row-major.
struct ZelqDepthCalibrationParamsTable {
  CalibrationTableHeader header;
  uint32_t word16;                   // left as read
  float cameraMatrixLeft[9];
  float distortionLeft[5];
  uint8_t zero76[24];
  float cameraMatrixRight[9];
  float distortionRight[5];
  float rotation[3];                 // left to right, rotation vector
  float translation[3];              // left to right
  float rectifiedMatrix[9];          // left 3x3 of P1, pixels, row-major
  float reserved216[6];
  uint16_t calibrationWidth;
  uint16_t calibrationHeight;
  uint16_t flags;                    // bit 12 and the last update's source
  uint8_t reserved246[10];
};

// Type 0x20.
struct ZelqRgbCalibrationParamsTable {
  CalibrationTableHeader header;
  float cameraMatrix[9];             // normalised with the colour size
  float distortion[5];
  float rotation[3];                 // left to colour, rotation vector
  float translation[3];              // left to colour
  float projection[12];              // N * [S | U], 3x4 row-major
  uint16_t width;
  uint16_t height;
  float rectifiedMatrix[9];          // K', pixels, row-major
  float rectificationRotation[9];    // S = R1 * Rc^T, column by column
  float rectificationTranslation[3]; // U = S * t
  uint8_t reserved232[24];
};

static_assert(sizeof(CalibrationTableHeader) == 16);
static_assert(offsetof(CalibrationTableHeader, type) == 2);
static_assert(offsetof(CalibrationTableHeader, size) == 4);
static_assert(offsetof(CalibrationTableHeader, param) == 8);
static_assert(offsetof(CalibrationTableHeader, crc32) == 12);

static_assert(sizeof(ZelqCoefficientsParamsTable) == kCoefficientsTableSize);
static_assert(offsetof(ZelqCoefficientsParamsTable, intrinsicsLeft) == 16);
static_assert(offsetof(ZelqCoefficientsParamsTable, distortionLeft) == 32);
static_assert(offsetof(ZelqCoefficientsParamsTable, intrinsicsRight) == 52);
static_assert(offsetof(ZelqCoefficientsParamsTable, distortionRight) == 68);
static_assert(offsetof(ZelqCoefficientsParamsTable, rectificationLeft) == 88);
static_assert(offsetof(ZelqCoefficientsParamsTable, rectificationRight) == 124);
static_assert(offsetof(ZelqCoefficientsParamsTable, baseline) == 160);
static_assert(offsetof(ZelqCoefficientsParamsTable, rectificationPresent) == 164);
static_assert(offsetof(ZelqCoefficientsParamsTable, reserved0) == 168);
static_assert(offsetof(ZelqCoefficientsParamsTable, rectified) == 256);
static_assert(offsetof(ZelqCoefficientsParamsTable, rectifiedCalibration) == 448);
static_assert(offsetof(ZelqCoefficientsParamsTable, calibrationWidth) == 464);
static_assert(offsetof(ZelqCoefficientsParamsTable, calibrationHeight) == 466);
static_assert(offsetof(ZelqCoefficientsParamsTable, reserved1) == 468);

static_assert(sizeof(ZelqDepthCalibrationParamsTable) == kDepthTableSize);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, word16) == 16);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, cameraMatrixLeft) == 20);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, distortionLeft) == 56);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, zero76) == 76);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, cameraMatrixRight) == 100);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, distortionRight) == 136);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, rotation) == 156);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, translation) == 168);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, rectifiedMatrix) == 180);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, reserved216) == 216);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, calibrationWidth) == 240);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, calibrationHeight) == 242);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, flags) == 244);
static_assert(offsetof(ZelqDepthCalibrationParamsTable, reserved246) == 246);

static_assert(sizeof(ZelqRgbCalibrationParamsTable) == kRgbTableSize);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, cameraMatrix) == 16);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, distortion) == 52);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, rotation) == 72);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, translation) == 84);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, projection) == 96);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, width) == 144);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, height) == 146);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, rectifiedMatrix) == 148);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, rectificationRotation) == 184);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, rectificationTranslation) == 220);
static_assert(offsetof(ZelqRgbCalibrationParamsTable, reserved232) == 232);

// FE custom data block: 520 bytes nesting four headed tables, each with
// parameter word 0xFFFFFFFF and a CRC-32 over its own body. Every byte not
// listed here belongs to the camera.
struct FeNestedTable {
  uint32_t headerOffset;
  uint16_t type;
  uint16_t version;
  uint32_t bodySize;
};
constexpr uint32_t kFeCustomDataSize = 520;
constexpr uint32_t kFeNestedParam = 0xFFFFFFFFu;
constexpr FeNestedTable kFeNestedTables[4] = {
    {0, 0x07, 0x0002, 504},
    {96, 0x15, 0x0002, 408},
    {112, 0x14, 0x0001, 180},
    {132, 0x33, 0x0001, 136},
};
constexpr uint32_t kFeCustomDataOffset = 148;  // body of the innermost table
constexpr uint32_t kFeCustomDataLength = 136;
static_assert(kFeNestedTables[0].headerOffset + kTableHeaderSize + kFeNestedTables[0].bodySize ==
              kFeCustomDataSize);
static_assert(kFeNestedTables[3].headerOffset + kTableHeaderSize == kFeCustomDataOffset);

}  // namespace FieldtuneAPI

#include "fieldtune/calibration_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {

const std::vector<uint16_t> AcceptedCoefficientsVersions = {0x0002, 0x0003, 0x0103};
const std::vector<uint16_t> AcceptedDepthVersions = {0x0002, 0x0003, 0x0103, 0x0203, 0x0303};
const std::vector<uint16_t> AcceptedRgbVersions = {0x0002, 0x0102, 0x0202};

namespace {

bool Accepted(const std::vector<uint16_t>& list, uint16_t version) {
  return std::find(list.begin(), list.end(), version) != list.end();
}

// Little-endian field access at a byte offset of a table image.
template <typename T>
T Read(const void* table, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(table) + offset, sizeof v);
  return v;
}
template <typename T>
void Write(void* table, size_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(table) + offset, &v, sizeof v);
}

// Depth calibration resolutions a table may hold.
constexpr Resolution kDepthCalibrationResolutions[] = {
    {1920, 1080}, {1280, 800}, {1152, 1152}, {1600, 1300}, {1024, 1024}};

void UpgradeDepthTable(ZelqDepthCalibrationParamsTable* d, const ZelqCoefficientsParamsTable* c) {
  const uint16_t version = d->header.version;
  if (version == 0x0103 || version == 0x0203) {
    d->flags = 0;
    d->header.version = kDepthTableVersion;
    d->header.param = (d->header.param & 0xFFFF0000u) | 0x07FFu;
  } else if (version == 0x0002 || version == 0x0003) {
    // The old layout kept the rectified matrix's six floats at 180 and the
    // calibration size at 204.
    uint8_t buffer[kDepthTableSize] = {};
    std::memcpy(buffer, d, 180);
    std::memcpy(buffer + 216, reinterpret_cast<const uint8_t*>(d) + 180, 24);
    uint16_t width, height;
    if (version == 0x0002) {
      const bool small = c->rectified[0].fx < 1200.0f;
      width = small ? 1280 : 1920;
      height = small ? 800 : 1080;
    } else {
      width = Read<uint16_t>(d, 204);
      height = Read<uint16_t>(d, 206);
    }
    Write<uint16_t>(buffer, offsetof(ZelqDepthCalibrationParamsTable, calibrationWidth), width);
    Write<uint16_t>(buffer, offsetof(ZelqDepthCalibrationParamsTable, calibrationHeight), height);
    Write<uint16_t>(buffer, offsetof(ZelqDepthCalibrationParamsTable, flags), 0);
    auto* header = reinterpret_cast<CalibrationTableHeader*>(buffer);
    header->version = kDepthTableVersion;
    header->param = (header->param & ~0xF800u) | 0x07FFu;
    std::memcpy(d, buffer, sizeof buffer);
  }
}

void UpgradeCoefficientsTable(ZelqCoefficientsParamsTable* c, const ZelqDepthCalibrationParamsTable* d) {
  if (c->header.version == 0x0002) {
    c->header.version = kCoefficientsTableVersion;
    c->header.param = (c->header.param & 0xFFFF0000u) | 0x07FFu;
  } else if (c->header.version != 0x0003) {
    return;
  }
  c->calibrationWidth = d->calibrationWidth;
  c->calibrationHeight = d->calibrationHeight;
  c->rectifiedCalibration = {d->rectifiedMatrix[0], d->rectifiedMatrix[4], d->rectifiedMatrix[2],
                             d->rectifiedMatrix[5]};
  c->header.version = kCoefficientsTableVersion;
}

void UpgradeRgbTable(ZelqRgbCalibrationParamsTable* r) {
  const uint16_t version = r->header.version;
  if (version == 0x0002) r->header.param = (r->header.param & 0xFFFF0000u) | 0x07FFu;
  if (version == 0x0002 || version == 0x0102) {
    r->header.version = kRgbTableVersion;
    const float* m = r->rectificationRotation;  // read row by row
    const float* t = r->translation;
    for (int i = 0; i < 3; ++i)
      r->rectificationTranslation[i] = m[3 * i] * t[0] + m[3 * i + 1] * t[1] + m[3 * i + 2] * t[2];
  }
}

}  // namespace

int ValidateCalibrationTableHeader(const CalibrationTableHeader* table, uint32_t bufferSize) {
  if (table == nullptr) return kStatusNullTable;
  if (table->type != kCoefficientsTableType && table->type != kDepthTableType && table->type != kRgbTableType)
    return kStatusUnknownTableType;
  // A buffer too small to hold even the header holds no body either.
  if (bufferSize < kTableHeaderSize || table->size > bufferSize - kTableHeaderSize) return kStatusTableSizeTooLarge;
  if (Crc32(reinterpret_cast<const uint8_t*>(table) + kTableHeaderSize, table->size) != table->crc32)
    return kStatusTableCrcMismatch;
  return kStatusOk;
}

int ValidateCalibrationTables(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth,
                              ZelqRgbCalibrationParamsTable* rgb) {
  // Integrity first: a corrupt table is refused before any upgrade could
  // rewrite it, so it can never be re-signed and written back.
  const auto broken = [](const CalibrationTableHeader* h, uint32_t size, uint16_t type) {
    return ValidateCalibrationTableHeader(h, size) != kStatusOk || h->type != type;
  };
  if (broken(coefficients ? &coefficients->header : nullptr, kCoefficientsTableSize, kCoefficientsTableType))
    return kStatusInvalidCoefficientsTable;
  if (broken(depth ? &depth->header : nullptr, kDepthTableSize, kDepthTableType)) return kStatusInvalidDepthTable;
  if (rgb && broken(&rgb->header, kRgbTableSize, kRgbTableType)) return kStatusInvalidRgbTable;

  if (!UpgradeCalibrationTables(coefficients, depth, rgb)) return kStatusUnsupportedTableVersion;
  for (const Resolution& r : kDepthCalibrationResolutions)
    if (depth->calibrationWidth == r.width && depth->calibrationHeight == r.height) return kStatusOk;
  return kStatusUnsupportedTableResolution;
}

bool UpgradeCalibrationTables(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth,
                              ZelqRgbCalibrationParamsTable* rgb) {
  if (!coefficients || !depth) return false;
  if (coefficients->header.type != kCoefficientsTableType || depth->header.type != kDepthTableType ||
      (rgb && rgb->header.type != kRgbTableType))
    return false;
  if (!Accepted(AcceptedCoefficientsVersions, coefficients->header.version) ||
      !Accepted(AcceptedDepthVersions, depth->header.version) ||
      (rgb && !Accepted(AcceptedRgbVersions, rgb->header.version)))
    return false;
  UpgradeDepthTable(depth, coefficients);
  UpgradeCoefficientsTable(coefficients, depth);
  if (rgb) UpgradeRgbTable(rgb);
  return true;
}

bool CheckIntrinsicsSanity(int width, int height, const float r[9]) {
  if (width <= 15 || height <= 15) return false;
  const float fx = float(width) * r[0], fy = float(height) * r[1];
  if (!(fx > 0.5f * fy) || !(fy > 0.5f * fx)) return false;
  const float lo = 0.16666667f, hi = 0.8333333f;
  if (!(r[2] > lo && r[2] < hi && r[3] > lo && r[3] < hi)) return false;
  float largest = -1.0f;
  for (int i = 4; i < 9; ++i) {
    if (!std::isfinite(r[i])) return false;  // a NaN would slip past the maximum
    largest = std::max(largest, std::fabs(r[i]));
  }
  return largest < 2.0f;
}

void ComputeRectifiedIntrinsicsPerResolution(float fx, float fy, float ppx, float ppy, int W, int H,
                                             RectifiedIntrinsics* out, const Resolution* resolutions, int count) {
  for (int i = 0; i < count; ++i) {
    const float wi = float(resolutions[i].width), hi = float(resolutions[i].height);
    const float s = std::max(wi / float(W), hi / float(H));
    out[i] = {s * fx, s * fy, s * ppx - (float(W) * s - wi) / 2, s * ppy - (float(H) * s - hi) / 2};
  }
}

}  // namespace FieldtuneAPI

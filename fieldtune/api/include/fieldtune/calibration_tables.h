// Checks, upgrades and derived values of the camera's calibration tables.
// The byte layouts themselves are in calibration_table_layout.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "fieldtune/calibration_table_layout.h"
#include "fieldtune/crc32.h"
#include "fieldtune/export.h"

namespace FieldtuneAPI {

struct Resolution {
  int width;
  int height;
};

// The twelve supported image sizes in resolution-index order, and the same
// pairs keyed by index.
FIELDTUNE_API extern const std::array<Resolution, kResolutionCount> SupportedResolutions;
FIELDTUNE_API extern const std::map<uint16_t, Resolution> ResolutionIndexMap;

// Versions accepted on input, in search order.
FIELDTUNE_API extern const std::vector<uint16_t> AcceptedCoefficientsVersions;
FIELDTUNE_API extern const std::vector<uint16_t> AcceptedDepthVersions;
FIELDTUNE_API extern const std::vector<uint16_t> AcceptedRgbVersions;

// Header check of one table held in `bufferSize` bytes: 9992 null, 9991
// unknown type, 9990 body larger than the buffer, 9989 CRC mismatch, else 0.
FIELDTUNE_API int ValidateCalibrationTableHeader(const CalibrationTableHeader* table, uint32_t bufferSize);

// Checks each table's type, size and CRC (9903 coefficients, 9904 depth,
// 9905 RGB) before anything is changed, then upgrades old versions in place
// (9901 when a version is not accepted) and checks the calibration
// resolution held in the depth table (9902). `rgb` may be null.
FIELDTUNE_API int ValidateCalibrationTables(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth,
                              ZelqRgbCalibrationParamsTable* rgb);

// Rewrites tables of older accepted versions in the current layouts, in
// memory (no CRC is recomputed). False, with nothing changed, when a type
// or version is not accepted. `rgb` may be null.
FIELDTUNE_API bool UpgradeCalibrationTables(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth,
                              ZelqRgbCalibrationParamsTable* rgb);

// Plausibility of one camera's intrinsics record {fx/w, fy/h, ppx/w, ppy/h,
// k1, k2, p1, p2, k3} for a width x height image.
FIELDTUNE_API bool CheckIntrinsicsSanity(int width, int height, const float record[9]);

// Rectified intrinsics of every listed resolution from those of the
// calibration resolution W x H: the rectified image is scaled to cover the
// target size and cropped symmetrically.
FIELDTUNE_API void ComputeRectifiedIntrinsicsPerResolution(float fx, float fy, float ppx, float ppy, int calibrationWidth,
                                             int calibrationHeight, RectifiedIntrinsics* out,
                                             const Resolution* resolutions, int count);
inline void ComputeRectifiedIntrinsicsPerResolution(float fx, float fy, float ppx, float ppy, int calibrationWidth,
                                                    int calibrationHeight, RectifiedIntrinsics out[kResolutionCount]) {
  ComputeRectifiedIntrinsicsPerResolution(fx, fy, ppx, ppy, calibrationWidth, calibrationHeight, out,
                                          SupportedResolutions.data(), kResolutionCount);
}

// CRC-32 of a table's body, as its header should hold it.
template <typename Table>
uint32_t TableBodyCrc(const Table& table) {
  return Crc32(reinterpret_cast<const uint8_t*>(&table) + kTableHeaderSize, sizeof(Table) - kTableHeaderSize);
}

}  // namespace FieldtuneAPI

// The factory step that turns a measured camera model into the three signed
// calibration tables the camera ships with.
#pragma once

#include <cstdint>

#include "camfw/camera_model.h"
#include "fieldtune/calibration_table_layout.h"

namespace camfw {

struct CalibrationTableSet {
  FieldtuneAPI::ZelqCoefficientsParamsTable coefficients{};
  FieldtuneAPI::ZelqDepthCalibrationParamsTable depth{};
  FieldtuneAPI::ZelqRgbCalibrationParamsTable rgb{};
};

// Builds current-version tables with valid headers and CRCs. `paramWord` is
// written into every header.
CalibrationTableSet MakeFactoryTables(const StereoCameraModel& model, uint32_t paramWord = 0xD0008000u);

// The factory FE custom data block: nested headed tables with valid CRCs,
// the camera's own bytes filled, the user area zero.
void MakeFactoryFeCustomData(uint8_t out[FieldtuneAPI::kFeCustomDataSize]);

}  // namespace camfw

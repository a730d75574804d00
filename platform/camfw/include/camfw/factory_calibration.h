// The factory step that turns a measured camera model into the three signed
// calibration tables the camera ships with.
#pragma once

#include <cstdint>
#include <vector>

#include "camfw/camera_model.h"
#include "camfw/table_image.h"

namespace camfw {

// Byte images of the three tables, headers included.
struct CalibrationTableSet {
  TableImage coefficients{table::kCoefficients.size};
  TableImage depth{table::kDepth.size};
  TableImage rgb{table::kRgb.size};
};

// Builds current-version tables with valid headers and CRCs. `paramWord` is
// written into every header.
CalibrationTableSet MakeFactoryTables(const StereoCameraModel& model, uint32_t paramWord = 0xD0008000u);

// The factory FE custom data block: nested headed tables with valid CRCs,
// the camera's own bytes filled, the user area zero.
TableImage MakeFactoryFeCustomData();

}  // namespace camfw

// The built-in default tables: a factory calibration of a 1280 x 800 stereo
// pair and a 1920 x 1080 colour camera, used when no camera and no tables
// are given.
#pragma once

#include "fieldtune/calibration_table_layout.h"
#include "fieldtune/export.h"

namespace FieldtuneAPI {

FIELDTUNE_API const ZelqCoefficientsParamsTable& DefaultCoefficientsTable();
FIELDTUNE_API const ZelqDepthCalibrationParamsTable& DefaultDepthTable();
FIELDTUNE_API const ZelqRgbCalibrationParamsTable& DefaultRgbTable();

}  // namespace FieldtuneAPI

// Calibration parameters (resolution, intrinsics, distortion and the
// extrinsics of the stereo pair and the colour camera) to and from tables.
#pragma once

#include "fieldtune/calibration_table_layout.h"

namespace FieldtuneAPI {

// The sixteen parameters in argument order; arrays as the exported class
// takes them. Null pointers are allowed where the operations say so.
template <typename Int, typename Double>
struct ParameterArrays {
  Int* resolution;
  Double* focalLeft;
  Double* principalLeft;
  Double* distortionLeft;
  Double* focalRight;
  Double* principalRight;
  Double* distortionRight;
  Double* rotationLeftRight;     // 3x3 row-major, left to right
  Double* translationLeftRight;
  bool hasRgb;
  Int* resolutionRgb;
  Double* focalRgb;
  Double* principalRgb;
  Double* distortionRgb;
  Double* rotationLeftRgb;       // 3x3 row-major, left to colour
  Double* translationLeftRgb;
};
using ParameterOutputs = ParameterArrays<int, double>;
using ParameterInputs = ParameterArrays<const int, const double>;

// 0; 1 a table's version or type does not fit; 2 an output is null (with
// an RGB table, hasRgb is then already true).
int ParseTablesToParameters(const ZelqCoefficientsParamsTable* c, const ZelqDepthCalibrationParamsTable* d,
                            const ZelqRgbCalibrationParamsTable* rgb, ParameterOutputs& out);

// Builds and signs the tables from the parameters: 0; 1 a table is
// missing; 2 the resolution is not a calibration resolution the tables
// accept; 3 and 4 the left or right intrinsics fail the sanity test (the
// coefficients table then already holds its new header and intrinsics).
int BuildTablesFromParameters(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                              ZelqRgbCalibrationParamsTable* rgb, const ParameterInputs& in);

}  // namespace FieldtuneAPI

// New tables from a calibration result: the stereo tables from a new stereo
// rotation and translation, the colour table from new colour extrinsics,
// and the intermediate rectification a targeted run tries first.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "fieldtune/calibration_table_layout.h"

namespace FieldtuneAPI {

// Source values of the parameter word and the depth table's flags.
constexpr uint32_t kSourceTargetless = 4;
constexpr uint32_t kSourceTargeted = 5;

// Rectification of the working resolution w x h for the stereo pair R, T
// (left to right, 3x3 and 3x1 double): rectified fx, fy, ppx, ppy and the
// two rectification transforms column by column (table order).
bool ComputeIntermediateRectification(const ZelqCoefficientsParamsTable& c, const ZelqDepthCalibrationParamsTable& d,
                                      const cv::Mat& R, const cv::Mat& T, int width, int height, float rectified[4],
                                      float left[9], float right[9]);

// Rewrites and re-signs the coefficients and depth tables (and the
// rectified fields of the RGB table, when given) for the stereo pair R, T.
// False, with the tables unchanged apart from an in-memory upgrade, when a
// table is missing, of an unknown version or has implausible intrinsics.
bool UpdateStereoTables(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                        ZelqRgbCalibrationParamsTable* rgb, uint32_t source, const cv::Mat& R, const cv::Mat& T);

// Rewrites the colour extrinsics Rc (3x3), tc (3x1) and re-signs all three.
bool UpdateRgbTable(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                    ZelqRgbCalibrationParamsTable* rgb, uint32_t source, const cv::Mat& Rc, const cv::Mat& tc);

}  // namespace FieldtuneAPI

// Conversions between table fields and matrices shared by the table
// builders, the parameter reader and the table updates.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "fieldtune/calibration_table_layout.h"

namespace FieldtuneAPI {

// 3x3 double from nine floats read row by row.
cv::Mat RowMajor3x3(const float m[9]);
// The matrix written column by column (its transpose row by row).
void StoreColumns(const cv::Mat& m, float out[9]);
void StoreRowMajor(const cv::Mat& m, float out[9]);

// Normalised camera matrix of a w x h image: [2fx/w, 0, 2ppx/w - 1; 0,
// 2fy/h, 2ppy/h - 1; 0, 0, 1], computed in double, stored as float.
void StoreNormalised(double fx, double fy, double ppx, double ppy, int w, int h, float out[9]);
// The pixel matrix of a normalised one: fx = N00 w / 2, fy = N11 h / 2,
// ppx = (N02 + 1) w / 2, ppy = (N12 + 1) h / 2; other elements as stored.
cv::Mat NormalisedToPixelIntrinsics(const cv::Mat& N, int w, int h);

// Raw camera matrices and distortions of the coefficients table at the
// calibration size W x H.
void CoefficientsCameras(const ZelqCoefficientsParamsTable& c, int W, int H, cv::Mat& Kl, cv::Mat& Dl, cv::Mat& Kr,
                         cv::Mat& Dr);

// [fx 0 ppx; 0 fy ppy; 0 0 1] (double) of the table's rectified intrinsics
// for a supported size; empty for any other size.
cv::Mat RectifiedCameraMatrix(const ZelqCoefficientsParamsTable& c, int width, int height);

cv::Mat RotationFromVector(const float v[3]);
void StoreRotationVector(const cv::Mat& R, float out[3]);

// Rectified fields of the RGB table from its own colour calibration and a
// left rectification transform R1; `word` replaces bits 0-14 of its
// parameter word. The table is re-signed.
void StoreRgbRectification(ZelqRgbCalibrationParamsTable& rgb, const cv::Mat& R1, uint32_t word);

template <typename Table>
void SignTable(Table& table);

}  // namespace FieldtuneAPI

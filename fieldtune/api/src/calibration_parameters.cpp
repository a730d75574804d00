#include "calibration_parameters.h"

#include <cstdlib>
#include <cstring>

#include <opencv2/calib3d.hpp>

#include "fieldtune/calibration_tables.h"
#include "rectification_check.h"
#include "table_math.h"

namespace FieldtuneAPI {
namespace {

void DecodeNormalised(const float m[9], int w, int h, double focal[2], double principal[2]) {
  // Single precision, as the tables hold them.
  focal[0] = m[0] * 0.5f * static_cast<float>(w);
  focal[1] = m[4] * 0.5f * static_cast<float>(h);
  principal[0] = (m[2] + 1.0f) * 0.5f * static_cast<float>(w);
  principal[1] = (m[5] + 1.0f) * 0.5f * static_cast<float>(h);
}

void CopyOut(const float* from, double* to, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

void StoreRotationRowMajor(const float vector[3], double out[9]) {
  const cv::Mat R = RotationFromVector(vector);
  for (int i = 0; i < 9; ++i) out[i] = R.at<double>(i / 3, i % 3);
}

cv::Mat Camera(const double focal[2], const double principal[2]) {
  return (cv::Mat_<double>(3, 3) << focal[0], 0, principal[0], 0, focal[1], principal[1], 0, 0, 1);
}

// Calibration sizes the table validation accepts.
bool AcceptedCalibrationResolution(int w, int h) {
  const int sizes[][2] = {{1920, 1080}, {1280, 800}, {1152, 1152}, {1600, 1300}, {1024, 1024}};
  for (const auto& s : sizes)
    if (s[0] == w && s[1] == h) return true;
  return false;
}

}  // namespace

int ParseTablesToParameters(const ZelqCoefficientsParamsTable* c, const ZelqDepthCalibrationParamsTable* d,
                            const ZelqRgbCalibrationParamsTable* rgb, ParameterOutputs& out) {
  if (!c || !d || c->header.version != kCoefficientsTableVersion || c->header.type != kCoefficientsTableType ||
      d->header.version != kDepthTableVersion || d->header.type != kDepthTableType)
    return 1;
  if (rgb && (rgb->header.version != kRgbTableVersion || rgb->header.type != kRgbTableType)) return 1;
  if (!out.resolution || !out.focalLeft || !out.principalLeft || !out.distortionLeft || !out.focalRight ||
      !out.principalRight || !out.distortionRight || !out.rotationLeftRight || !out.translationLeftRight)
    return 2;
  const int w = d->calibrationWidth, h = d->calibrationHeight;
  out.resolution[0] = w;
  out.resolution[1] = h;
  DecodeNormalised(d->cameraMatrixLeft, w, h, out.focalLeft, out.principalLeft);
  DecodeNormalised(d->cameraMatrixRight, w, h, out.focalRight, out.principalRight);
  CopyOut(d->distortionLeft, out.distortionLeft, 5);
  CopyOut(d->distortionRight, out.distortionRight, 5);
  StoreRotationRowMajor(d->rotation, out.rotationLeftRight);
  CopyOut(d->translation, out.translationLeftRight, 3);
  if (!rgb) {
    out.hasRgb = false;
    return 0;
  }
  out.hasRgb = true;
  if (!out.resolutionRgb || !out.focalRgb || !out.principalRgb || !out.distortionRgb || !out.rotationLeftRgb ||
      !out.translationLeftRgb)
    return 2;
  out.resolutionRgb[0] = rgb->width;
  out.resolutionRgb[1] = rgb->height;
  DecodeNormalised(rgb->cameraMatrix, rgb->width, rgb->height, out.focalRgb, out.principalRgb);
  CopyOut(rgb->distortion, out.distortionRgb, 5);
  StoreRotationRowMajor(rgb->rotation, out.rotationLeftRgb);
  CopyOut(rgb->translation, out.translationLeftRgb, 3);
  return 0;
}

int BuildTablesFromParameters(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                              ZelqRgbCalibrationParamsTable* rgb, const ParameterInputs& in) {
  if (!c || !d || (in.hasRgb && !rgb)) return 1;
  const int w = in.resolution[0], h = in.resolution[1];
  // Only sizes the tables can be validated with afterwards.
  if (!AcceptedCalibrationResolution(w, h)) return 2;
  const uint32_t word = 0xD0008000u + static_cast<uint32_t>(std::rand() % 2047);

  c->header = {kCoefficientsTableVersion, kCoefficientsTableType, kCoefficientsTableSize - kTableHeaderSize, word, 0};
  const auto fractions = [w, h](const double focal[2], const double principal[2], float out[4]) {
    out[0] = static_cast<float>(focal[0] / w);
    out[1] = static_cast<float>(focal[1] / h);
    out[2] = static_cast<float>(principal[0] / w);
    out[3] = static_cast<float>(principal[1] / h);
  };
  fractions(in.focalLeft, in.principalLeft, c->intrinsicsLeft);
  fractions(in.focalRight, in.principalRight, c->intrinsicsRight);
  for (int i = 0; i < 5; ++i) {
    c->distortionLeft[i] = static_cast<float>(in.distortionLeft[i]);
    c->distortionRight[i] = static_cast<float>(in.distortionRight[i]);
  }
  c->rectificationPresent = 1;
  // Intrinsics and distortion lie next to each other: one record each.
  float record[9];
  std::memcpy(record, c->intrinsicsLeft, sizeof record);
  if (!CheckIntrinsicsSanity(w, h, record)) return 3;
  std::memcpy(record, c->intrinsicsRight, sizeof record);
  if (!CheckIntrinsicsSanity(w, h, record)) return 4;

  const cv::Mat K1 = Camera(in.focalLeft, in.principalLeft), K2 = Camera(in.focalRight, in.principalRight);
  const cv::Mat D1(1, 5, CV_64F, const_cast<double*>(in.distortionLeft));
  const cv::Mat D2(1, 5, CV_64F, const_cast<double*>(in.distortionRight));
  const cv::Mat R(3, 3, CV_64F, const_cast<double*>(in.rotationLeftRight));
  const cv::Mat T(3, 1, CV_64F, const_cast<double*>(in.translationLeftRight));
  cv::Mat R1, R2, P1, P2, Q;
  cv::stereoRectify(K1, D1, K2, D2, cv::Size(w, h), R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0,
                    cv::Size(w, h));

  d->header = {kDepthTableVersion, kDepthTableType, kDepthTableSize - kTableHeaderSize, word, 0};
  d->word16 = 0x0000FFFFu;
  StoreNormalised(in.focalLeft[0], in.focalLeft[1], in.principalLeft[0], in.principalLeft[1], w, h,
                  d->cameraMatrixLeft);
  StoreNormalised(in.focalRight[0], in.focalRight[1], in.principalRight[0], in.principalRight[1], w, h,
                  d->cameraMatrixRight);
  for (int i = 0; i < 5; ++i) {
    d->distortionLeft[i] = static_cast<float>(in.distortionLeft[i]);
    d->distortionRight[i] = static_cast<float>(in.distortionRight[i]);
  }
  std::memset(d->zero76, 0, sizeof d->zero76);
  StoreRotationVector(R, d->rotation);
  for (int i = 0; i < 3; ++i) d->translation[i] = static_cast<float>(in.translationLeftRight[i]);
  d->flags = 0x1000;
  d->calibrationWidth = static_cast<uint16_t>(w);
  d->calibrationHeight = static_cast<uint16_t>(h);

  const float fx = static_cast<float>(P1.at<double>(0, 0)), fy = static_cast<float>(P1.at<double>(1, 1));
  const float ppx = static_cast<float>(P1.at<double>(0, 2)), ppy = static_cast<float>(P1.at<double>(1, 2));
  c->baseline = static_cast<float>(P2.at<double>(0, 3) / P1.at<double>(0, 0));
  StoreColumns(R1, c->rectificationLeft);
  StoreColumns(R2, c->rectificationRight);
  ComputeRectifiedIntrinsicsPerResolution(fx, fy, ppx, ppy, w, h, c->rectified);
  c->rectifiedCalibration = {fx, fy, ppx, ppy};
  c->calibrationWidth = d->calibrationWidth;
  c->calibrationHeight = d->calibrationHeight;
  const cv::Mat Q1 = R1.t(), Q2 = R2.t();
  for (int i = 0; i < kResolutionCount; ++i)
    AlignBottomRowRectification(c->rectified[i], Q1, K1, D1, Q2, K2, D2, SupportedResolutions[i].width,
                                SupportedResolutions[i].height);
  const float rect[9] = {fx, 0, ppx, 0, fy, ppy, 0, 0, 1};
  std::memcpy(d->rectifiedMatrix, rect, sizeof rect);
  SignTable(*c);
  SignTable(*d);

  if (in.hasRgb) {
    const int wc = in.resolutionRgb[0], hc = in.resolutionRgb[1];
    rgb->header = {kRgbTableVersion, kRgbTableType, kRgbTableSize - kTableHeaderSize, word, 0};
    StoreNormalised(in.focalRgb[0], in.focalRgb[1], in.principalRgb[0], in.principalRgb[1], wc, hc,
                    rgb->cameraMatrix);
    for (int i = 0; i < 5; ++i) rgb->distortion[i] = static_cast<float>(in.distortionRgb[i]);
    rgb->width = static_cast<uint16_t>(wc);
    rgb->height = static_cast<uint16_t>(hc);
    StoreRotationVector(cv::Mat(3, 3, CV_64F, const_cast<double*>(in.rotationLeftRgb)), rgb->rotation);
    for (int i = 0; i < 3; ++i) rgb->translation[i] = static_cast<float>(in.translationLeftRgb[i]);
    StoreRgbRectification(*rgb, R1, word);
  }
  return 0;
}

}  // namespace FieldtuneAPI

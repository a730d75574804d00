#include "table_update.h"

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <opencv2/calib3d.hpp>

#include "fieldtune/calibration_tables.h"
#include "rectification_check.h"
#include "table_math.h"

namespace FieldtuneAPI {
namespace {

bool SaneCameras(const ZelqCoefficientsParamsTable& c, int W, int H) {
  float record[9];
  std::memcpy(record, c.intrinsicsLeft, sizeof record);
  if (!CheckIntrinsicsSanity(W, H, record)) return false;
  std::memcpy(record, c.intrinsicsRight, sizeof record);
  return CheckIntrinsicsSanity(W, H, record);
}

bool CurrentStereoTables(const ZelqCoefficientsParamsTable& c, const ZelqDepthCalibrationParamsTable& d) {
  return c.header.version == kCoefficientsTableVersion && c.header.type == kCoefficientsTableType &&
         c.rectificationPresent != 0 && d.header.version == kDepthTableVersion && d.header.type == kDepthTableType;
}

bool CurrentRgbTable(const ZelqRgbCalibrationParamsTable& g) {
  return g.header.version == kRgbTableVersion && g.header.type == kRgbTableType;
}

cv::Mat AsDouble(const cv::Mat& m, int rows) {
  cv::Mat out;
  m.reshape(1, rows).convertTo(out, CV_64F);
  return out;
}

uint32_t UpdateWord(uint32_t source) {
  return static_cast<uint32_t>(std::rand() % 2047) | ((source & 0xFu) << 11);
}

void SetWordBits(CalibrationTableHeader& h, uint32_t word) { h.param = (h.param & ~0x7FFFu) | (word & 0x7FFFu); }

// Tables read from a camera are outside input: every value a new table is
// made of must be finite, or the update is refused.
void RequireFinite(const cv::Mat& m, const char* what) {
  // Doubles that a table stores as floats must fit them.
  constexpr double kLimit = std::numeric_limits<float>::max();
  if (m.empty() || !cv::checkRange(m, true, nullptr, -kLimit, kLimit))
    throw std::range_error(std::string(what) + " is not finite");
}
template <size_t N>
void RequireFinite(const float (&values)[N], const char* what) {
  for (float v : values)
    if (!std::isfinite(v)) throw std::range_error(std::string(what) + " is not finite");
}

void RequireFiniteRgb(const ZelqRgbCalibrationParamsTable& g) {
  RequireFinite(g.projection, "colour projection");
  RequireFinite(g.rectifiedMatrix, "rectified colour camera");
  RequireFinite(g.rectificationRotation, "colour rectification");
  RequireFinite(g.rectificationTranslation, "colour rectification translation");
}

// Runs one update; any failure of the computation (a refused value, an
// OpenCV error) is a refused update.
template <typename F>
bool Refusing(F&& update) {
  try {
    return update();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ComputeIntermediateRectification(const ZelqCoefficientsParamsTable& c, const ZelqDepthCalibrationParamsTable& d,
                                      const cv::Mat& R, const cv::Mat& T, int w, int h, float rectified[4],
                                      float left[9], float right[9]) {
  return Refusing([&] {
    const int W = d.calibrationWidth, H = d.calibrationHeight;
    if (!CurrentStereoTables(c, d) || !SaneCameras(c, W, H)) return false;
    cv::Mat K1, D1, K2, D2;
    CoefficientsCameras(c, W, H, K1, D1, K2, D2);
    cv::Mat R1, R2, P1, P2, Q;
    cv::stereoRectify(K1, D1, K2, D2, cv::Size(W, H), AsDouble(R, 3), AsDouble(T, 3), R1, R2, P1, P2, Q,
                      cv::CALIB_ZERO_DISPARITY, 0, cv::Size(w, h));
    RequireFinite(R1, "left rectification");
    RequireFinite(R2, "right rectification");
    RequireFinite(P1, "left rectified projection");
    RectifiedIntrinsics q{static_cast<float>(P1.at<double>(0, 0)), static_cast<float>(P1.at<double>(1, 1)),
                          static_cast<float>(P1.at<double>(0, 2)), static_cast<float>(P1.at<double>(1, 2))};
    AlignBottomRowRectification(q, R1.t(), K1, D1, R2.t(), K2, D2, w, h);
    rectified[0] = q.fx;
    rectified[1] = q.fy;
    rectified[2] = q.ppx;
    rectified[3] = q.ppy;
    StoreColumns(R1, left);
    StoreColumns(R2, right);
    return true;
  });
}

bool UpdateStereoTables(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                        ZelqRgbCalibrationParamsTable* rgb, uint32_t source, const cv::Mat& R, const cv::Mat& T) {
  return Refusing([&] {
    if (!c || !d || !UpgradeCalibrationTables(c, d, rgb)) return false;
    if (!CurrentStereoTables(*c, *d) || (rgb && !CurrentRgbTable(*rgb))) return false;
    const int W = d->calibrationWidth, H = d->calibrationHeight;
    if (!SaneCameras(*c, W, H)) return false;

    cv::Mat K1, D1, K2, D2;
    CoefficientsCameras(*c, W, H, K1, D1, K2, D2);
    const cv::Mat r = AsDouble(R, 3), t = AsDouble(T, 3);
    RequireFinite(K1, "left camera");
    RequireFinite(K2, "right camera");
    RequireFinite(D1, "left distortion");
    RequireFinite(D2, "right distortion");
    RequireFinite(r, "stereo rotation");
    RequireFinite(t, "stereo translation");
    cv::Mat R1, R2, P1, P2, Q;
    cv::stereoRectify(K1, D1, K2, D2, cv::Size(W, H), r, t, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0,
                      cv::Size(W, H));
    RequireFinite(R1, "left rectification");
    RequireFinite(R2, "right rectification");
    RequireFinite(P1, "left rectified projection");
    RequireFinite(P2, "right rectified projection");
    if (!(P1.at<double>(0, 0) > 0.0) || !(P1.at<double>(1, 1) > 0.0))
      throw std::range_error("rectified focal length is not positive");
    const float fx = static_cast<float>(P1.at<double>(0, 0)), fy = static_cast<float>(P1.at<double>(1, 1));
    const float ppx = static_cast<float>(P1.at<double>(0, 2)), ppy = static_cast<float>(P1.at<double>(1, 2));
    const cv::Mat baseline = (cv::Mat_<double>(1, 1) << P2.at<double>(0, 3) / P1.at<double>(0, 0));
    RequireFinite(baseline, "baseline");

    // Everything is computed before the first table changes.
    RectifiedIntrinsics perResolution[kResolutionCount];
    ComputeRectifiedIntrinsicsPerResolution(fx, fy, ppx, ppy, W, H, perResolution);
    const cv::Mat Q1 = R1.t(), Q2 = R2.t();
    for (int i = 0; i < kResolutionCount; ++i)
      AlignBottomRowRectification(perResolution[i], Q1, K1, D1, Q2, K2, D2, SupportedResolutions[i].width,
                                  SupportedResolutions[i].height);
    ZelqRgbCalibrationParamsTable newRgb{};
    const uint32_t word = UpdateWord(source);
    if (rgb) {
      newRgb = *rgb;
      StoreRgbRectification(newRgb, R1, word);
      RequireFiniteRgb(newRgb);
    }

    StoreRotationVector(r, d->rotation);
    for (int i = 0; i < 3; ++i) d->translation[i] = static_cast<float>(t.at<double>(i));
    d->flags = static_cast<uint16_t>((d->flags & 0x1000u) | (source & 0xFFFFu));
    c->baseline = static_cast<float>(baseline.at<double>(0));
    StoreColumns(R1, c->rectificationLeft);
    StoreColumns(R2, c->rectificationRight);
    std::memcpy(c->rectified, perResolution, sizeof perResolution);
    c->rectifiedCalibration = {fx, fy, ppx, ppy};
    c->calibrationWidth = static_cast<uint16_t>(W);
    c->calibrationHeight = static_cast<uint16_t>(H);
    const float rect[9] = {fx, 0, ppx, 0, fy, ppy, 0, 0, 1};
    std::memcpy(d->rectifiedMatrix, rect, sizeof rect);
    SetWordBits(c->header, word);
    SetWordBits(d->header, word);
    SignTable(*c);
    SignTable(*d);
    if (rgb) *rgb = newRgb;
    return true;
  });
}

bool UpdateRgbTable(ZelqCoefficientsParamsTable* c, ZelqDepthCalibrationParamsTable* d,
                    ZelqRgbCalibrationParamsTable* rgb, uint32_t source, const cv::Mat& Rc, const cv::Mat& tc) {
  return Refusing([&] {
    if (!c || !d || !rgb || !UpgradeCalibrationTables(c, d, rgb)) return false;
    if (!CurrentStereoTables(*c, *d) || !CurrentRgbTable(*rgb)) return false;
    ZelqRgbCalibrationParamsTable g = *rgb;
    RequireFinite(AsDouble(Rc, 3), "colour rotation");
    RequireFinite(AsDouble(tc, 3), "colour translation");
    StoreRotationVector(AsDouble(Rc, 3), g.rotation);
    const cv::Mat t = AsDouble(tc, 3);
    for (int i = 0; i < 3; ++i) g.translation[i] = static_cast<float>(t.at<double>(i));
    // The left rectification transform as the coefficients table stores it.
    cv::Mat stored = RowMajor3x3(c->rectificationLeft);
    const cv::Mat R1 = stored.t();
    const uint32_t word = UpdateWord(source);
    StoreRgbRectification(g, R1, word);
    RequireFiniteRgb(g);
    *rgb = g;
    SetWordBits(c->header, word);
    SetWordBits(d->header, word);
    SignTable(*c);
    SignTable(*d);
    return true;
  });
}

}  // namespace FieldtuneAPI

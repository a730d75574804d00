// The exported class: image intake, phases, grids, the calibration error
// and the corrections.
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "calibration_caches.h"
#include "corrections.h"
#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

zqcal::Fieldtuner& Targetless(void* calibrator) { return *static_cast<zqcal::Fieldtuner*>(calibrator); }

// Milliseconds since the first frame, through single precision as the
// calibrators take them; an earlier timestamp gives a negative time.
int64_t RelativeTime(uint64_t timestamp, uint64_t first) {
  const auto toInt = [](float v) {
    return v >= 9.2233715e18f ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
  };
  if (timestamp >= first) return toInt(static_cast<float>(timestamp - first));
  return -toInt(static_cast<float>(first - timestamp));
}

}  // namespace

int ZQFieldtune::AddImages(const unsigned char* left, const unsigned char* right, const unsigned short* third,
                           uint64_t timestamp) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  if (left == nullptr || right == nullptr) return kStatusFrameNotUsed;
  try {
    return AddImagesHelper(left, right, third, timestamp);
  } catch (...) {
    return kStatusException;
  }
}

int ZQFieldtune::AddImagesHelper(const unsigned char* left, const unsigned char* right, const unsigned short*,
                                 uint64_t timestamp) {
  if (!mFirstTimestampSet) {
    mFirstTimestamp = timestamp;
    mFirstTimestampSet = true;
  }
  const int64_t t = RelativeTime(timestamp, mFirstTimestamp);
  if (mCalibrationMode != CalibrationModeTargetless) return kStatusUnknown;
  const cv::Mat l(mHeight, mWidth, CV_8UC1, const_cast<unsigned char*>(left));
  const cv::Mat r(mHeight, mWidth, CV_8UC1, const_cast<unsigned char*>(right));
  cv::Mat mask(mGridRows, mGridColumns, CV_8UC1);
  for (int row = 0; row < mGridRows; ++row)
    for (int col = 0; col < mGridColumns; ++col)
      mask.at<uint8_t>(row, col) = static_cast<uint8_t>(mGridFill[static_cast<size_t>(row) * mGridColumns + col] & 0xFF);
  return MapTargetlessStatus(Targetless(mCalibrator).AddImages(l, r, mask, true, t));
}

int ZQFieldtune::GetLastPhoneROILeftCamera(float[8]) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  if (!mTargeted) return kStatusNeedsTargetedMode;
  return kStatusPatternNotFoundLeft;
}

int ZQFieldtune::GetLastPhoneROIRightCamera(float[8]) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  if (!mTargeted) return kStatusNeedsTargetedMode;
  return kStatusPatternNotFoundRight;
}

int ZQFieldtune::GetLastPhoneROIRGBCamera(float[8]) {
  if (mCalibrationMode != CalibrationModeRgb) return kStatusWrongMode;
  return kStatusPatternNotFoundColour;
}

float ZQFieldtune::GetLastTargetDistance() {
  if (mCalibrationMode == CalibrationModeTablesOnly) return 9995.0f;
  return -1.0f;
}

void ZQFieldtune::AccessGridFill(GridFill*& grid, int& columns, int& rows) {
  RequireCalibrator();
  grid = mGridFill.get();
  columns = mGridColumns;
  rows = mGridRows;
}

void ZQFieldtune::GetGridLevels(const GridLevel*& grid, int& columns, int& rows) {
  RequireCalibrator();
  if (mGridLevels && mCalibrationMode == CalibrationModeTargetless) {
    const cv::Mat& levels = Targetless(mCalibrator).GetGridLevels();
    for (int r = 0; r < mGridRows; ++r)
      for (int c = 0; c < mGridColumns; ++c)
        mGridLevels[static_cast<size_t>(r) * mGridColumns + c] = static_cast<GridLevel>(levels.at<uint8_t>(r, c));
  }
  grid = mGridLevels.get();
  columns = mGridColumns;
  rows = mGridRows;
}

void ZQFieldtune::GetLastFrameFeaturesGrid(const GridFeatures*& grid, int& columns, int& rows) {
  RequireCalibrator();
  if (mGridFeatures && mCalibrationMode == CalibrationModeTargetless) {
    const cv::Mat& features = Targetless(mCalibrator).GetFrameFeaturesGrid();
    for (int r = 0; r < mGridRows; ++r)
      for (int c = 0; c < mGridColumns; ++c)
        mGridFeatures[static_cast<size_t>(r) * mGridColumns + c] =
            static_cast<GridFeatures>(features.at<uint8_t>(r, c));
  }
  grid = mGridFeatures.get();
  columns = mGridColumns;
  rows = mGridRows;
}

float ZQFieldtune::GetGridLevelScore() {
  RequireCalibrator();
  return mCalibrationMode == CalibrationModeTargetless ? Targetless(mCalibrator).GetGridLevelScore() : 0.0f;
}

bool ZQFieldtune::IsGridFull() {
  RequireCalibrator();
  return mCalibrationMode == CalibrationModeTargetless && Targetless(mCalibrator).IsGridFull();
}

int ZQFieldtune::GetCalibrationError(float& error) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  if (mCalibrationMode != CalibrationModeTargetless) {
    error = 0.0f;
    return kStatusWrongMode;
  }
  error = Targetless(mCalibrator).GetCalibrationError();
  return kStatusOk;
}

int ZQFieldtune::IsOutOfCalibration(bool& outOfCalibration) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  if (mCalibrationMode != CalibrationModeTargetless) {
    outOfCalibration = false;
    return kStatusPhaseIncomplete;
  }
  outOfCalibration = Targetless(mCalibrator).IsOutOfCalibration();
  return kStatusOk;
}

bool ZQFieldtune::IsRectificationPhaseComplete() {
  RequireCalibrator();
  return mCalibrationMode == CalibrationModeTargetless && Targetless(mCalibrator).IsGridFull();
}

bool ZQFieldtune::IsScalePhaseComplete() {
  RequireCalibrator();
  return false;
}

bool ZQFieldtune::IsCaptureComplete() {
  RequireCalibrator();
  return false;
}

bool ZQFieldtune::SkipToScalePhase() {
  RequireCalibrator();
  std::cout << "not in targeted mode." << std::endl;
  return false;
}

bool ZQFieldtune::GoToScalePhase() {
  RequireCalibrator();
  return false;
}

int ZQFieldtune::NumOfImagesCollected() {
  RequireCalibrator();
  return 0;
}

FT_PHASE ZQFieldtune::GetPhase() {
  RequireCalibrator();
  return FT_PHASE_NOT_TARGETED;
}

bool ZQFieldtune::GetTargetedCalibrationCorrection(double& rx, double& ry, double& rz) {
  // Only a targeted calibration has a scale result to correct by.
  rx = ry = rz = 0.0;
  return false;
}

bool ZQFieldtune::GetRGBCalibrationCorrection(double& rx, double& ry, double& rz, double& tx, double& ty,
                                              double& tz) {
  rx = ry = rz = tx = ty = tz = 0.0;
  return false;
}

}  // namespace FieldtuneAPI

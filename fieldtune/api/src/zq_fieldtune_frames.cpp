// The exported class: image intake, phases, grids, the calibration error
// and the corrections.
#include <algorithm>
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
#include "fieldtune/core/phone_pattern_calibrator.h"
#include "fieldtune/core/phone_pattern_rgb_calibrator.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

// Routes frames into the calibrator and reads phases, grids, errors and corrections back out of
// it. Each access casts mCalibrator by mode, so methods check mCalibrationMode, mTargeted or
// HoldsTargetedCalibrator before using it. A frame passes through AddImages, which turns
// exceptions into a status, to AddImagesHelper, which prepares the third image for the mode and
// maps the calibrator's answer to a status. Grid arrays and correction caches belong to this
// object, and a correction is computed when its cache is not yet valid.
zqcal::Fieldtuner& Targetless(void* calibrator) { return *static_cast<zqcal::Fieldtuner*>(calibrator); }
PhonePatternCalibrator& Targeted(void* calibrator) { return *static_cast<PhonePatternCalibrator*>(calibrator); }
PhonePatternRGBCalibrator& Colour(void* calibrator) { return *static_cast<PhonePatternRGBCalibrator*>(calibrator); }

// Writes a four-point region as eight floats.
bool StoreRegion(const std::vector<cv::Point2f>& roi, float out[8]) {
  if (roi.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = roi[i].x;
    out[2 * i + 1] = roi[i].y;
  }
  return true;
}

// Milliseconds since the first frame, through single precision as the
// calibrators take them; an earlier timestamp gives a negative time.
int64_t RelativeTime(uint64_t timestamp, uint64_t first) {
  // Converting a float beyond the int64_t range is undefined, so values from just under 2^63
  // upward are clamped. Single precision holds whole numbers exactly up to 16777216, about 4.7
  // hours in milliseconds; past that, times are rounded, 16777217 becoming 16777216.
  const auto toInt = [](float v) {
    return v >= 9.2233715e18f ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
  };
  // The larger value is put first because unsigned subtraction would wrap: with first 1000,
  // timestamp 900 gives -100 by the second path.
  if (timestamp >= first) return toInt(static_cast<float>(timestamp - first));
  return -toInt(static_cast<float>(first - timestamp));
}

}  // namespace

// The mode and calibrator checks stay outside the try block, so an uninitialised object still
// throws, while anything thrown during the frame itself comes back as kStatusException.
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

int ZQFieldtune::AddImagesHelper(const unsigned char* left, const unsigned char* right, const unsigned short* third,
                                 uint64_t timestamp) {
  // A separate flag marks the first frame because 0 is a possible timestamp. The origin is taken
  // even from a frame that is dropped further down.
  if (!mFirstTimestampSet) {
    mFirstTimestamp = timestamp;
    mFirstTimestampSet = true;
  }
  const int64_t t = RelativeTime(timestamp, mFirstTimestamp);
  // The matrices wrap the caller's memory without copying; const_cast is needed because cv::Mat
  // takes a non-const pointer. Rows are read as mWidth bytes with no padding, so each buffer must
  // be packed and of the size given at initialisation.
  const cv::Mat l(mHeight, mWidth, CV_8UC1, const_cast<unsigned char*>(left));
  const cv::Mat r(mHeight, mWidth, CV_8UC1, const_cast<unsigned char*>(right));
  // Colour mode has to be handled before the mTargeted test below, because mTargeted is set in
  // this mode too and would lead to the wrong cast.
  if (mCalibrationMode == CalibrationModeRgb) {
    // A colour image is needed to take its luma from.
    if (third == nullptr) return kStatusFrameNotUsed;
    const unsigned char* yuyv = reinterpret_cast<const unsigned char*>(third);
    unsigned char* luma = mLumaBuffer.get();
    for (int y = 0; y < mHeight; ++y)
      for (int pair = 0; pair < mWidth / 2; ++pair) {
        // YUYV stores two pixels in four bytes, with luma at bytes 0 and 2. Row 1, pair 3 of a
        // 1280 wide image starts at pixel 1286, which is byte 2572. The width has to be even for
        // the packed rows to line up.
        const unsigned char* q = yuyv + (static_cast<size_t>(y) * mWidth + 2 * pair) * 2;
        *luma++ = q[0];
        *luma++ = q[2];
      }
    const cv::Mat c(mHeight, mWidth, CV_8UC1, mLumaBuffer.get());
    return MapColourStatus(Colour(mCalibrator).AddImages(l, r, c, t));
  }
  if (mTargeted) {
    // IsRectificationPhaseComplete sets the count to 0, so the frames seen at 0, 1 and 2 are
    // dropped and the fourth is used. The constructor starts at 3, which lets frames through from
    // the beginning.
    if (mSettleCount <= 2) {
      ++mSettleCount;
      return kStatusFrameNotUsed;
    }
    // Without a depth image the calibrator gets an all-zero one of grid size, not of frame size.
    const cv::Mat depth = third ? cv::Mat(mHeight, mWidth, CV_16UC1, const_cast<unsigned short*>(third))
                                : cv::Mat(cv::Mat::zeros(mGridRows, mGridColumns, CV_16UC1));
    return MapTargetedStatus(Targeted(mCalibrator).AddImages(l, r, depth, t));
  }
  cv::Mat mask(mGridRows, mGridColumns, CV_8UC1);
  for (int row = 0; row < mGridRows; ++row)
    for (int col = 0; col < mGridColumns; ++col)
      mask.at<uint8_t>(row, col) = static_cast<uint8_t>(mGridFill[static_cast<size_t>(row) * mGridColumns + col] & 0xFF);
  return MapTargetlessStatus(Targetless(mCalibrator).AddImages(l, r, mask, true, t));
}

int ZQFieldtune::GetLastPhoneROILeftCamera(float out[8]) { return LastStereoRegion(0, out); }

int ZQFieldtune::GetLastPhoneROIRightCamera(float out[8]) { return LastStereoRegion(1, out); }

// Camera 0 left, 1 right.
int ZQFieldtune::LastStereoRegion(int camera, float out[8]) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  if (!mTargeted) return kStatusNeedsTargetedMode;
  std::vector<cv::Point2f> roi;
  if (mCalibrator && mCalibrationMode == CalibrationModeRgb) {
    if (camera == 0) Colour(mCalibrator).GetLastROILeftCamera(roi);
    else Colour(mCalibrator).GetLastROIRightCamera(roi);
  } else if (mCalibrator) {
    if (camera == 0) Targeted(mCalibrator).GetLastROILeftCamera(roi);
    else Targeted(mCalibrator).GetLastROIRightCamera(roi);
  }
  if (StoreRegion(roi, out)) return kStatusOk;
  return camera == 0 ? kStatusPatternNotFoundLeft : kStatusPatternNotFoundRight;
}

int ZQFieldtune::GetLastPhoneROIRGBCamera(float out[8]) {
  if (mCalibrationMode != CalibrationModeRgb) return kStatusWrongMode;
  std::vector<cv::Point2f> roi;
  if (mCalibrator) Colour(mCalibrator).GetLastROIRGBCamera(roi);
  return StoreRegion(roi, out) ? kStatusOk : kStatusPatternNotFoundColour;
}

float ZQFieldtune::GetLastTargetDistance() {
  if (mCalibrationMode == CalibrationModeTablesOnly) return 9995.0f;
  if (!mCalibrator) return -1.0f;
  if (mCalibrationMode == CalibrationModeRgb) return Colour(mCalibrator).LastTargetDistance();
  if (mTargeted) return Targeted(mCalibrator).LastTargetDistance();
  return -1.0f;
}

// Modes 1 and 3 hold the targeted calibrator.
bool ZQFieldtune::HoldsTargetedCalibrator() const { return mTargeted && mCalibrationMode != CalibrationModeRgb; }

// Hands out the array itself for writing, with a cell at row * columns + column; the next
// targetless frame takes its mask from it. The pointer lasts until the resources are released and
// is null in colour mode.
void ZQFieldtune::AccessGridFill(GridFill*& grid, int& columns, int& rows) {
  RequireCalibrator();
  grid = mGridFill.get();
  columns = mGridColumns;
  rows = mGridRows;
}

// The calibrator's levels are copied on each call into one array owned here, so a later call
// overwrites what an earlier pointer shows.
void ZQFieldtune::GetGridLevels(const GridLevel*& grid, int& columns, int& rows) {
  RequireCalibrator();
  if (mGridLevels && mCalibrationMode != CalibrationModeRgb) {
    const cv::Mat& levels =
        HoldsTargetedCalibrator() ? Targeted(mCalibrator).GridLevels() : Targetless(mCalibrator).GetGridLevels();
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
  if (HoldsTargetedCalibrator()) return Targeted(mCalibrator).GetGridLevelScore();
  return mCalibrationMode == CalibrationModeTargetless ? Targetless(mCalibrator).GetGridLevelScore() : 0.0f;
}

// For the targeted modes a full grid means a finished rectification phase. Unlike
// IsRectificationPhaseComplete, this query does not reset mSettleCount.
bool ZQFieldtune::IsGridFull() {
  RequireCalibrator();
  if (HoldsTargetedCalibrator()) return Targeted(mCalibrator).IsRectificationPhaseComplete();
  return mCalibrationMode == CalibrationModeTargetless && Targetless(mCalibrator).IsGridFull();
}

bool ZQFieldtune::GetTargetlessProgress(TargetlessProgress& progress) {
  progress = {};
  if (mCalibrator == nullptr || mCalibrationMode != CalibrationModeTargetless || HoldsTargetedCalibrator()) return false;
  const zqcal::Fieldtuner& t = Targetless(mCalibrator);
  const auto count = [](const std::vector<unsigned char>& flags) {
    return static_cast<int>(std::count(flags.begin(), flags.end(), 1));
  };
  progress.frameMatches = static_cast<int>(t.Matches().size());
  progress.frameInliers = count(t.FrameInliers());
  progress.storedPairs = static_cast<int>(t.StoreLeft().size());
  progress.storedInliers = count(t.StoreInliers());
  return true;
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

// The output has a meaning just with kStatusOk: an incomplete phase leaves it false, and
// tables-only mode does not write it. In the targeted and colour modes each call runs the
// calculation again instead of using the caches.
int ZQFieldtune::IsOutOfCalibration(bool& outOfCalibration) {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  outOfCalibration = false;
  if (mCalibrationMode == CalibrationModeTargetless) {
    outOfCalibration = Targetless(mCalibrator).IsOutOfCalibration();
    return kStatusOk;
  }
  cv::Mat R, T;
  if (mCalibrationMode == CalibrationModeRgb) {
    PhonePatternRGBCalibrator& c = Colour(mCalibrator);
    if (!c.IsCaptureComplete()) return kStatusPhaseIncomplete;
    c.CalculateRGBCalibration(R, T);
    // A failed refinement leaves no rotation to judge.
    outOfCalibration = !R.empty() && c.IsOutOfCalibration(R);
    return kStatusOk;
  }
  PhonePatternCalibrator& c = Targeted(mCalibrator);
  if (!c.IsScalePhaseComplete()) return kStatusPhaseIncomplete;
  c.CalculateScale(R, T);
  outOfCalibration = !R.empty() && c.IsOutOfCalibration(R);
  return kStatusOk;
}

bool ZQFieldtune::IsRectificationPhaseComplete() {
  RequireCalibrator();
  if (mCalibrationMode == CalibrationModeTargetless) return Targetless(mCalibrator).IsGridFull();
  if (!HoldsTargetedCalibrator() || !Targeted(mCalibrator).IsRectificationPhaseComplete()) return false;
  // Each true answer in a targeted mode restarts the dropping of three frames in AddImagesHelper,
  // so this method is not a plain query and repeated polling has an effect.
  mSettleCount = 0;
  return true;
}

bool ZQFieldtune::IsScalePhaseComplete() {
  RequireCalibrator();
  return HoldsTargetedCalibrator() && Targeted(mCalibrator).IsScalePhaseComplete();
}

bool ZQFieldtune::IsCaptureComplete() {
  RequireCalibrator();
  return mCalibrationMode == CalibrationModeRgb && Colour(mCalibrator).IsCaptureComplete();
}

bool ZQFieldtune::SkipToScalePhase() {
  RequireCalibrator();
  if (HoldsTargetedCalibrator()) return Targeted(mCalibrator).SkipToScalePhase();
  std::cout << "not in targeted mode." << std::endl;
  return false;
}

// Needs a rectification result already in mRectCache; it does not compute one and returns false
// without it.
bool ZQFieldtune::GoToScalePhase() {
  RequireCalibrator();
  if (!HoldsTargetedCalibrator() || !mRectCache || !mRectCache->valid) return false;
  return Targeted(mCalibrator).GoToScalePhase(mRectCache->K, mRectCache->Rl, mRectCache->Rr);
}

int ZQFieldtune::NumOfImagesCollected() {
  RequireCalibrator();
  if (!mTargeted) return 0;
  if (mCalibrationMode == CalibrationModeRgb) return Colour(mCalibrator).CapturedCount();
  const PhonePatternCalibrator& c = Targeted(mCalibrator);
  return c.Phase() == 1 ? c.ScaleImageCount() : c.RectificationImageCount();
}

// Colour mode reports FT_PHASE_NOT_TARGETED although mTargeted is set.
FT_PHASE ZQFieldtune::GetPhase() {
  RequireCalibrator();
  if (!HoldsTargetedCalibrator()) return FT_PHASE_NOT_TARGETED;
  return Targeted(mCalibrator).Phase() != 0 ? FT_PHASE_SCALE : FT_PHASE_RECTIFICATION;
}

bool ZQFieldtune::GetTargetedCalibrationCorrection(double& rx, double& ry, double& rz) {
  rx = ry = rz = 0.0;
  // Only a targeted calibration has a scale result to correct by.
  if (!mCalibrator || !HoldsTargetedCalibrator() || !mScaleCache) return false;
  if (!mScaleCache->valid) {
    Progress("GetTargetedCalibrationCorrection at line %d.");
    if (!CreateScaleCache()) {
      Progress("GetTargetedCalibrationCorrection at line %d.");
      return false;
    }
  }
  cv::Mat reference;
  Targeted(mCalibrator).ReferenceRotation().convertTo(reference, CV_64F);
  // R times the inverse reference is the rotation left over between the two; when they are equal
  // the product is the identity, which means no correction.
  const Angles a = RotationToAngles(mScaleCache->R * reference.inv());
  rx = a.x;
  ry = a.y;
  rz = a.z;
  Progress("GetTargetedCalibrationCorrection at line %d. rx: %d, ry: %d, rz: %d");
  return true;
}

bool ZQFieldtune::GetRGBCalibrationCorrection(double& rx, double& ry, double& rz, double& tx, double& ty,
                                              double& tz) {
  rx = ry = rz = tx = ty = tz = 0.0;
  if (!mCalibrator || mCalibrationMode != CalibrationModeRgb || !mRgbCache) return false;
  if (!mRgbCache->valid && !CreateRGBCache()) return false;
  const PhonePatternRGBCalibrator& c = Colour(mCalibrator);
  cv::Mat Rc, Tc;
  c.FactoryRotation().convertTo(Rc, CV_64F);
  c.FactoryTranslation().convertTo(Tc, CV_64F);
  const Angles a = RotationToAngles(mRgbCache->Rc * Rc.inv());
  // The shift is new minus factory on each axis, so 15.2 against 15.0 gives 0.2. Both sides have
  // to be double for the at<double> reads below.
  const cv::Mat dt = mRgbCache->tc - Tc;
  rx = a.x;
  ry = a.y;
  rz = a.z;
  tx = dt.at<double>(0);
  ty = dt.at<double>(1);
  tz = dt.at<double>(2);
  return true;
}

}  // namespace FieldtuneAPI

// The exported class: result caches, the intermediate rectification and the
// table update with its write-back.
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

#include "calibration_caches.h"
#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/phone_pattern_calibrator.h"
#include "fieldtune/core/phone_pattern_rgb_calibrator.h"
#include "fieldtune/hex_dump.h"
#include "fieldtune/hw_monitor_packet.h"
#include "fieldtune/status_codes.h"
#include "table_math.h"
#include "table_update.h"

namespace FieldtuneAPI {

namespace {

// K' and the two rotations as the tables read them, from the table-order
// result of ComputeIntermediateRectification.
void RectificationMatrices(const float q[4], const float left[9], const float right[9], cv::Mat& K, cv::Mat& Rl,
                           cv::Mat& Rr) {
  K = (cv::Mat_<double>(3, 3) << q[0], 0, q[2], 0, q[1], q[3], 0, 0, 1);
  Rl = RowMajor3x3(left);
  Rr = RowMajor3x3(right);
}

}  // namespace

bool ZQFieldtune::CreateRectCache(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth) {
  if (!HoldsTargetedCalibrator() || !mRectCache || !mRectResultCache) return false;
  PhonePatternCalibrator& calibrator = *static_cast<PhonePatternCalibrator*>(mCalibrator);
  cv::Mat R, T;
  if (!calibrator.CalculateRectification(R, T)) return false;
  float q[4], left[9], right[9];
  if (!ComputeIntermediateRectification(*coefficients, *depth, R, T, mWidth, mHeight, q, left, right)) return false;
  cv::Mat K, Rl, Rr;
  RectificationMatrices(q, left, right, K, Rl, Rr);
  cv::Mat Rs, Ts;
  if (calibrator.CalculateRectificationScale(K, Rl, Rr, Rs, Ts)) {
    R = Rs;
    T = Ts;
    if (!ComputeIntermediateRectification(*coefficients, *depth, R, T, mWidth, mHeight, q, left, right)) return false;
    RectificationMatrices(q, left, right, K, Rl, Rr);
  }
  RectCache& c = *mRectCache;
  c.K = K;
  c.Rl = Rl;
  c.Rr = Rr;
  std::memcpy(c.rectified, q, sizeof q);
  std::memcpy(c.left, left, sizeof left);
  std::memcpy(c.right, right, sizeof right);
  c.valid = true;
  mRectResultCache->R = R;
  mRectResultCache->T = T;
  mRectResultCache->valid = true;
  return true;
}

bool ZQFieldtune::CreateScaleCache() {
  if (!HoldsTargetedCalibrator() || !mScaleCache) return false;
  cv::Mat R, T;
  if (!static_cast<PhonePatternCalibrator*>(mCalibrator)->CalculateScale(R, T)) return false;
  mScaleCache->R = R;
  mScaleCache->T = T;
  mScaleCache->valid = true;
  return true;
}

bool ZQFieldtune::CreateRGBCache() {
  if (mCalibrationMode != CalibrationModeRgb || !mRgbCache) return false;
  cv::Mat Rc, tc;
  if (!static_cast<PhonePatternRGBCalibrator*>(mCalibrator)->CalculateRGBCalibration(Rc, tc)) return false;
  mRgbCache->Rc = Rc;
  mRgbCache->tc = tc;
  mRgbCache->valid = true;
  return true;
}

int ZQFieldtune::SetIntermediateRectificationCalibration() {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  if (!mTargeted || mCalibrationMode == CalibrationModeRgb) return kStatusWrongMode;
  Progress("SetIntermediateRectificationCalibration at line %d.");
  if (!mRectCache || (!mRectCache->valid && !CreateRectCache(&mCoefficientsTable, &mDepthTable))) {
    Progress("SetIntermediateRectificationCalibration at line %d.");
    return kStatusFailed;
  }
  Progress("SetIntermediateRectificationCalibration at line %d.");
  unsigned char payload[kIntermediateRectificationSize];
  const unsigned char* body = reinterpret_cast<const unsigned char*>(&mCoefficientsTable) + kTableHeaderSize;
  std::memcpy(payload, body, 72);
  std::memcpy(payload + 72, mRectCache->left, 36);
  std::memcpy(payload + 108, mRectCache->right, 36);
  std::memcpy(payload + 144, body + 144, 96);
  std::memcpy(payload + 240, mRectCache->rectified, 16);
  if (mVerbose > 0) std::cout << HexDump(payload, sizeof payload) << std::flush;
  Progress("SetIntermediateRectificationCalibration at line %d.");
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpSetIntermediateRectification), command);
  if (!HwMonitorCmd_Set(mDevice, command, payload, sizeof payload)) {
    Progress("SetIntermediateRectificationCalibration at line %d.");
    return kStatusFailed;
  }
  return kStatusOk;
}

int ZQFieldtune::UpdateCalibrationTables() {
  if (mCalibrationMode == CalibrationModeTablesOnly) return kStatusWrongMode;
  RequireCalibrator();
  mChangedTables = 0;
  const HeldTables before = Held();
  if (!mTargeted) {
    cv::Mat R, T;
    if (!static_cast<zqcal::Fieldtuner*>(mCalibrator)->Calibrate(R, T)) return kStatusFailed;
    if (!UpdateStereoTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable, kSourceTargetless, R, T))
      return kStatusFailed;
  } else if (mCalibrationMode == CalibrationModeRgb) {
    if (!mRgbCache || (!mRgbCache->valid && !CreateRGBCache())) return kStatusFailed;
    if (!UpdateRgbTable(&mCoefficientsTable, &mDepthTable, mActiveRgbTable, kSourceTargeted, mRgbCache->Rc,
                        mRgbCache->tc))
      return kStatusFailed;
  } else {
    if (!mScaleCache || (!mScaleCache->valid && !CreateScaleCache())) return kStatusFailed;
    if (!UpdateStereoTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable, kSourceTargeted, mScaleCache->R,
                            mScaleCache->T))
      return kStatusFailed;
  }
  return WriteHeldTablesOrRestore(before);
}

int ZQFieldtune::WriteHeldTablesOrRestore(const HeldTables& before) {
  TableWrite writes[3] = {{kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize, ChangedCoefficients},
                          {kDepthTableType, &mDepthTable, kDepthTableSize, ChangedDepth},
                          {kRgbTableType, mActiveRgbTable, kRgbTableSize, ChangedRgb}};
  const int status = WriteTablesOrRestore(writes, mActiveRgbTable ? 3 : 2);
  if (status != kStatusOk) {
    mCoefficientsTable = before.coefficients;
    mDepthTable = before.depth;
    mRgbTable = before.rgb;
  }
  return status;
}

int ZQFieldtune::WriteTablesOrRestore(const TableWrite* writes, size_t count) {
  mChangedTables = 0;
  if (!mDevice) return kStatusOk;
  // What the camera holds now is what a broken sequence puts back.
  std::vector<std::vector<unsigned char>> before(count);
  for (size_t i = 0; i < count; ++i) {
    before[i].resize(writes[i].size);
    if (!ReadTable(writes[i].type, before[i].data(), writes[i].size)) return kStatusFailed;
  }
  size_t attempted = 0;
  bool written = true;
  while (written && attempted < count) {
    const TableWrite& w = writes[attempted++];
    written = WriteTable(w.type, w.table, w.size);
  }
  if (written) return kStatusOk;

  // A write whose reply was wrong may still have reached the flash: every
  // table attempted goes back, and is then read to see that it did.
  Progress("table write failed, restoring the camera's tables at line %d.");
  for (size_t i = attempted; i-- > 0;) WriteTable(writes[i].type, before[i].data(), writes[i].size);
  for (size_t i = 0; i < attempted; ++i) {
    std::vector<unsigned char> now(writes[i].size);
    if (!ReadTable(writes[i].type, now.data(), writes[i].size) || now != before[i]) mChangedTables |= writes[i].changedBit;
  }
  return mChangedTables ? kStatusTablesPartlyWritten : kStatusFailed;
}

}  // namespace FieldtuneAPI

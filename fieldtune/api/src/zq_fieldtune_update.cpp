// The exported class: result caches, the intermediate rectification and the
// table update with its write-back.
#include <cstring>
#include <iostream>

#include "calibration_caches.h"
#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/hex_dump.h"
#include "fieldtune/hw_monitor_packet.h"
#include "fieldtune/status_codes.h"
#include "table_update.h"

namespace FieldtuneAPI {

bool ZQFieldtune::CreateRectCache(ZelqCoefficientsParamsTable*, ZelqDepthCalibrationParamsTable*) {
  // The rectification result comes from the targeted calibrator.
  return false;
}

bool ZQFieldtune::CreateScaleCache() { return false; }

bool ZQFieldtune::CreateRGBCache() { return false; }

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
  return WriteHeldTables();
}

}  // namespace FieldtuneAPI

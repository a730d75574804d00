// The exported class: lifecycle, modes, initialisation and the camera
// commands.
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "calibration_caches.h"
#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/phone_pattern_calibrator.h"
#include "fieldtune/core/phone_pattern_rgb_calibrator.h"
#include "fieldtune/default_tables.h"
#include "fieldtune/hex_dump.h"
#include "fieldtune/hw_monitor_packet.h"
#include "fieldtune/status_codes.h"
#include "hw_monitor_channel.h"
#include "table_math.h"

namespace FieldtuneAPI {

// Owns one calibrator through an untyped pointer and fills the tables it is built from.
// mCalibrationMode is the sole record of the calibrator's concrete type, so it has to stay
// unchanged until ReleaseResources has deleted the object. Initialize takes the tables from the
// caller, from defaults or from the camera, validates them, derives the rectified matrices and
// then creates the calibrator with its grids and caches. InitializeRgbCalibrator follows the same
// path for colour mode, with the camera as the one source. Camera traffic goes through packed
// command packets.
ZQFieldtune::ZQFieldtune()
    : mTargetOrientationAligned(false),
      mNumTargetImages(15),
      mIgnoreBorders(false),
      mVerbose(0),
      mDevice(nullptr),
      mCalibrationMode(CalibrationModeTargetless),
      mCalibrator(nullptr),
      mWidth(1280),
      mHeight(720),
      mTargeted(false),
      mFirstTimestamp(0),
      mFirstTimestampSet(false),
      mSettleCount(3),
      mCoefficientsTable{},
      mDepthTable{},
      mRgbTable{},
      mActiveRgbTable(nullptr),
      mGridColumns(8),
      mGridRows(6),
      mChangedTables(0) {}

// Delegating first gives the copy a null calibrator, empty grids and empty caches, and
// CopySettingsFrom leaves those alone. The copy therefore has settings and tables but must be
// initialised itself before it takes frames.
ZQFieldtune::ZQFieldtune(const ZQFieldtune& other) : ZQFieldtune() { CopySettingsFrom(other); }

// The old calibrator has to go before the settings arrive: ReleaseResources picks the delete by
// this object's mCalibrationMode, and copying first would put the other object's mode there, so a
// targeted calibrator could be deleted as a targetless one.
ZQFieldtune& ZQFieldtune::operator=(const ZQFieldtune& other) {
  if (this != &other) {
    ReleaseResources();
    CopySettingsFrom(other);
  }
  return *this;
}

// Owned resources are never shared: two objects releasing one calibrator
// would free it twice.
void ZQFieldtune::CopySettingsFrom(const ZQFieldtune& other) {
  mTargetOrientationAligned = other.mTargetOrientationAligned;
  mNumTargetImages = other.mNumTargetImages;
  mIgnoreBorders = other.mIgnoreBorders;
  mVerbose = other.mVerbose;
  mDevice = other.mDevice;
  mCalibrationMode = other.mCalibrationMode;
  mWidth = other.mWidth;
  mHeight = other.mHeight;
  mTargeted = other.mTargeted;
  mFirstTimestamp = other.mFirstTimestamp;
  mFirstTimestampSet = other.mFirstTimestampSet;
  mSettleCount = other.mSettleCount;
  mCoefficientsTable = other.mCoefficientsTable;
  mDepthTable = other.mDepthTable;
  mRgbTable = other.mRgbTable;
  // The pointer has to lead to this object's own mRgbTable. Copying its value would leave it aimed
  // into the other object, and dangling once that is destroyed. Null keeps its meaning of no
  // colour table.
  mActiveRgbTable = other.mActiveRgbTable ? &mRgbTable : nullptr;
  mGridColumns = other.mGridColumns;
  mGridRows = other.mGridRows;
}

// ReleaseResources throws when the mode names no calibrator type, and an exception leaving a
// destructor, which is noexcept by default, would end the program through std::terminate.
ZQFieldtune::~ZQFieldtune() {
  try {
    ReleaseResources();
  } catch (...) {
    // A destructor lets nothing escape.
  }
}

const char* ZQFieldtune::GetVersion() { return "2.11.0.0"; }

void ZQFieldtune::Progress(const char* text) const {
  if (mVerbose > 0) std::cout << text << std::endl;
}

// Guards the casts of mCalibrator, where dereferencing a null pointer would be undefined. It
// throws instead of returning a status, so methods that have a status for tables-only mode test
// that mode first.
void ZQFieldtune::RequireCalibrator() const {
  if (mCalibrator == nullptr) throw std::runtime_error("Field calibration is not initialized!");
}

// Deleting through void* is undefined, so the pointer is cast back to the type it was created
// with, chosen by mCalibrationMode. The call may be made with nothing held, and a second call
// finds null pointers. Tables, sizes and mode keep their values.
void ZQFieldtune::ReleaseResources() {
  if (mCalibrator != nullptr) {
    switch (mCalibrationMode) {
      case CalibrationModeTargetless:
        delete static_cast<zqcal::Fieldtuner*>(mCalibrator);
        break;
      case CalibrationModeTargeted:
      case CalibrationModeTargetedScale:
        delete static_cast<PhonePatternCalibrator*>(mCalibrator);
        break;
      case CalibrationModeRgb:
        delete static_cast<PhonePatternRGBCalibrator*>(mCalibrator);
        break;
      default:
        throw std::runtime_error("Calibrator pointer with incorrect calibration mode!");
    }
    mCalibrator = nullptr;
  }
  mGridLevels.reset();
  mGridFill.reset();
  mGridFeatures.reset();
  mRectResultCache.reset();
  mRectCache.reset();
  mScaleCache.reset();
  mRgbCache.reset();
  mLumaBuffer.reset();
}

bool ZQFieldtune::HwMonitorCmd_Get(void* device, const unsigned char* command, unsigned char* out, int length) {
  // The namespace qualifier selects the free function. Unqualified, the name would find this
  // member with the same four arguments and call itself without end.
  return FieldtuneAPI::HwMonitorCmd_Get(device, command, out, length);
}

bool ZQFieldtune::HwMonitorCmd_Set(void* device, const unsigned char* command, const unsigned char* payload,
                                   int length) {
  return FieldtuneAPI::HwMonitorCmd_Set(device, command, payload, length, mVerbose);
}

bool ZQFieldtune::ReadTable(uint16_t type, void* out, uint32_t size) {
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpReadTable, type), command);
  // A table is read whole or not at all.
  return FieldtuneAPI::HwMonitorCmd_GetWhole(mDevice, command, static_cast<unsigned char*>(out),
                                             static_cast<int>(size));
}

bool ZQFieldtune::WriteTable(uint16_t type, const void* table, uint32_t size) {
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpWriteTable, type, kWriteActive), command);
  // An SDK error of a table write is a failed write: the writer then puts
  // the camera's tables back.
  try {
    return HwMonitorCmd_Set(mDevice, command, static_cast<const unsigned char*>(table), static_cast<int>(size));
  } catch (const std::exception&) {
    return false;
  }
}

// The block can be used whatever the result, and both initialisers ignore the return value: after
// a failure it is all zero, and the colour sensor bit then reads as absent.
bool ZQFieldtune::ReadVersionBlock(unsigned char block[kVersionBlockSize]) {
  std::memset(block, 0, kVersionBlockSize);
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpReadVersionBlock), command);
  if (HwMonitorCmd_Get(mDevice, command, block, kVersionBlockSize)) return true;
  // A failed read says nothing: no colour sensor is assumed.
  std::memset(block, 0, kVersionBlockSize);
  return false;
}

// The values are printed when verbose and stored nowhere, and the result returned by the read is
// not looked at.
void ZQFieldtune::ReadDepthControl() {
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpReadDepthControl, kDepthControlGroup), command);
  unsigned char block[sizeof(DepthTableControl)] = {};
  HwMonitorCmd_Get(mDevice, command, block, sizeof block);
  if (mVerbose > 0) {
    DepthTableControl c;
    std::memcpy(&c, block, sizeof c);
    std::cout << HexDump(block, sizeof block);
    std::cout << c.depthUnits << '\n'
              << c.depthClampMin << '\n'
              << c.depthClampMax << '\n'
              << c.disparityMode << '\n'
              << c.disparityShift << std::endl;
  }
}

// Failures up to table validation return before a calibrator exists, so the caller may call again
// with other tables or another size. Once it has succeeded, ReleaseResources has to run before the
// next call.
int ZQFieldtune::Initialize(void* device, CalibrationMode mode, int width, int height, bool fixedThresholds,
                            ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth,
                            ZelqRgbCalibrationParamsTable* rgb) {
  // Going on would overwrite the only pointer to the live calibrator, and a changed mode would
  // make a later delete use the wrong type.
  if (mCalibrator != nullptr) throw std::runtime_error("Field calibration is already initialized!");
  // The colour mode is set up by InitializeRgbCalibrator only.
  if (mode != CalibrationModeTargetless && mode != CalibrationModeTargeted && mode != CalibrationModeTargetedScale &&
      mode != CalibrationModeTablesOnly)
    return kStatusWrongMode;
  mCalibrationMode = mode;
  mDevice = device;
  mTargeted = mode == CalibrationModeTargeted || mode == CalibrationModeTargetedScale;
  // A 720x720 image gets 8 by 8 cells, 90 pixels square; every other size gets 8 by 6, which for
  // 1280x720 is 160 by 120 pixels per cell.
  const int gridColumns = 8, gridRows = (width == 720 && height == width) ? 8 : 6;

  Progress("initializing calibration tables at line %d.");
  std::memset(&mCoefficientsTable, 0, sizeof mCoefficientsTable);
  std::memset(&mDepthTable, 0, sizeof mDepthTable);
  std::memset(&mRgbTable, 0, sizeof mRgbTable);
  mActiveRgbTable = nullptr;
  Progress("reading calibration tables at line %d.");

  const bool tablesOnly = mode == CalibrationModeTablesOnly;
  // The caller's tables take precedence over the camera, but both are needed. With a device and
  // just one of the two, that one and rgb are ignored and everything is read from the camera;
  // without a device, a lone table is replaced by the defaults for both.
  if (device == nullptr || (coefficients && depth)) {
    if (!coefficients || !depth) {
      Progress("no calibration tables passed, initialize with default values at line %d.");
      mCoefficientsTable = DefaultCoefficientsTable();
      mDepthTable = DefaultDepthTable();
    } else {
      std::memcpy(&mCoefficientsTable, coefficients, sizeof mCoefficientsTable);
      std::memcpy(&mDepthTable, depth, sizeof mDepthTable);
    }
    if (rgb) {
      std::memcpy(&mRgbTable, rgb, sizeof mRgbTable);
      mActiveRgbTable = &mRgbTable;
    }
  } else {
    Progress("reading calibration tables from devices at line %d.");
    Progress("reading coefficient table from device at line %d.");
    if (!ReadTable(kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize) && !tablesOnly)
      return kStatusReadCoefficientsFailed;
    Progress("reading depth table from device at line %d.");
    if (!ReadTable(kDepthTableType, &mDepthTable, kDepthTableSize) && !tablesOnly) return kStatusReadDepthFailed;
    Progress("reading GVD from device at line %d.");
    unsigned char block[kVersionBlockSize];
    ReadVersionBlock(block);
    // Without the sensor bit, setup goes on with mActiveRgbTable null. With the bit set, a colour
    // table that cannot be read is an error unless the mode is tables-only.
    if (block[kVersionBlockSensorFlagsOffset] & kVersionBlockColourSensorBit) {
      Progress("reading rgb table from device at line %d.");
      if (ReadTable(kRgbTableType, &mRgbTable, kRgbTableSize) || tablesOnly)
        mActiveRgbTable = &mRgbTable;
      else
        return kStatusReadRgbFailed;
    } else {
      Progress("device doe not support rgb at line %d.");
    }
    Progress("reading depth control from device at line %d.");
    ReadDepthControl();
  }
  if (mVerbose > 0) {
    std::cout << "tables after initialization" << std::endl;
    std::cout << HexDump(reinterpret_cast<const unsigned char*>(&mCoefficientsTable), kCoefficientsTableSize);
    std::cout << HexDump(reinterpret_cast<const unsigned char*>(&mDepthTable), kDepthTableSize);
    if (mActiveRgbTable)
      std::cout << HexDump(reinterpret_cast<const unsigned char*>(mActiveRgbTable), kRgbTableSize);
    std::cout.flush();
  }
  // Tables-only mode ends here, with the tables unvalidated and mCalibrator null, so
  // RequireCalibrator throws in this mode.
  if (tablesOnly) return kStatusOk;

  if (width == 1280 && height == 800 && mCoefficientsTable.header.version == 0x0002)
    return kStatusRefusedOldCoefficients;
  Progress("validating calibration tables at line %d.");
  if (const int status = ValidateCalibrationTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable)) return status;

  const cv::Mat K = RectifiedCameraMatrix(mCoefficientsTable, width, height);
  if (!K.empty()) Progress("matches resolution at line %d.");
  // A size without rectified intrinsics would leave the calibrator with no
  // focal length.
  if (K.empty()) return kStatusUnsupportedTableResolution;
  const cv::Mat Rl = RowMajor3x3(mCoefficientsTable.rectificationLeft);
  const cv::Mat Rr = RowMajor3x3(mCoefficientsTable.rectificationRight);
  const double baseline = mCoefficientsTable.baseline;

  Progress("setting up calibrator at line %d.");
  if (mTargeted) {
    PhonePatternCalibrationConfig config;
    config.mNumTargetImages = mNumTargetImages;
    if (mVerbose > 0) {
      std::cout << "mDefaultPhonePatternCalibrationConfig:" << '\n'
                << config.mSpeedWindow << '\n'
                << config.mTrackingWindow << '\n'
                << config.mMinImageInterval << '\n'
                << config.mPatternPitch << '\n'
                << config.mPoseSlots << '\n'
                << config.mNumTargetImages << '\n'
                << config.mMinDistance << '\n'
                << config.mMaxDistance << '\n'
                << config.mPlaneThreshold << std::endl;
      Progress("before PhonePatternCalibrator at line %d.");
    }
    mCalibrator = new PhonePatternCalibrator(K, Rl, Rr, baseline, config, mTargetOrientationAligned,
                                             cv::Size(width, height), cv::Size(gridColumns, gridRows));
    Progress("after PhonePatternCalibrator at line %d.");
    mRectResultCache.reset(new RectResultCache);
    mRectCache.reset(new RectCache);
    mScaleCache.reset(new ScaleCache);
  } else {
    zqcal::TargetlessCalibrationConfig config = zqcal::DefaultTargetlessCalibrationConfig();
    config.mMinScoreForError = 0.0f;
    config.mIgnoreBorders = mIgnoreBorders ? 1 : 0;
    mCalibrator = new zqcal::Fieldtuner(K, Rl, Rr, baseline, config, cv::Size(width, height),
                                        cv::Size(gridColumns, gridRows), fixedThresholds, zqcal::kFeaturesFastBrief);
  }
  Progress("done with calibrator setting up at line %d.");

  mGridColumns = gridColumns;
  mGridRows = gridRows;
  const size_t cells = static_cast<size_t>(gridColumns) * gridRows;
  // The trailing parentheses zero the arrays. AddImagesHelper reads mGridFill as its mask from the
  // first targetless frame on, even when no caller has written to it, and in the targeted modes
  // the features grid is handed out without being refreshed.
  mGridLevels.reset(new GridLevel[cells]());
  mGridFill.reset(new GridFill[cells]());
  mGridFeatures.reset(new GridFeatures[cells]());
  mWidth = width;
  mHeight = height;
  if (mode == CalibrationModeTargetedScale && !SkipToScalePhase()) return kStatusFailed;
  return kStatusOk;
}

// Unlike Initialize, this replaces a calibrator already held instead of throwing. It has no
// parameters for tables, so a device is required and all three tables must be readable. It
// allocates no grids, and the grid methods hand out null pointers in this mode.
int ZQFieldtune::InitializeRgbCalibrator(void* device, int width, int height) {
  if (device == nullptr) return kStatusFailed;
  // Has to precede the change of mode on the next line, since the delete is chosen by the old
  // mode.
  if (mCalibrator != nullptr) ReleaseResources();
  mCalibrationMode = CalibrationModeRgb;
  mDevice = device;
  // mTargeted is true in colour mode as well, although the calibrator has another type, so code
  // that casts to PhonePatternCalibrator has to exclude colour mode first.
  mTargeted = true;
  unsigned char block[kVersionBlockSize];
  ReadVersionBlock(block);
  if (!(block[kVersionBlockSensorFlagsOffset] & kVersionBlockColourSensorBit)) return kStatusNoColourSensor;
  if (!ReadTable(kRgbTableType, &mRgbTable, kRgbTableSize)) return kStatusReadRgbFailed;
  mActiveRgbTable = &mRgbTable;
  if (!ReadTable(kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize))
    return kStatusReadCoefficientsFailed;
  if (!ReadTable(kDepthTableType, &mDepthTable, kDepthTableSize)) return kStatusReadDepthFailed;
  Progress("reading depth control at line %d.");
  ReadDepthControl();
  if (width != 1280 && height == 720 && mCoefficientsTable.header.version == 0x0002)
    return kStatusRefusedOldCoefficients;
  if (const int status = ValidateCalibrationTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable)) return status;
  const cv::Mat K = RectifiedCameraMatrix(mCoefficientsTable, width, height);
  if (K.empty()) return kStatusUnsupportedTableResolution;
  const cv::Mat Rl = RowMajor3x3(mCoefficientsTable.rectificationLeft);
  const double baseline = mCoefficientsTable.baseline;

  // The colour image is taken to have the stereo images' size.
  const cv::Mat Kc = NormalisedToPixelIntrinsics(RowMajor3x3(mRgbTable.cameraMatrix), width, height);
  cv::Mat Dc(1, 5, CV_64F), Tc(3, 1, CV_64F);
  for (int i = 0; i < 5; ++i) Dc.at<double>(i) = mRgbTable.distortion[i];
  const cv::Mat Rc = RotationFromVector(mRgbTable.rotation);
  for (int i = 0; i < 3; ++i) Tc.at<double>(i) = mRgbTable.translation[i];

  PhonePatternRGBCalibrationConfig config;
  config.mNumTargetImages = mNumTargetImages;
  if (mVerbose > 0)
    std::cout << "mDefaultPhonePatternRGBCalibrationConfig:" << '\n'
              << config.mSpeedWindow << '\n'
              << config.mTrackingWindow << '\n'
              << config.mMinImageInterval << '\n'
              << config.mPatternPitch << '\n'
              << config.mMinPoseShift << '\n'
              << config.mNumTargetImages << std::endl;
  mCalibrator = new PhonePatternRGBCalibrator(K, Rl, baseline, Kc, Dc, Rc, Tc, config, mTargetOrientationAligned,
                                              cv::Size(width, height), cv::Size(width, height));
  mRgbCache.reset(new RgbCache);
  mWidth = width;
  mHeight = height;
  // Room for one row more than AddImagesHelper fills: 922880 bytes for 1280x720, of which 921600
  // are written. The cast makes the product a size_t and keeps it from overflowing int.
  mLumaBuffer.reset(new unsigned char[static_cast<size_t>(width) * (height + 1)]);
  return kStatusOk;
}

}  // namespace FieldtuneAPI

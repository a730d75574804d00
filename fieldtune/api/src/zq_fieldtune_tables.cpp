// The exported class: reading, converting and writing calibration
// parameters and raw tables, the custom data block, reset and power cycle.
#include <algorithm>
#include <cstring>

#include "calibration_parameters.h"
#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/default_tables.h"
#include "fieldtune/hw_monitor_packet.h"
#include "hw_monitor_channel.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

bool HasColourSensor(const unsigned char block[kVersionBlockSize]) {
  return (block[kVersionBlockSensorFlagsOffset] & kVersionBlockColourSensorBit) != 0;
}

// Header check of a raw table meant to be of `type`: the generic checks,
// then its own type and its own body size.
const std::vector<uint16_t>& AcceptedVersions(uint16_t type) {
  switch (type) {
    case kCoefficientsTableType:
      return AcceptedCoefficientsVersions;
    case kDepthTableType:
      return AcceptedDepthVersions;
    default:
      return AcceptedRgbVersions;
  }
}

// A raw table is written only when the library itself would accept it
// when reading it back: its own type, its whole size, its CRC and a
// version it can upgrade.
int CheckRawTable(const unsigned char* bytes, uint16_t type, uint32_t size) {
  CalibrationTableHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (h.type != type) return kStatusUnknownTableType;
  if (h.size != size - kTableHeaderSize) return kStatusTableSizeTooLarge;
  if (const int status = ValidateCalibrationTableHeader(reinterpret_cast<const CalibrationTableHeader*>(bytes), size))
    return status;
  const std::vector<uint16_t>& accepted = AcceptedVersions(type);
  if (std::find(accepted.begin(), accepted.end(), h.version) == accepted.end()) return kStatusUnsupportedTableVersion;
  return kStatusOk;
}

}  // namespace

int ZQFieldtune::ReadCalibrationParameters(int resolution[2], double focalLeft[2], double principalLeft[2],
                                           double distortionLeft[5], double focalRight[2], double principalRight[2],
                                           double distortionRight[5], double rotationLeftRight[9],
                                           double translationLeftRight[3], bool& hasRgb, int resolutionRgb[2],
                                           double focalRgb[2], double principalRgb[2], double distortionRgb[5],
                                           double rotationLeftRgb[9], double translationLeftRgb[3]) {
  if (mDevice) {
    Progress("reading calibration tables at line %d.");
    if (!ReadTable(kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize))
      return kStatusReadCoefficientsFailed;
    if (!ReadTable(kDepthTableType, &mDepthTable, kDepthTableSize)) return kStatusReadDepthFailed;
    unsigned char block[kVersionBlockSize];
    ReadVersionBlock(block);
    if (HasColourSensor(block)) {
      if (!ReadTable(kRgbTableType, &mRgbTable, kRgbTableSize)) return kStatusReadRgbFailed;
      mActiveRgbTable = &mRgbTable;
    } else {
      mActiveRgbTable = nullptr;
    }
  }
  Progress("validating tables at line %d.");
  if (const int status = ValidateCalibrationTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable)) return status;
  Progress("parsing calibration tables at line %d.");
  hasRgb = mActiveRgbTable != nullptr;
  ParameterOutputs out{resolution,        focalLeft,       principalLeft,        distortionLeft,
                       focalRight,        principalRight,  distortionRight,      rotationLeftRight,
                       translationLeftRight, hasRgb,       resolutionRgb,        focalRgb,
                       principalRgb,      distortionRgb,   rotationLeftRgb,      translationLeftRgb};
  const int status = ParseTablesToParameters(&mCoefficientsTable, &mDepthTable, mActiveRgbTable, out);
  hasRgb = out.hasRgb;
  Progress("done with parsing at line %d.");
  return MapParameterReadStatus(status);
}

int ZQFieldtune::WriteCustomCalibrationParameters(
    const int resolution[2], const double focalLeft[2], const double principalLeft[2], const double distortionLeft[5],
    const double focalRight[2], const double principalRight[2], const double distortionRight[5],
    const double rotationLeftRight[9], const double translationLeftRight[3], bool hasRgb, const int resolutionRgb[2],
    const double focalRgb[2], const double principalRgb[2], const double distortionRgb[5],
    const double rotationLeftRgb[9], const double translationLeftRgb[3]) {
  if (mCalibrationMode != CalibrationModeTablesOnly) return kStatusWrongMode;
  mChangedTables = 0;
  if (!resolution || !focalLeft || !principalLeft || !distortionLeft || !focalRight || !principalRight ||
      !distortionRight || !rotationLeftRight || !translationLeftRight ||
      (hasRgb && (!resolutionRgb || !focalRgb || !principalRgb || !distortionRgb || !rotationLeftRgb ||
                  !translationLeftRgb)))
    return kStatusNullOutput;
  if (mDevice) {
    ReadTable(kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize);
    ReadTable(kDepthTableType, &mDepthTable, kDepthTableSize);
    unsigned char block[kVersionBlockSize];
    ReadVersionBlock(block);
    if (HasColourSensor(block)) {
      ReadTable(kRgbTableType, &mRgbTable, kRgbTableSize);
      mActiveRgbTable = &mRgbTable;
    } else {
      mActiveRgbTable = nullptr;
    }
  } else if (hasRgb && !mActiveRgbTable) {
    mRgbTable = DefaultRgbTable();
    mActiveRgbTable = &mRgbTable;
  }
  if (const int status = ValidateCalibrationTables(&mCoefficientsTable, &mDepthTable, mActiveRgbTable)) return status;
  const ParameterInputs in{resolution,        focalLeft,      principalLeft,        distortionLeft,
                           focalRight,        principalRight, distortionRight,      rotationLeftRight,
                           translationLeftRight, hasRgb,      resolutionRgb,        focalRgb,
                           principalRgb,      distortionRgb,  rotationLeftRgb,      translationLeftRgb};
  const HeldTables before = Held();
  if (const int status = BuildTablesFromParameters(&mCoefficientsTable, &mDepthTable, mActiveRgbTable, in))
    return MapParameterWriteStatus(status);
  return WriteHeldTablesOrRestore(before);
}

int ZQFieldtune::ReadCalibrationRawData(unsigned char* buffer, CalibrationTableType type) {
  Progress("ReadCalibrationRawData at line %d.");
  if (buffer == nullptr) return kStatusNullTable;
  switch (type) {
    case CalibrationTableCoefficients:
      if (mDevice)
        return ReadTable(kCoefficientsTableType, buffer, kCoefficientsTableSize) ? kStatusOk
                                                                                 : kStatusReadCoefficientsFailed;
      std::memcpy(buffer, &mCoefficientsTable, kCoefficientsTableSize);
      return kStatusOk;
    case CalibrationTableDepth:
      if (mDevice) return ReadTable(kDepthTableType, buffer, kDepthTableSize) ? kStatusOk : kStatusReadDepthFailed;
      std::memcpy(buffer, &mDepthTable, kDepthTableSize);
      return kStatusOk;
    case CalibrationTableRgb:
      if (mDevice) return ReadTable(kRgbTableType, buffer, kRgbTableSize) ? kStatusOk : kStatusReadRgbFailed;
      // Without a camera only a held colour table can be returned.
      if (!mActiveRgbTable) return kStatusReadRgbFailed;
      std::memcpy(buffer, mActiveRgbTable, kRgbTableSize);
      return kStatusOk;
    case CalibrationTableAll: {
      if (const int s = ReadCalibrationRawData(buffer, CalibrationTableCoefficients)) return s;
      if (const int s = ReadCalibrationRawData(buffer + kCoefficientsTableSize, CalibrationTableDepth)) return s;
      if (mActiveRgbTable)
        return ReadCalibrationRawData(buffer + kCoefficientsTableSize + kDepthTableSize, CalibrationTableRgb);
      return kStatusOk;
    }
  }
  return kStatusUnknownTableType;
}

int ZQFieldtune::WriteCalibrationRawData(const unsigned char* buffer, CalibrationTableType type) {
  if (buffer == nullptr) return kStatusNullTable;
  mChangedTables = 0;
  const auto single = [this, buffer](uint16_t tableType, void* held, uint32_t size, unsigned bit) {
    if (const int status = CheckRawTable(buffer, tableType, size)) return status;
    if (mDevice) {
      const TableWrite write{tableType, buffer, size, bit};
      return WriteTablesOrRestore(&write, 1);
    }
    std::memcpy(held, buffer, size);
    return int(kStatusOk);
  };
  switch (type) {
    case CalibrationTableCoefficients:
      return single(kCoefficientsTableType, &mCoefficientsTable, kCoefficientsTableSize, ChangedCoefficients);
    case CalibrationTableDepth:
      return single(kDepthTableType, &mDepthTable, kDepthTableSize, ChangedDepth);
    case CalibrationTableRgb: {
      const int status = single(kRgbTableType, &mRgbTable, kRgbTableSize, ChangedRgb);
      if (status == kStatusOk && !mDevice) mActiveRgbTable = &mRgbTable;
      return status;
    }
    case CalibrationTableAll: {
      const unsigned char* depth = buffer + kCoefficientsTableSize;
      const unsigned char* rgb = depth + kDepthTableSize;
      if (const int s = CheckRawTable(buffer, kCoefficientsTableType, kCoefficientsTableSize)) return s;
      if (const int s = CheckRawTable(depth, kDepthTableType, kDepthTableSize)) return s;
      if (mDevice) {
        Progress("reading GVD at line %d.");
        unsigned char block[kVersionBlockSize];
        ReadVersionBlock(block);
        if (HasColourSensor(block)) {
          Progress("with rgb at line %d.");
          if (const int s = CheckRawTable(rgb, kRgbTableType, kRgbTableSize)) return s;
        }
      }
      const bool rgbValid = CheckRawTable(rgb, kRgbTableType, kRgbTableSize) == kStatusOk;
      if (mDevice) {
        // The tables go to the camera as one: a write that fails puts back
        // the ones already written, and the object keeps what it held.
        const TableWrite writes[3] = {{kCoefficientsTableType, buffer, kCoefficientsTableSize, ChangedCoefficients},
                                      {kDepthTableType, depth, kDepthTableSize, ChangedDepth},
                                      {kRgbTableType, rgb, kRgbTableSize, ChangedRgb}};
        if (const int s = WriteTablesOrRestore(writes, rgbValid ? 3 : 2)) return s;
      }
      std::memcpy(&mCoefficientsTable, buffer, kCoefficientsTableSize);
      std::memcpy(&mDepthTable, depth, kDepthTableSize);
      if (!rgbValid) {
        mActiveRgbTable = nullptr;
        return kStatusOk;
      }
      std::memcpy(&mRgbTable, rgb, kRgbTableSize);
      mActiveRgbTable = &mRgbTable;
      return kStatusOk;
    }
  }
  return kStatusUnknownTableType;
}

int ZQFieldtune::ReadFECustomData(unsigned char buffer[136]) {
  if (!mDevice) return kStatusNoCamera;
  if (!buffer) return kStatusNullTable;
  unsigned char block[kFeCustomDataSize];
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpReadFeCustomData, 0, kFeCustomDataSize), command);
  if (!FieldtuneAPI::HwMonitorCmd_GetWhole(mDevice, command, block, kFeCustomDataSize)) return kStatusFailed;
  std::memcpy(buffer, block + kFeCustomDataOffset, kFeCustomDataLength);
  return kStatusOk;
}

int ZQFieldtune::WriteFECustomData(const unsigned char buffer[136]) {
  if (!mDevice) return kStatusNoCamera;
  if (!buffer) return kStatusNullTable;
  unsigned char block[kFeCustomDataSize] = {};
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpReadFeCustomData, 0, kFeCustomDataSize), command);
  if (!FieldtuneAPI::HwMonitorCmd_GetWhole(mDevice, command, block, kFeCustomDataSize)) return kStatusFailed;
  std::memcpy(block + kFeCustomDataOffset, buffer, kFeCustomDataLength);
  // Innermost first: each CRC covers the headers nested inside it.
  for (int k = 3; k >= 0; --k) {
    const FeNestedTable& n = kFeNestedTables[k];
    CalibrationTableHeader h{n.version, n.type, n.bodySize, kFeNestedParam, 0};
    h.crc32 = Crc32(block + n.headerOffset + kTableHeaderSize, n.bodySize);
    std::memcpy(block + n.headerOffset, &h, sizeof h);
  }
  StorePacket(MakeHwMonitorCommand(kOpWriteFeCustomData, kFeCustomDataSize, 1), command);
  return HwMonitorCmd_Set(mDevice, command, block, kFeCustomDataSize) ? kStatusOk : kStatusFailed;
}

int ZQFieldtune::ResetDeviceCalibration(CalibrationSettings settings) {
  if (settings != CalibrationSettingsFactory) return kStatusUnsupportedSetting;
  if (!mDevice) return kStatusNoCamera;
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpRestoreGold), command);
  return HwMonitorCmd_Set(mDevice, command, nullptr, 0) ? kStatusOk : kStatusFailed;
}

int ZQFieldtune::PowerCycleDevice() {
  if (!mDevice) return kStatusNoCamera;
  unsigned char command[kHwMonitorPacketSize];
  StorePacket(MakeHwMonitorCommand(kOpPowerCycle), command);
  return HwMonitorCmd_Set(mDevice, command, nullptr, 0) ? kStatusOk : kStatusFailed;
}

}  // namespace FieldtuneAPI

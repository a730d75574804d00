// Status codes of the calibration library (0 = success) and the maps from
// each calibrator's own small statuses to them.
#pragma once

#include <cstdint>
#include "fieldtune/export.h"

namespace FieldtuneAPI {

enum StatusCode : int32_t {
  kStatusOk = 0,

  // Per-frame statuses of AddImages.
  kStatusScaleTooFewPlaneSamples = 4,
  kStatusCornerCountMismatch = 6,
  kStatusScaleTiltOrSpread = 10,
  kStatusScaleVerticalMismatch = 11,
  kStatusTargetPositionNotNew = 12,
  kStatusScaleTooLittleDepth = 13,
  kStatusFrameNotUsed = 1001,
  kStatusSceneUnchanged = 1002,
  kStatusPatternNotFoundLeft = 1003,
  kStatusPatternNotFoundRight = 1004,
  kStatusPatternNotFoundLeftRight = 1005,
  kStatusGridFull = 1007,
  kStatusFillGridSizeMismatch = 1008,
  kStatusTooManyKeypoints = 1009,
  kStatusNoKeypoints = 1010,
  kStatusTargetNotStill = 1011,
  kStatusTargetTooClose = 1012,
  kStatusTargetTooFar = 1013,
  kStatusPhaseComplete = 1014,
  kStatusPatternNotFoundColour = 1015,
  kStatusPatternNotFoundLeftColour = 1016,
  kStatusPatternNotFoundRightColour = 1017,
  kStatusPatternNotFoundAll = 1018,
  kStatusColourVerticalMismatch = 1019,
  kStatusTooSoon = 1020,

  // Parameter conversion.
  kStatusTableMissing = 2000,
  kStatusUnsupportedParameterResolution = 2001,
  kStatusLeftIntrinsicsInsane = 2002,
  kStatusRightIntrinsicsInsane = 2003,
  kStatusNullOutput = 2004,

  kStatusException = 9001,
  kStatusPhaseIncomplete = 9800,

  // Operations.
  kStatusRefusedOldCoefficients = 9900,
  kStatusUnsupportedTableVersion = 9901,
  kStatusUnsupportedTableResolution = 9902,
  kStatusInvalidCoefficientsTable = 9903,
  kStatusInvalidDepthTable = 9904,
  kStatusInvalidRgbTable = 9905,
  kStatusReadCoefficientsFailed = 9906,
  kStatusReadDepthFailed = 9907,
  kStatusReadRgbFailed = 9908,
  kStatusNoColourSensor = 9950,
  kStatusTableCrcMismatch = 9989,
  kStatusTableSizeTooLarge = 9990,
  kStatusUnknownTableType = 9991,
  kStatusNullTable = 9992,
  kStatusUnsupportedSetting = 9993,
  kStatusTablesPartlyWritten = 9994,  // a failed write could not be undone
  kStatusWrongMode = 9995,
  kStatusNeedsTargetedMode = 9996,
  kStatusNoCamera = 9997,
  kStatusFailed = 9998,
  kStatusUnknown = 9999,
};

// Statuses of the targetless, targeted and colour calibrators' AddImages;
// anything unlisted gives kStatusUnknown.
FIELDTUNE_API int32_t MapTargetlessStatus(int status);
FIELDTUNE_API int32_t MapTargetedStatus(int status);
FIELDTUNE_API int32_t MapColourStatus(int status);

// Results of the parameter writer and reader (0 stays 0).
FIELDTUNE_API int32_t MapParameterWriteStatus(int status);
FIELDTUNE_API int32_t MapParameterReadStatus(int status);

}  // namespace FieldtuneAPI

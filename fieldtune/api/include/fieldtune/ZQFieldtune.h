// The calibration library's exported class. A program that recalibrates a
// stereo depth camera creates one object per run, sets the four public
// members, initialises it for one calibration mode, feeds it frames and
// finally writes corrected tables into the camera. A tool that only converts
// tables initialises it in the tables-only mode (99) without a camera.
//
// The camera is the caller's kv2::device object, passed as an untyped
// pointer; it is reached only through hardware-monitor commands on its
// debug channel. Every operation runs on the caller's thread; one object
// must be used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fieldtune/calibration_table_layout.h"
#include "fieldtune/export.h"

namespace FieldtuneAPI {

// Phase of a targeted calibration.
enum FT_PHASE : int32_t {
  FT_PHASE_NOT_TARGETED = -1,
  FT_PHASE_RECTIFICATION = 0,
  FT_PHASE_SCALE = 1,
};

class FIELDTUNE_API ZQFieldtune {
 public:
  enum CalibrationMode : int32_t {
    CalibrationModeTargetless = 0,
    CalibrationModeTargeted = 1,
    CalibrationModeTargetedScale = 3,
    CalibrationModeRgb = 4,
    CalibrationModeTablesOnly = 99,
  };
  // Table selector of the raw-data members.
  enum CalibrationTableType : int {
    CalibrationTableCoefficients = 25,  // 512 bytes
    CalibrationTableDepth = 31,         // 256 bytes
    CalibrationTableRgb = 32,           // 256 bytes
    CalibrationTableAll = 255,          // the three back to back, 1024 bytes
  };
  enum CalibrationSettings : int { CalibrationSettingsFactory = 0 };
  // Cell values of the three grids (rows x columns int32, row by row).
  enum GridLevel : int32_t { GridLevelEmpty = 0, GridLevelFull = 2, GridLevelIgnored = 255 };
  // The low byte is the targetless cell mask: 0 new pairs first, 1 new
  // pairs after the older ones, 2 cell not wanted.
  enum GridFill : int32_t { GridFillStoreFirst = 0, GridFillStoreAfter = 1, GridFillUnwanted = 2 };
  enum GridFeatures : int32_t { GridFeaturesNone = 0, GridFeaturesSome = 1, GridFeaturesMany = 2 };

  // Written by the caller after construction, before Initialize.
  bool mTargetOrientationAligned;
  int32_t mNumTargetImages;
  bool mIgnoreBorders;
  int32_t mVerbose;  // above 0: progress lines and dumps on standard output

  ZQFieldtune();
  // A copy takes the settings, the mode, the camera and the tables, but
  // none of the source's calibrator, grids or caches: it is not initialised.
  ZQFieldtune(const ZQFieldtune& other);
  ZQFieldtune& operator=(const ZQFieldtune& other);
  virtual ~ZQFieldtune();

  static const char* GetVersion();

  // Returns 0 or a status code; throws "Field calibration is already
  // initialized!" when a calibrator exists. Tables given are used only when
  // there is no camera or both the coefficients and the depth table are
  // given.
  int Initialize(void* device, CalibrationMode mode, int width, int height, bool fixedThresholds,
                 ZelqCoefficientsParamsTable* coefficients = nullptr, ZelqDepthCalibrationParamsTable* depth = nullptr,
                 ZelqRgbCalibrationParamsTable* rgb = nullptr);
  int InitializeRgbCalibrator(void* device, int width, int height);

  // One frame set: 8-bit left and right images of the initialised size,
  // rows packed; the third buffer is read only in the targeted and colour
  // modes. Timestamps in milliseconds.
  int AddImages(const unsigned char* left, const unsigned char* right, const unsigned short* third,
                uint64_t timestamp);

  int GetLastPhoneROILeftCamera(float out[8]);
  int GetLastPhoneROIRightCamera(float out[8]);
  int GetLastPhoneROIRGBCamera(float out[8]);
  float GetLastTargetDistance();

  // Grids stay valid until the object releases its resources.
  void AccessGridFill(GridFill*& grid, int& columns, int& rows);
  void GetGridLevels(const GridLevel*& grid, int& columns, int& rows);
  void GetLastFrameFeaturesGrid(const GridFeatures*& grid, int& columns, int& rows);
  float GetGridLevelScore();
  bool IsGridFull();
  // What a targetless session has collected: the last frame's matches and
  // their inliers, the pairs held in the store and their inliers. False in
  // the other modes.
  struct TargetlessProgress {
    int frameMatches, frameInliers, storedPairs, storedInliers;
  };
  bool GetTargetlessProgress(TargetlessProgress& progress);

  int GetCalibrationError(float& error);
  int IsOutOfCalibration(bool& outOfCalibration);

  bool IsRectificationPhaseComplete();
  bool IsScalePhaseComplete();
  bool IsCaptureComplete();
  bool SkipToScalePhase();
  bool GoToScalePhase();
  int NumOfImagesCollected();
  FT_PHASE GetPhase();

  bool GetTargetedCalibrationCorrection(double& rx, double& ry, double& rz);
  bool GetRGBCalibrationCorrection(double& rx, double& ry, double& rz, double& tx, double& ty, double& tz);

  int ReadCalibrationParameters(int resolution[2], double focalLeft[2], double principalLeft[2],
                                double distortionLeft[5], double focalRight[2], double principalRight[2],
                                double distortionRight[5], double rotationLeftRight[9],
                                double translationLeftRight[3], bool& hasRgb, int resolutionRgb[2],
                                double focalRgb[2], double principalRgb[2], double distortionRgb[5],
                                double rotationLeftRgb[9], double translationLeftRgb[3]);
  int WriteCustomCalibrationParameters(const int resolution[2], const double focalLeft[2],
                                       const double principalLeft[2], const double distortionLeft[5],
                                       const double focalRight[2], const double principalRight[2],
                                       const double distortionRight[5], const double rotationLeftRight[9],
                                       const double translationLeftRight[3], bool hasRgb,
                                       const int resolutionRgb[2], const double focalRgb[2],
                                       const double principalRgb[2], const double distortionRgb[5],
                                       const double rotationLeftRgb[9], const double translationLeftRgb[3]);
  int ReadCalibrationRawData(unsigned char* buffer, CalibrationTableType type);
  int WriteCalibrationRawData(const unsigned char* buffer, CalibrationTableType type);
  int ReadFECustomData(unsigned char buffer[136]);
  int WriteFECustomData(const unsigned char buffer[136]);
  int ResetDeviceCalibration(CalibrationSettings settings);
  int PowerCycleDevice();

  int SetIntermediateRectificationCalibration();
  // With a camera the new tables replace the camera's as a whole: when a
  // write fails, the tables already written are put back and the result is
  // 9998. When that is not possible either, the result is 9994 and
  // GetChangedTables() names the tables that may now differ from before.
  // WriteCustomCalibrationParameters and WriteCalibrationRawData write the
  // same way; none of the three lets an SDK error of a write out.
  int UpdateCalibrationTables();
  enum ChangedTable : unsigned { ChangedCoefficients = 1, ChangedDepth = 2, ChangedRgb = 4 };
  // ChangedTable bits of the last of the three table writers (0 after
  // success or a clean failure).
  unsigned GetChangedTables() const { return mChangedTables; }

  struct RectResultCache;
  struct RectCache;
  struct ScaleCache;
  struct RgbCache;

 private:
  int AddImagesHelper(const unsigned char* left, const unsigned char* right, const unsigned short* third,
                      uint64_t timestamp);
  void ReleaseResources();
  bool HwMonitorCmd_Get(void* device, const unsigned char* command, unsigned char* out, int length);
  bool HwMonitorCmd_Set(void* device, const unsigned char* command, const unsigned char* payload, int length);
  bool CreateRectCache(ZelqCoefficientsParamsTable* coefficients, ZelqDepthCalibrationParamsTable* depth);
  bool CreateScaleCache();
  bool CreateRGBCache();

  void Progress(const char* text) const;
  void CopySettingsFrom(const ZQFieldtune& other);
  bool ReadTable(uint16_t type, void* out, uint32_t size);
  bool WriteTable(uint16_t type, const void* table, uint32_t size);
  struct TableWrite {
    uint16_t type;
    const void* table;
    uint32_t size;
    unsigned changedBit;
  };
  // Writes the tables in order; when one fails, puts the camera's tables
  // back as they were and reads them to see that they are (9998), else
  // names the ones that may differ in mChangedTables (9994).
  int WriteTablesOrRestore(const TableWrite* writes, size_t count);
  struct HeldTables {
    ZelqCoefficientsParamsTable coefficients;
    ZelqDepthCalibrationParamsTable depth;
    ZelqRgbCalibrationParamsTable rgb;
  };
  HeldTables Held() const { return {mCoefficientsTable, mDepthTable, mRgbTable}; }
  // The held coefficients, depth and (when held) colour tables, so; when
  // that fails the object takes back `before`, so a later update starts
  // from the tables it had.
  int WriteHeldTablesOrRestore(const HeldTables& before);
  bool ReadVersionBlock(unsigned char block[1024]);
  void ReadDepthControl();
  void RequireCalibrator() const;
  bool HoldsTargetedCalibrator() const;
  int LastStereoRegion(int camera, float out[8]);

  void* mDevice;
  CalibrationMode mCalibrationMode;
  std::unique_ptr<GridLevel[]> mGridLevels;
  std::unique_ptr<GridFill[]> mGridFill;
  std::unique_ptr<GridFeatures[]> mGridFeatures;
  void* mCalibrator;  // its class follows mCalibrationMode
  int32_t mWidth, mHeight;
  bool mTargeted;
  uint64_t mFirstTimestamp;
  bool mFirstTimestampSet;
  int32_t mSettleCount;
  std::unique_ptr<RectResultCache> mRectResultCache;
  std::unique_ptr<RectCache> mRectCache;
  std::unique_ptr<ScaleCache> mScaleCache;
  std::unique_ptr<RgbCache> mRgbCache;
  std::unique_ptr<unsigned char[]> mLumaBuffer;
  ZelqCoefficientsParamsTable mCoefficientsTable;
  ZelqDepthCalibrationParamsTable mDepthTable;
  ZelqRgbCalibrationParamsTable mRgbTable;
  ZelqRgbCalibrationParamsTable* mActiveRgbTable;
  // Grid size of this object's initialisation.
  int32_t mGridColumns, mGridRows;
  unsigned mChangedTables;
};

}  // namespace FieldtuneAPI

// Between the front ends, the calibration procedure and the camera wrapper:
// configures a calibration capture, prepares and restores the camera's
// depth-table control and routes frame sets to the procedure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_info.h"
#include "kv_arvo_device.h"

namespace Fieldtuner {

class MainView;
class ProcessDynCalib;

// Body of the depth-table control commands (0x2C read, 0x2B write).
struct DepthTableControl {
  uint32_t depthUnits = 0;
  int32_t depthClampMin = 0;
  int32_t depthClampMax = 0;
  uint32_t disparityMode = 0;
  int32_t disparityShift = 0;
};
static_assert(sizeof(DepthTableControl) == 20, "the firmware's 20-byte body");

std::string HexDump(const uint8_t* bytes, int32_t length);

// The settings of `now` that differ from `before`, as "disparity shift 120
// (was 0)"; empty when none differs.
std::string DepthControlChanges(const DepthTableControl& now, const DepthTableControl& before);

class CaptureManager {
 public:
  CaptureManager(MainView* view, int32_t dumpValue, bool errorReport, int32_t verbose);
  virtual ~CaptureManager();

  std::vector<CameraInfo> QueryDevices();
  bool OpenDevice(const std::string& serial);
  void* GetDeviceHandle();

  int32_t StartCapture(int32_t width, int32_t height, int32_t frameRate, int32_t mode, bool laserOn,
                       int32_t aeSetpoint, uint32_t cameraFlags, bool autoSetpoint, bool aligned,
                       int32_t targetImages, bool ignoreBorders);
  // Stops a running calibration, ends its session and restores the camera;
  // false when the depth-table control could not be put back.
  bool RestoreDepthTableControl();
  // After a failed restore: the settings the camera is left at (read back,
  // else as this program set them), against those it had; empty when the
  // camera holds its own settings again.
  std::string DepthTableControlLeft();
  void StopCapture();
  const uint8_t* Update();
  bool Draw(int32_t width, int32_t height);

  void SetAutoExposure(float value);
  void SetExposure(uint32_t value, bool color);
  void SetAeSetpoint(int32_t value);
  void SetRoi(int32_t top, int32_t bottom, int32_t left, int32_t right);
  void SetBrightness(uint32_t value, bool color);
  int32_t GetBrightnessRange(int32_t& min, int32_t& max, int32_t& def, bool color);
  void SetInterPacketDelayDepth(int32_t value);
  void SetInterPacketDelayColor(int32_t value);
  void SetAutoSetpoint(int32_t on);

  bool Capturing() const { return capturing; }
  int32_t DumpLevel() const { return dumpLevel; }
  bool DepthTableChanged() const { return depthTableChanged; }
  ProcessDynCalib* Procedure() { return procedure.get(); }
  devicewrapper::KvArvoDevice& Wrapper() { return *device; }

 private:
  bool ReadDepthTable(DepthTableControl& out);
  bool WriteDepthTable(const DepthTableControl& in);
  void PrintDepthTable(const DepthTableControl& table) const;

  MainView* view;
  std::unique_ptr<devicewrapper::KvArvoDevice> device;
  std::unique_ptr<ProcessDynCalib> procedure;
  bool capturing = false;
  int32_t dumpLevel = 0;
  bool errorReport = false;
  std::atomic<bool> autoExposureOn{false};  // read on the frame thread
  bool depthTableChanged = false;
  DepthTableControl savedDepthTable;
  DepthTableControl appliedDepthTable;  // as this program set it
  int32_t verbose = 0;
};

}  // namespace Fieldtuner

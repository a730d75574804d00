// One connected camera as the calibrator lists it, and the receiver of the
// camera's time-matched frame sets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StreamMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameRate = 0;
};

enum CameraCapability : uint32_t {
  kCapabilityWideAngle = 2,
  kCapabilityColor = 4,
  kCapabilityLaser = 0x10,
  kCapabilityImu = 0x20,
};

struct CameraInfo {
  std::string name;
  std::string serialNumber;
  std::string firmwareVersion;
  std::string productId;
  std::vector<StreamMode> streamModes;  // default mode first, then the largest infrared mode
  uint32_t capabilityFlags = 0;
  int32_t depthExposure = 0, depthExposureMin = 0, depthExposureMax = 0;
  int32_t colorExposure = 0, colorExposureMin = 0, colorExposureMax = 0;
  int32_t aeSetpoint = 0, aeSetpointMin = 0, aeSetpointMax = 0, aeSetpointDefault = 0;
  int32_t colorBrightness = 0, colorBrightnessMin = 0, colorBrightnessMax = 0, colorBrightnessDefault = 0;
  int32_t minFirmware[4] = {0, 0, 0, 0};
  int32_t ipdDepth = 0, ipdDepthApplied = 0, ipdColor = 0, ipdColorApplied = 0, ipdIr = 0, ipdIrApplied = 0;
};

// Left and right 8-bit infrared images, the third image (16-bit depth or
// YUYV colour) or null, and the set's timestamp in milliseconds.
using FrameSetCallback =
    std::function<void(const uint8_t* left, const uint8_t* right, const uint8_t* third, uint64_t timestamp)>;

// The calibrator's gateway to the depth camera: lists and opens cameras,
// sets sensor options, exchanges hardware-monitor commands and delivers
// time-matched frame sets from a two-slot buffer on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvwrap/kvwrap.h>

#include "camera_info.h"

namespace devicewrapper {

class KvArvoDevice {
 public:
  KvArvoDevice();
  virtual ~KvArvoDevice();
  KvArvoDevice(const KvArvoDevice&) = delete;
  KvArvoDevice& operator=(const KvArvoDevice&) = delete;

  std::vector<CameraInfo> EnumerateDevices();
  bool OpenDevice(const std::string& serial);
  std::string GetProductId();

  void SetAutoExposure(float value, bool color);
  void SetLaser(float value);
  void SetExposure(float value, bool color);
  void SetBrightness(float value, bool color);
  float GetBrightnessRange(int32_t& min, int32_t& max, int32_t& def, bool color);
  void SetInterPacketDelayDepth(int32_t value);
  void SetInterPacketDelayColor(int32_t value);
  void SetAeControl(int32_t setPoint);
  void SetRoi(int32_t top, int32_t bottom, int32_t left, int32_t right);

  bool QueryRawCommand(const uint8_t command[24], uint8_t* out, int32_t length);
  bool SendRawCommand(const uint8_t command[24], const uint8_t* payload, int32_t length);

  bool SetMediaMode(int32_t width, int32_t height, int32_t frameRate, bool depth, bool color);
  void StartCapture(FrameSetCallback callback);
  void StopCapture();
  bool HasColorSensor() const { return static_cast<bool>(colorSensor); }

  // The SDK context the cameras are listed from.
  kv2::context& Context() { return *context; }
  // The camera handle the calibration library works on.
  kv2::device* Device() { return &device; }

 private:
  static StreamMode GetLargestMode(const kv2::sensor& sensor, kv2_format format);
  kv2::stream_profile FindStreamProfile(int kind, int width, int height, int frameRate, int streamIndex) const;
  static int FindSensor(const std::vector<kv2::sensor>& sensors, kv2_option option);
  kv2::device FindBySerial(const std::string& serial) const;
  bool RawExchange(const std::vector<uint8_t>& request, uint8_t opcode, uint8_t* out, int32_t length);

  void OnStereoFrame(const kv2::frame& frame);
  void OnColorFrame(const kv2::frame& frame);
  void StoreTime(const kv2::frame& frame, int k, bool setShift);
  void Publish(uint64_t timestamp);
  void FrameThread();
  void ReleaseLatestFrames();

  std::unique_ptr<kv2::context> context;
  kv2::device device;
  kv2::sensor depthSensor;
  kv2::sensor colorSensor;
  FrameSetCallback frameCallback;
  std::vector<kv2::stream_profile> depthProfiles;
  std::vector<kv2::stream_profile> colorProfiles;
  bool advancedModeWasOn = true;

  std::vector<uint8_t> leftBuffer[2], rightBuffer[2], thirdBuffer[2];
  int32_t width = 0, height = 0;
  int32_t writeSlot = 0;
  std::atomic<int64_t> slotFull[2];
  const void* latestData[3] = {nullptr, nullptr, nullptr};
  kv2::frame latestFrame[3];  // keeps latestData valid
  uint64_t latestTime[3] = {0, 0, 0};
  uint64_t slotTime[2] = {0, 0};
  int32_t timeShift = 0;
  std::mutex producerLock;

  std::thread deliveryThread;
  bool stopDelivery = true;  // under waitLock
  int32_t readSlot = 0;
  bool consumerWaiting = false;
  std::mutex waitLock;
  std::condition_variable frameReady;

  bool capturing = false;
  bool depthOn = false;
  bool colorOn = false;
  int32_t frameRate = 30;
};

}  // namespace devicewrapper

#pragma once
// The packet-resend timeout of the maker's depth cameras: such a camera
// streaming RGB at low resolutions and frame rates needs a longer resend
// timeout than the default, or the receiver asks for packets too early.
// The adjuster recognises the camera once, follows its Source1/Region0
// stream format through the device's node callbacks, and raises the API
// parameter PacketResendTimeout while the transport layer is locked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tessaron/INodeInterface.h"

namespace tsx {

class CDevice;

struct CStreamFormat {
  virtual ~CStreamFormat() = default;
  std::string resolution;  // entry of "Resolution", such as "Res_640x480"
  std::string frameRate;   // entry of "FrameRate", such as "FPS_15"
  bool operator==(const CStreamFormat& o) const { return resolution == o.resolution && frameRate == o.frameRate; }
};

// 64-bit FNV-1a over the frame rate followed by the resolution.
struct CStreamFormatHash {
  std::size_t operator()(const CStreamFormat& f) const;
};

class CDriverTimeoutAdjuster {
 public:
  explicit CDriverTimeoutAdjuster(CDevice* device) : m_device(device) {}

  // Runs once; throws std::invalid_argument when the device is not
  // connected or a node cannot be read or written (the device then counts
  // as no depth camera for good).
  void Detect();
  bool IsDepthCamera();
  bool IsRegionModeOn();
  bool IsSource1();
  bool IsSource1Region0();
  void Apply();
  void Restore();
  void OnSourceControlSelectorChanged(const std::string& value);
  void OnRegionSelectorChanged(const std::string& value);
  void OnRegionModeChanged(const std::string& value);
  void OnResolutionChanged(const std::string& value);
  void OnFrameRateChanged(const std::string& value);

  static bool LookUpTimeout(const CStreamFormat& format, int64_t& timeout);

 private:
  std::string ReadStringNode(const std::string& name);
  void WriteStringNode(const std::string& name, const std::string& value);
  INodeInterface GetTimeoutNode();
  bool Source1Region0() const;
  void ReadStreamSettings();

  CDevice* m_device;
  uint8_t m_state = 0;  // 0 not detected, 1 detection started, 2 done
  bool m_isDepthCamera = false;
  bool m_regionModeOn = false;
  INodeInterface m_timeoutNode;
  std::string m_sourceSelector;
  std::string m_regionSelector;
  CStreamFormat m_format;
  int64_t m_savedTimeout = 0;
  bool m_changed = false;
};

}  // namespace tsx

#pragma once
// The one log and event sink of the library, registered with the camera API.
#include <cstdint>
#include <string>

namespace tsx {

class IDevice;

// Log levels and record types.
inline constexpr int32_t kLogInformation = 0;
inline constexpr int32_t kLogWarning = 1;
inline constexpr int32_t kLogError = 2;
inline constexpr int32_t kLogTypeApi = 1;    // the camera API, the device object, the control channel
inline constexpr int32_t kLogTypeCache = 2;  // the GenICam cache folder

struct CLogRecord {
  int32_t type = kLogTypeApi;
  int64_t time = 0;  // seconds since 1970
  int32_t level = kLogInformation;
  int32_t code = 0;
  std::string text;  // category, ": ", message
};

// Called on the thread that reports; must be safe for calls from several
// threads. The library never deletes a sink.
class ICallbackEvent {
 public:
  virtual void OnDeviceConnected(IDevice* device) = 0;
  virtual void OnDeviceDisconnected(IDevice* device) = 0;
  virtual void OnLog(IDevice* sender, CLogRecord record) = 0;
  virtual void OnMessage(IDevice* sender, std::string text) = 0;

 protected:
  ~ICallbackEvent() = default;
};

}  // namespace tsx

#pragma once
// The stream channels of a simulated camera: one Streamer each, started and
// stopped as the bootstrap stream channel registers and the acquisition
// commands say, test packets fired on request, and PACKETRESEND routed to
// the channel it names. Runs on the camera's thread, under its lock.
#include <memory>
#include <vector>

#include "DeviceModel.h"
#include "gigecam/CameraConfig.h"
#include "gigecam/Streamer.h"

namespace gigecam {

class StreamerChannels {
 public:
  explicit StreamerChannels(const CameraConfig& config);

  Streamer& channel(uint32_t index);
  // After every command and housekeeping step.
  void sync(DeviceModel& model);
  void resend(const uint8_t* command, std::size_t size);
  void stopAll();

 private:
  StreamTarget targetOf(const DeviceModel& model, uint32_t channel) const;

  CameraConfig config_;
  std::vector<std::unique_ptr<Streamer>> streamers_;
};

}  // namespace gigecam

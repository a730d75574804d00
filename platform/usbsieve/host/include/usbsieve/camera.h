#pragma once
// A simulated USB3 Vision camera behind the driver: the simulated GigE
// Vision camera's registers, firmware and description (gigecam's register
// model) reached through memory transfers, a streaming interface that fills
// the driver's frame buffers at the camera's frame rate with the frames of
// gigecam::Streamer::FillImage, and its removal.
//
//   usbsieve::LocalHost host;              // usbsieve/host.h
//   usbsieve::Camera camera(config);
//   std::string path = camera.plug(host);  // listed by enumerate() from now on
//   ... open(path), control(...) ...
//   camera.unplug();                       // event waits report the removal
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gigecam/CameraConfig.h"

namespace usbsieve {

class Device;
class Host;
struct Registry;

struct CameraConfig {
  // Identity, description (xml, zipXml), faults of single registers and the
  // stream settings (frame rate, frame count); placement is not used.
  gigecam::CameraConfig camera;
  uint16_t interfaceNumber = 0;
  // Largest command and acknowledge on the wire: the 12-byte prefix and the
  // command data (8 bytes of address before written data).
  uint32_t maxCommandTransfer = 12 + 65535;
  uint32_t maxAckTransfer = 12 + 65535;
  uint32_t payloadTransferSize = 65536;
};

struct Counters {
  uint64_t frames = 0;     // frames completed into a buffer
  uint64_t lost = 0;       // frames with no free buffer
  uint64_t reads = 0;      // memory transfers carried out
  uint64_t writes = 0;
  uint64_t refused = 0;    // transfers refused (limits, registers)
  uint64_t eventWaits = 0; // event waits that reported an event
  uint64_t pendingWaits = 0;  // event waits under way now
  uint64_t buffers = 0;       // stream buffers the host holds now
};

class Camera {
 public:
  explicit Camera(CameraConfig config = {});
  ~Camera();  // unplugs
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Attaches the camera to the host: a new device file there; its path.
  // The camera stays on that host until it is unplugged.
  std::string plug(Host& host);
  // Detaches it: the file is no longer listed, every request on its handles
  // fails, and each handle's event wait reports the removal once.
  void unplug();
  std::string path() const;
  bool streaming() const;
  Counters counters() const;
  // Waits until the counters satisfy `done`.
  bool waitFor(const std::function<bool(const Counters&)>& done, std::chrono::milliseconds timeout) const;
  bool waitForFrames(uint64_t frames, std::chrono::milliseconds timeout) const {
    return waitFor([frames](const Counters& c) { return c.frames >= frames; }, timeout);
  }
  uint32_t readRegister(uint32_t address) const;

 private:
  std::shared_ptr<Device> device_;
  std::shared_ptr<Registry> registry_;  // of the host it is plugged into
  std::string path_;
};

}  // namespace usbsieve

/*
 * Ties one simulated device to a host's registry and forwards queries to it; the device exists
 * from construction, so its counters and registers can be read before plugging.
 */
#include "usbsieve/camera.h"

#include "device.h"
#include "usbsieve/host.h"

namespace usbsieve {

Camera::Camera(CameraConfig config) : device_(std::make_shared<Device>(config)) {}

Camera::~Camera() { unplug(); }

std::string Camera::plug(Host& host) {
  // A non-empty path_ means attached, so a second plug returns the existing path, even for another
  // host.
  if (!path_.empty()) return path_;
  registry_ = host.registry();
  path_ = registry_->attach(device_);
  return path_;
}

void Camera::unplug() {
  if (path_.empty()) return;
  registry_->detach(device_);
  registry_.reset();
  path_.clear();
}

std::string Camera::path() const { return path_; }
bool Camera::streaming() const { return device_->streaming(); }
Counters Camera::counters() const { return device_->counters(); }
bool Camera::waitFor(const std::function<bool(const Counters&)>& done, std::chrono::milliseconds timeout) const {
  return device_->waitFor(done, timeout);
}
uint32_t Camera::readRegister(uint32_t address) const { return device_->readRegister(address); }

}  // namespace usbsieve

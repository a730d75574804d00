/*
 * Ties a simulated device to the driver's host: plug() attaches it and keeps its path, unplug()
 * detaches it, and the other calls pass straight to the device.
 */
#include "usbsieve/camera.h"

#include "device.h"

namespace usbsieve {

Camera::Camera(CameraConfig config) : device_(std::make_shared<Device>(config)) {}

Camera::~Camera() { unplug(); }

std::string Camera::plug() {
  if (path_.empty()) path_ = Attach(device_);
  return path_;
}

void Camera::unplug() {
  // An empty path means unplugged, so repeated calls do nothing.
  if (path_.empty()) return;
  Detach(device_);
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

#pragma once
// The simulated camera's registers, device memory and firmware without its
// GVCP server, for a camera on another transport (the simulated USB3 Vision
// devices): the same bootstrap and feature registers, the same description
// in memory, and the acquisition commands that drive a stream. The transport
// keeps its own access control; the owner serialises all calls.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gigecam/CameraConfig.h"

namespace gigecam {

class DeviceModel;

class RegisterModel {
 public:
  explicit RegisterModel(const CameraConfig& config);
  ~RegisterModel();
  RegisterModel(const RegisterModel&) = delete;
  RegisterModel& operator=(const RegisterModel&) = delete;

  // Device memory from `address` (a 4-byte boundary), `count` bytes; the
  // GVCP status of the first word that cannot be read, nothing copied then.
  uint16_t read(uint32_t address, uint8_t* out, uint32_t count) const;
  // Whole words (`count` a multiple of 4), in order, up to the first that is
  // refused; its GVCP status.
  uint16_t write(uint32_t address, const uint8_t* data, uint32_t count);

  enum class Acquisition { None, Start, Stop };
  // The last acquisition command written since the previous call.
  Acquisition takeAcquisitionCommand();
  // `base` with the image geometry the registers give now.
  StreamSettings imageSettings(StreamSettings base) const;
  // A restart was asked for since the previous call; the registers are
  // then back at their defaults.
  bool takeRestart();

  // The identity as the registers hold it now.
  Identity identity() const;
  const std::vector<uint8_t>& descriptionFile() const;
  uint32_t descriptionAddress() const;
  bool descriptionZipped() const { return zipped_; }
  uint32_t readRegister(uint32_t address) const;

 private:
  std::unique_ptr<DeviceModel> model_;
  bool zipped_;
  bool restart_ = false;
};

}  // namespace gigecam

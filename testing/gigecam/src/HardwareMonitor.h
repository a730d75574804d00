#pragma once
// The device-memory side of the hardware-monitor registers: the two buffers
// as bytes, and the two command registers that run the firmware. Part of
// the device model; runs on the camera's thread under its lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "gigecam/HardwareMonitor.h"

namespace gigecam {

class HardwareMonitor {
 public:
  explicit HardwareMonitor(const HardwareMonitorConfig& config);

  // The word at `address` belongs to the hardware monitor.
  bool contains(uint32_t address) const;
  bool readable(uint32_t address) const;
  bool writable(uint32_t address) const;
  // Words as GVCP carries them: the first byte in memory is the most
  // significant byte.
  uint32_t load(uint32_t address) const;
  void store(uint32_t address, uint32_t value);

  std::shared_ptr<camfw::Firmware> firmware() const { return firmware_; }

 private:
  bool inTx(uint32_t address) const;
  bool inRx(uint32_t address) const;
  void send();
  void receive();

  HardwareMonitorConfig config_;
  std::shared_ptr<camfw::Firmware> firmware_;
  std::vector<uint8_t> tx_, rx_;
  std::vector<uint8_t> reply_;  // of the last command sent
  int txFaultsLeft_ = 0;
};

}  // namespace gigecam

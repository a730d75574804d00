#pragma once
// The hardware-monitor registers of a camera of the depth series: a transmit
// buffer that the host fills with a command packet and a command register
// that hands the packet to the camera's firmware, and a receive buffer that a
// second command register fills with the firmware's reply. The firmware is
// the model of platform/camfw, the same one that the simulated depth camera
// SDK answers with; a firmware can be shared by both transports.
#include <cstdint>
#include <memory>
#include <optional>

#include "camfw/firmware.h"

namespace gigecam {

struct HardwareMonitorConfig {
  bool enabled = true;
  // Where the buffers and the two command registers lie in device memory.
  // The built-in description names them with these addresses and lengths
  // (STR_HWmTxBuffer, STR_HWmTxBufferSend, STR_HWmRxBuffer,
  // STR_HWmRxBufferReceive); a camera given other lengths needs a
  // description that says so.
  uint32_t txBufferAddress = 0x00010000;
  uint32_t txBufferLength = 4120;  // a 24-byte command and 4096 bytes of data
  uint32_t rxBufferAddress = 0x00012000;
  uint32_t rxBufferLength = 1028;  // the reply head and a 1024-byte block
  uint32_t sendRegister = 0xA190;
  uint32_t receiveRegister = 0xA194;
  // The firmware: `shared` when set, else a new one made from `firmware`
  // (registered under its serial number, camfw::FindFirmware).
  camfw::FirmwareConfig firmware;
  std::shared_ptr<camfw::Firmware> shared;
  // Faulty memory: the word of the transmit buffer at this byte offset
  // stores the inverse of what is written, for the next `txFaultCount`
  // writes to it (negative: always).
  std::optional<uint32_t> txFaultOffset;
  int txFaultCount = -1;
};

}  // namespace gigecam

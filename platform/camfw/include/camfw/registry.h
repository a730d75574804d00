// The firmware of every simulated camera in the process, found by serial
// number. A firmware lives as long as its owner (the simulated device that
// answers with it); tests reach the same instance through FindFirmware.
#pragma once

#include <memory>
#include <string>

#include "camfw/firmware.h"

namespace camfw {

// A new firmware with factory flash, registered under `config.serial`.
std::shared_ptr<Firmware> MakeFirmware(const FirmwareConfig& config);

// The most recently made firmware of `serial` that is still alive, or null.
std::shared_ptr<Firmware> FindFirmware(const std::string& serial);

}  // namespace camfw

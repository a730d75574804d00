// calibrator: field calibration of one connected depth camera.
#include <iomanip>
#include <iostream>

#include "capture_manager.h"
#include "command_line.h"

void ListConnectedCameras() {
  Fieldtuner::CaptureManager manager(nullptr, 0, false, 0);
  const auto cameras = manager.QueryDevices();
  if (cameras.empty()) {
    std::cout << "No device detected. Is it plugged in?" << std::endl;
    return;
  }
  std::cout << std::left << std::setw(30) << "Device Name" << std::setw(20) << "Serial Number" << std::setw(20)
            << "Firmware Version" << std::endl;
  for (const auto& c : cameras)
    std::cout << std::left << std::setw(30) << c.name << std::setw(20) << c.serialNumber << std::setw(20)
              << c.firmwareVersion << std::endl;
}

int main(int argc, char** argv) {
  CalibratorSettings settings;
  std::string help;
  bool parsed = false;
  try {
    parsed = ParseCommandLine(settings, argc, argv, help);
  } catch (const CommandLineExit& e) {
    return e.status;
  }
  if (!parsed || settings.help) {
    std::cout << help << std::endl;
    return parsed ? 0 : 1;
  }
  if (settings.version) {
    std::cout << "2.11.0.0" << std::endl;
    return 0;
  }
  if (settings.list) {
    ListConnectedCameras();
    return 0;
  }
  const std::string refusal = CheckOptionCombination(settings);
  if (!refusal.empty()) {
    std::cout << refusal << std::endl;
    return 1;
  }
  std::cerr << "calibrator: the calibration front ends are not part of this build" << std::endl;
  return 1;
}

#include "calibrator_main.h"

#include <iomanip>
#include <iostream>
#include <memory>

#include <GL/freeglut.h>

#include "capture_manager.h"
#include "cli_view.h"
#include "gui_view.h"
#include "command_line.h"
#include "gimbal_controller.h"
#include "result_codes.h"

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

// Result codes that do not fit an exit status are printed; the run exits 1.
int ExitStatus(int code) {
  if (code >= 0 && code <= 255) return code;
  std::cout << "Result code: " << code << std::endl;
  return 1;
}

int RunCalibrator(int argc, char** argv) {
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
  // The camera SDK may refuse to start at all (no context): nothing can
  // be listed or calibrated, and the run ends with its reason.
  const auto sdkRefused = [](const std::exception& e) {
    std::cout << "Error: the camera SDK cannot start: " << e.what() << std::endl;
    return 1;
  };
  if (settings.list) {
    try {
      ListConnectedCameras();
    } catch (const std::exception& e) {
      return sdkRefused(e);
    }
    return 0;
  }
  const std::string refusal = CheckOptionCombination(settings);
  if (!refusal.empty()) {
    std::cout << refusal << std::endl;
    return 1;
  }
  if (!settings.cli && !Fieldtuner::MainView::DisplayAvailable()) {
    std::cout << "No display to open the calibrator's window on: the GUI needs one (or run with -cli)." << std::endl;
    return 1;
  }
  std::unique_ptr<Fieldtuner::MainView> view;
  if (settings.cli) view.reset(new Fieldtuner::CliView);
  else view.reset(new Fieldtuner::GuiView);
  view->mSettings = settings;
  view->ApplySettings();
  // Outlives the view: frames still in flight until the view stops the
  // camera may tell it the phase.
  std::unique_ptr<GIMBAL::GimbalController> gimbal;
  int status;
  int ran;
  try {
    ran = view->Run();
  } catch (const std::exception& e) {
    return sdkRefused(e);
  }
  if (ran != 0) {
    status = view->mResultCode;
  } else if (settings.gimbal && !settings.gimbalPort.empty()) {
    gimbal.reset(new GIMBAL::GimbalController(settings.gimbalPort));
    if (!gimbal->IsConnected()) {
      gimbal->Cleanup();
      gimbal.reset();
      view->OnError(3105);
      status = 9998;
    } else {
      std::cout << "gimbal connected to serial port " << settings.gimbalPort << std::endl;
      gimbal->SetTiltSteps(false);
      view->mGimbal = gimbal.get();
      gimbal->StartThread();
      view->MainLoop();
      status = view->mResultCode;
      gimbal->Cleanup();
    }
  } else {
    view->MainLoop();
    status = view->mResultCode;
  }
  // A run that failed before its first session leaves no result folder;
  // one whose session ran keeps the log that says what happened.
  view->FinishResultFolder(status);
  view.reset();
  gimbal.reset();
  return ExitStatus(status);
}

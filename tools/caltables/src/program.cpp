#include "program.h"

#include "calibration_tables.h"
#include "console_select/console_io.h"
#include "console_select/device_selection_handler.h"
#include "device_backend.h"
#include "tsx_interfaces.h"

namespace {

const char* const kTitle = "OLVARA Camera Calibration Tables Tool";
const char* const kVersion = "1.3.0.0";
constexpr double kHeartbeatSeconds = 3.0;
constexpr uint32_t kHeartbeatTimeoutRegister = 0x0938;

// Device events concern the tool in no way.
void IgnoreDeviceEvent(TSX_API_HANDLE, void*, uint32_t, const TSX_EVENT_RECORD*) {}

}  // namespace

int RunCalibrationTablesTool() {
  PrintToolTitle(kTitle, kVersion);
  tsx::ICameraAPIInterface api;
  tsx::IDeviceInterface device;
  CCalibrationTables tables;
  CDeviceSelectionHandler selection(&BindTessaronBackend, TablesToolTableTexts());

  tsx::InitCameraAPI();
  api.GetCameraAPI();
  api.SetHeartbeatTime(kHeartbeatSeconds);
  api.RegisterCallback(&IgnoreDeviceEvent);
  selection.Init(api.GetHandle());

  // The selection connects the camera and raises its heartbeat time-out
  // for the time the tool works; the value it found goes back before the
  // camera is let go.
  uint32_t previousHeartbeat = 0;
  device = tsx::IDeviceInterface(selection.SelectDevice(previousHeartbeat, true, false));
  if (!device.IsNull()) {
    if (tables.Init(device))
      tables.RunMenu();
    else
      PrintConsole("ERROR! CCalibrationTables init\r\n", false);
    if (previousHeartbeat != 0)
      device.SetRegister(kHeartbeatTimeoutRegister, previousHeartbeat, nullptr, 0.0, true);
    device.Disconnect();
  }

  api.UnregisterCallback(&IgnoreDeviceEvent);
  tsx::ExitCameraAPI();
  PrintConsole("\r\n", false);
  PrintConsole("Press enter to continue ...\r\n", false);
  ReadConsoleChar();
  return 0;
}

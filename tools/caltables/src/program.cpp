#include "program.h"

#include <exception>
#include <string>

#include "calibration_tables.h"
#include "console_select/console_io.h"
#include "console_select/device_selection_handler.h"
#include "device_backend.h"
#include "console_select/interrupt_release.h"
#include "tsx_interfaces.h"

namespace {

const char* const kTitle = "OLVARA Camera Calibration Tables Tool";
const char* const kVersion = "1.3.0.0";
constexpr double kHeartbeatSeconds = 3.0;
constexpr uint32_t kHeartbeatTimeoutRegister = 0x0938;

// Device events concern the tool in no way.
void IgnoreDeviceEvent(TSX_API_HANDLE, void*, uint32_t, const TSX_EVENT_RECORD*) {}

// The chosen camera for as long as the tool works on it: the heartbeat
// time-out the camera had before the connect is what it has when control is
// given up, on every way out, an interrupt at a prompt included. (The
// library's beats keep that value all along; a tool that is killed leaves
// it too, and the camera comes free within it.)
class ConnectedCamera {
 public:
  ConnectedCamera(tsx::IDeviceInterface device, uint32_t previousHeartbeat, InterruptRelease& interrupts)
      : m_device(device), m_previousHeartbeat(previousHeartbeat), m_interrupts(interrupts) {
    m_interrupts.Hold([this] { return GiveBack(); });
  }
  ConnectedCamera(const ConnectedCamera&) = delete;
  ConnectedCamera& operator=(const ConnectedCamera&) = delete;
  ~ConnectedCamera() {
    m_interrupts.Drop();
    GiveBack();
  }

 private:
  bool GiveBack() const {
    if (m_device.IsNull()) return false;
    uint32_t now = 0;
    if (m_previousHeartbeat != 0 &&
        !(m_device.GetRegister(kHeartbeatTimeoutRegister, now, nullptr, 0.0, true) && now == m_previousHeartbeat))
      m_device.SetRegister(kHeartbeatTimeoutRegister, m_previousHeartbeat, nullptr, 0.0, true);
    m_device.Disconnect();
    return true;
  }

  tsx::IDeviceInterface m_device;
  uint32_t m_previousHeartbeat;
  InterruptRelease& m_interrupts;
};

// Init and the one menu action; false when either failed.
bool WorkOn(CCalibrationTables& tables, tsx::IDeviceInterface device) {
  try {
    if (!tables.Init(device)) {
      PrintConsole("ERROR! CCalibrationTables init\n", false);
      return false;
    }
    return tables.RunMenu();
  } catch (const std::exception& e) {
    PrintConsole(std::string("\nERROR! ") + e.what() + "\n", false);
  } catch (...) {
    PrintConsole("\nERROR! The tool failed.\n", false);
  }
  return false;
}

}  // namespace

int RunCalibrationTablesTool() {
  InterruptRelease interrupts;  // before the library starts its threads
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

  // The selection reads the camera's heartbeat time-out and connects it;
  // the library's beats keep that time-out while the tool works.
  uint32_t previousHeartbeat = 0;
  device = tsx::IDeviceInterface(selection.SelectDevice(previousHeartbeat, true, false));
  bool succeeded = false;
  if (!device.IsNull()) {
    const ConnectedCamera camera(device, previousHeartbeat, interrupts);
    succeeded = WorkOn(tables, device);
  } else {
    PrintConsole("ERROR! No camera to work on. Tool will exit now.\n", false);
  }

  api.UnregisterCallback(&IgnoreDeviceEvent);
  tsx::ExitCameraAPI();
  PrintConsole("\n", false);
  PrintConsole("Press enter to continue ...\n", false);
  ReadConsoleChar();
  return succeeded ? 0 : 1;
}

#pragma once
// The device-selection component bound to the GigE Vision library: every
// per-camera operation takes the camera's position in the library's current
// device list, asked anew on each call.
#include <cstdint>

#include "console_select/device_selection_handler.h"

// The binder that CDeviceSelectionHandler runs once from Init; the
// handler's backend is the library's camera API handle.
void BindTessaronBackend(CDeviceSelectionHandler& handler);

// The library's heartbeat time (seconds) whose four beats make a camera
// heartbeat time-out of `timeoutMs`, or the nearest below it.
double HeartbeatTimeFor(uint32_t timeoutMs);

// Connect (binding 2, and the availability check of the table) reads the
// camera's own heartbeat time-out first, without control, and sets the
// library's beats from it; GetHeartbeatTimeout reads that value on a camera
// that is not connected as well.

// The texts in which the tables tool's device table and conflict message
// differ from the IP tool's.
DeviceTableTexts TablesToolTableTexts();

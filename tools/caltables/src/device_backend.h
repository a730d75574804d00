#pragma once
// The device-selection component bound to the GigE Vision library: every
// per-camera operation takes the camera's position in the library's current
// device list, asked anew on each call.
#include "console_select/device_selection_handler.h"

// The binder that CDeviceSelectionHandler runs once from Init; the
// handler's backend is the library's camera API handle.
void BindTessaronBackend(CDeviceSelectionHandler& handler);

// The texts in which the tables tool's device table and conflict message
// differ from the IP tool's.
DeviceTableTexts TablesToolTableTexts();

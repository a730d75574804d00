#pragma once
// Binds the console device selection to netassign's GVCP client: the
// handler's backend is a GvcpClient*, its device handles are GvcpDevice*.
#include "console_select/device_selection_handler.h"

namespace netassign {

void BindDeviceAdapterBackend(CDeviceSelectionHandler& handler);

}  // namespace netassign

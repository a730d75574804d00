#include "viewer/flows/device_flows.h"

#include "viewer/core/viewer_state.h"

namespace kv2 {

void install_device_flows(viewer_state& viewer) {
    device_flow_hooks& hooks = viewer.device_flows;
    hooks.added = check_updates_and_calibration;
    hooks.removed = forget_device_updates;
    hooks.menu_entries = add_update_entries;
    hooks.calibration_menu = draw_calibration_menu;
}

}  // namespace kv2

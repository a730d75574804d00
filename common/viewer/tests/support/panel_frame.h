// One window frame of a device panel drawn in a fixed window, as the
// program's panel column draws it, for tests that click its controls.
#pragma once

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/shell/ux_window.h"

#include <functional>
#include <string>

namespace kv2::test {

// Draws the panel of `model` (350 wide, 50-pixel header) in a 400-wide
// window "Panel" at the origin, then its deferred controls, then `after`
// (inside the window). Returns the number of deferred controls.
size_t draw_panel_frame(ux_window& window, device_model& model, viewer_model& viewer, std::string& error,
                        const std::function<void()>& after = nullptr);

}  // namespace kv2::test

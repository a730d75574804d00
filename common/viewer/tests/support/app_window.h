// The application window of the window tests, past its splash screen.
#pragma once

#include "viewer/shell/ux_window.h"

#include <kvwrap/kvwrap.h>

#include <memory>

namespace kv2::test {

// Opens the window (loading the GL driver first, in a window of its own)
// and runs its first step; null when that step already ended the window.
std::unique_ptr<ux_window> open_app_window(context& ctx);

}  // namespace kv2::test

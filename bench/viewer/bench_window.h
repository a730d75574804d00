// The application window of the viewer's benchmarks, past its splash.
#pragma once

#include "viewer/shell/ux_window.h"

#include <core/config_file.h>
#include <kvwrap/kvwrap.h>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

// Null, with the run skipped, when the window closed at once. Pacing is
// off: the window's step then only yields, so a frame's time is its own.
inline std::unique_ptr<kv2::ux_window> open_bench_window(kv2::context& ctx, benchmark::State& state) {
    kv2::config_file::instance().set("performance.vsync", false);
    auto window = std::make_unique<kv2::ux_window>("Flatscope", ctx.get().get());
    window->on_load = [] { return true; };
    if (*window) return window;
    state.SkipWithError("window closed");
    return nullptr;
}

// An X server resets when its last client leaves and refuses connections
// meanwhile; one connection held for the run keeps it up between windows.
inline Display* const held_display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;

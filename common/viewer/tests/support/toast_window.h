// The application window with the notification list drawn into a
// full-window ImGui window, one frame per call, for the toast tests.
#pragma once

#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kv2::test {

class toast_window : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // One window frame; false once the window closed. The last error text
    // the toasts handed out stays in `error_text`.
    bool frame();
    // Opens the window again with the regular font at `size` (the setting
    // goes at TearDown).
    void use_font_size(int size);
    // Near-white pixels of a rectangle, in window units.
    long lit_pixels(float x, float y, float width, float height);

    // Drawn after the toasts in each frame, when set.
    std::function<void()> over_toasts;

    kv2_context* ctx = nullptr;
    std::unique_ptr<ux_window> window;
    notifications_model list;
    std::string error_text;
};

}  // namespace kv2::test

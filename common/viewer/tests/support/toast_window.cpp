/*
 * Runs the real application window for toast tests, each call of frame() drawing the list into one
 * ImGui window that covers it. Errors from the toasts are kept across frames, and brightness is
 * measured on the pixels shown on screen.
 */
#include "toast_window.h"

#include "gl_context.h"
#include "screen_probe.h"

#include <core/config_file.h>

#include <algorithm>

namespace kv2::test {

void toast_window::SetUp() {
    { gl_window warm_up; }
    kv2_error* e = nullptr;
    ctx = kv2_create_context_ex(KV2_API_VERSION, nullptr, &e);
    ASSERT_EQ(e, nullptr);
    window = std::make_unique<ux_window>("Flatscope", ctx);
    window->on_load = [] { return true; };
}

void toast_window::TearDown() {
    config_file::instance().remove("window.font_size");
    // The window was built on ctx, so it goes first.
    window.reset();
    kv2_delete_context(ctx);
}

bool toast_window::frame() {
    if (!*window) return false;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(window->width()), static_cast<float>(window->height())));
    ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
    std::string error;
    list.draw_all(*window, window->width(), window->height(), error);
    // Only a non-empty text is stored, so a later frame without an error doesn't wipe it.
    if (!error.empty()) error_text = error;
    if (over_toasts) over_toasts();
    ImGui::End();
    return true;
}

void toast_window::use_font_size(int size) {
    config_file::instance().set_int("window.font_size", size);
    window->request_reload();
    // The reload is only requested above; the frames drawn here let it take effect before the font
    // is checked.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    ASSERT_EQ(window->get_font()->FontSize, static_cast<float>(size));
}

long toast_window::lit_pixels(float x, float y, float width, float height) {
    // Screen pixels may be finer than window units: a framebuffer 1600 wide for a window of 800
    // gives 2, so x = 10 reads from pixel 20.
    const float scale = static_cast<float>(window->framebuf_width()) / static_cast<float>(window->width());
    const auto band = screen_pixels(window->get_window(), static_cast<int>(x * scale), static_cast<int>(y * scale),
                                    static_cast<int>(width * scale), static_cast<int>(height * scale));
    return std::count_if(band.begin(), band.end(),
                         [](const std::array<int, 3>& p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; });
}

}  // namespace kv2::test

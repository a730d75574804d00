#include "toast_window.h"

#include "gl_context.h"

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
    if (!error.empty()) error_text = error;
    ImGui::End();
    return true;
}

}  // namespace kv2::test

#include "app_window.h"

#include "gl_context.h"

namespace kv2::test {

std::unique_ptr<ux_window> open_app_window(context& ctx) {
    { gl_window warm_up; }
    auto window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
    window->on_load = [] { return true; };
    if (!*window) return nullptr;  // the step past the splash
    return window;
}

}  // namespace kv2::test

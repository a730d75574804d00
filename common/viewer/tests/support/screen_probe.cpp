#include "screen_probe.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace kv2::test {

std::array<int, 3> screen_pixel(GLFWwindow* window, int x, int y) {
    Display* display = glfwGetX11Display();
    const Window native = glfwGetX11Window(window);
    if (!display || !native) throw std::runtime_error("screen_pixel: not an X11 window");
    XSync(display, False);
    XImage* image = XGetImage(display, native, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("screen_pixel: XGetImage failed");
    const unsigned long p = XGetPixel(image, 0, 0);
    const auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<int>(((p >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    const std::array<int, 3> rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
}

}  // namespace kv2::test

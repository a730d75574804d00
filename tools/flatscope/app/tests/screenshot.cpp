#include "screenshot.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <link.h>

// The GL driver and the X libraries keep allocations for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libX11.so\n"
           "leak:libglfw.so\nleak:libdbus-1.so\n";
}

// The software GL driver synchronises its own threads in code that the
// thread checker does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\ncalled_from_lib:libgallium\nrace:swrast_dri.so\nrace:libgallium\n"
           "race:libLLVM\ndeadlock:libLLVM\ndeadlock:swrast_dri.so\n";
}

namespace kv2::flatscope {

void pin_loaded_modules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

std::vector<unsigned char> screenshot(GLFWwindow* window, int w, int h) {
    Display* display = glfwGetX11Display();
    XSync(display, False);
    XImage* image = XGetImage(display, glfwGetX11Window(window), 0, 0, w, h, AllPlanes, ZPixmap);
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    if (!image) return rgb;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            unsigned char* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return rgb;
}

namespace {

void send_key(GLFWwindow* window, KeySym symbol, int type) {
    Display* display = glfwGetX11Display();
    const Window native = glfwGetX11Window(window);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    // Printable ASCII keysyms are their characters; Shift where the key's
    // first level is another symbol ('A' on the 'a' key).
    const unsigned state = XkbKeycodeToKeysym(display, code, 0, 0) == symbol ? 0 : ShiftMask;
    XKeyEvent e{};
    e.type = type;
    e.display = display;
    e.window = native;
    e.root = DefaultRootWindow(display);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = code;
    e.state = state;
    XSendEvent(display, native, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(display);
}

}  // namespace

void type_on_keyboard(GLFWwindow* window, const std::string& text) {
    for (const char c : text)
        for (const int type : {KeyPress, KeyRelease})
            send_key(window, static_cast<KeySym>(static_cast<unsigned char>(c)), type);
}

void press_key(GLFWwindow* window, unsigned long keysym) { send_key(window, static_cast<KeySym>(keysym), KeyPress); }

void release_key(GLFWwindow* window, unsigned long keysym) {
    send_key(window, static_cast<KeySym>(keysym), KeyRelease);
}

}  // namespace kv2::flatscope

/*
 * Reads a window's pixels and sends it synthetic key events, both over the X11 connection GLFW
 * itself holds, so GLFW must be running on X11.
 */
#include "screenshot.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "screen_probe_x11.h"

namespace kv2::flatscope {

std::vector<unsigned char> screenshot(GLFWwindow* window, int w, int h) {
    std::vector<unsigned char> rgb;
    // Three bytes per pixel; widening w first keeps the product out of int arithmetic.
    rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (const auto& p : test::screen_pixels(glfwGetX11Display(), glfwGetX11Window(window), 0, 0, w, h))
        for (int c : p) rgb.push_back(static_cast<unsigned char>(c));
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
    // Zeroed so that the fields not set below, such as the pointer coordinates, hold no stray
    // values.
    XKeyEvent e{};
    e.type = type;
    e.display = display;
    e.window = native;
    e.root = DefaultRootWindow(display);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = code;
    // Shift travels only as this modifier bit; no press of the Shift key itself is sent.
    e.state = state;
    XSendEvent(display, native, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    // XSendEvent only buffers the request; flushing passes it to the server without waiting for
    // delivery.
    XFlush(display);
}

}  // namespace

void type_on_keyboard(GLFWwindow* window, const std::string& text) {
    // Each character is released before the next is pressed, so "ll" gives four events and two
    // separate strokes.
    for (const char c : text)
        for (const int type : {KeyPress, KeyRelease})
            send_key(window, static_cast<KeySym>(static_cast<unsigned char>(c)), type);
}

// The key counts as held until release_key is called with the same keysym.
void press_key(GLFWwindow* window, unsigned long keysym) { send_key(window, static_cast<KeySym>(keysym), KeyPress); }

void release_key(GLFWwindow* window, unsigned long keysym) {
    send_key(window, static_cast<KeySym>(keysym), KeyRelease);
}

}  // namespace kv2::flatscope

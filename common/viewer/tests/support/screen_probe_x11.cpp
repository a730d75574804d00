#include "screen_probe_x11.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>
#include <stdexcept>

namespace kv2::test {

namespace {

// Other programs' windows on the same display may be mapped over ours at any
// time; the pixels under them would then read back as whatever covers them.
// Redirecting every top-level window into a pixmap of its own keeps each
// window's whole contents, covered or not.  The redirection lasts as long as
// the connection that asked for it, so that connection stays open until exit.
struct whole_window_contents {
    whole_window_contents() {
        if (!std::getenv("DISPLAY")) return;
        // The first Xlib call of a test program, before the windowing
        // library's: Xlib is readied for threads (the test's and the
        // program's) that share a display.
        XInitThreads();
        display = XOpenDisplay(nullptr);
        if (!display) return;
        int event = 0, error = 0;
        if (!XCompositeQueryExtension(display, &event, &error)) return;
        for (int s = 0; s < ScreenCount(display); ++s)
            XCompositeRedirectSubwindows(display, RootWindow(display, s), CompositeRedirectAutomatic);
        XSync(display, False);
    }
    ~whole_window_contents() {
        if (display) XCloseDisplay(display);
    }
    Display* display = nullptr;
};

const whole_window_contents keep_contents;

Window search(Display* display, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = search(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

Window find_window(Display* display, const std::string& title) {
    if (!display) return 0;
    const Window w = search(display, DefaultRootWindow(display), title);
    XWindowAttributes a{};
    return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable ? w : 0;
}

std::vector<std::array<int, 3>> screen_pixels(Display* display, Window native, int x, int y, int width, int height) {
    if (!display || !native) throw std::runtime_error("screen_pixels: not an X11 window");
    XSync(display, False);
    XImage* image = XGetImage(display, native, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("screen_pixels: XGetImage failed");
    const auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<int>(((p >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    std::vector<std::array<int, 3>> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
        }
    XDestroyImage(image);
    return pixels;
}

}  // namespace kv2::test

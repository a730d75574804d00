// Another program's window on the display: found by title, read back and
// asked to close, as a user or a window manager would.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace examples::test {

// Another program's top-level window on the display, found by its title.
class foreign_window {
public:
    // An X error (a read of a window being mapped or resized) fails that
    // read only; Xlib's default handler would end the test program.
    foreign_window() : display_(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~foreign_window() {
        if (display_) XCloseDisplay(display_);
    }

    bool find(const std::string& title, std::chrono::seconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (display_ && std::chrono::steady_clock::now() < end) {
            window_ = search(DefaultRootWindow(display_), title);
            XWindowAttributes a{};
            if (window_ && XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::array<int, 3> pixel(int x, int y) {
        XSync(display_, False);
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        std::array<int, 3> rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                               static_cast<int>(p & 0xff)};
        XDestroyImage(image);
        return rgb;
    }

    // Asks the window to close, as a window manager's close button does.
    void close() {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window_;
        ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &ev);
        XFlush(display_);
    }

private:
    Window search(Window w, const std::string& title) {
        char* name = nullptr;
        if (XFetchName(display_, w, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i) found = search(children[i], title);
        if (children) XFree(children);
        return found;
    }

    Display* display_;
    Window window_ = 0;
};

}  // namespace examples::test

// Another program's window on the display: found by title, read back and
// asked to close, as a user or a window manager would.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <string>
#include <stdexcept>
#include <thread>

#include "screen_probe_x11.h"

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
            window_ = kv2::test::find_window(display_, title);
            if (window_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // {-1, -1, -1} when the window cannot be read.
    std::array<int, 3> pixel(int x, int y) {
        try {
            return kv2::test::screen_pixels(display_, window_, x, y, 1, 1).front();
        } catch (const std::exception&) {
            return {-1, -1, -1};
        }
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
    Display* display_;
    Window window_ = 0;
};

}  // namespace examples::test

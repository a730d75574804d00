// Another program's window on the display: found by title, read back,
// clicked and asked to close, as a user or a window manager would.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "screen_probe_x11.h"

namespace kv2::test {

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
    foreign_window(const foreign_window&) = delete;
    foreign_window& operator=(const foreign_window&) = delete;

    bool open() const { return display_ != nullptr; }

    bool find(const std::string& title, std::chrono::seconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (display_ && std::chrono::steady_clock::now() < end) {
            window_ = find_window(display_, title);
            if (window_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Width and height of the window; {0, 0} when it cannot be read.
    std::array<int, 2> size() {
        XWindowAttributes a{};
        if (!display_ || !window_ || !XGetWindowAttributes(display_, window_, &a)) return {0, 0};
        return {a.width, a.height};
    }

    // {-1, -1, -1} when the window cannot be read.
    std::array<int, 3> pixel(int x, int y) {
        const auto p = pixels(x, y, 1, 1);
        return p.empty() ? std::array<int, 3>{-1, -1, -1} : p.front();
    }

    // A rectangle of the window row by row; empty when it cannot be read.
    std::vector<std::array<int, 3>> pixels(int x, int y, int width, int height) {
        try {
            return screen_pixels(display_, window_, x, y, width, height);
        } catch (const std::exception&) {
            return {};
        }
    }

    // The mouse moved to (x, y) in the window, pressed and released there,
    // as the X server reports a user's click to the program.
    void click(int x, int y) {
        XEvent ev{};
        ev.xmotion.type = MotionNotify;
        ev.xmotion.display = display_;
        ev.xmotion.window = window_;
        ev.xmotion.x = x;
        ev.xmotion.y = y;
        XSendEvent(display_, window_, False, PointerMotionMask, &ev);
        XFlush(display_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int type : {ButtonPress, ButtonRelease}) {
            ev = XEvent{};
            ev.xbutton.type = type;
            ev.xbutton.display = display_;
            ev.xbutton.window = window_;
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            ev.xbutton.button = Button1;
            ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent(display_, window_, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
            XFlush(display_);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

}  // namespace kv2::test

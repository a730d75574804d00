#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "program_runner.h"
#include "sim_cameras.h"

namespace examples::test {
namespace {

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

bool is_black(const std::array<int, 3>& p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }
bool is_grey(const std::array<int, 3>& p) { return std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8; }

TEST(ImagerDemo, ShowsDepthColourAndTheRgbLeftImagerInAGrid) {
    program_runner p(IMAGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", "111122223333") + "," +
                                                            ethernet_camera("OLVARA Ulvor-F5", "444455556666"))));
    foreign_window w;
    ASSERT_TRUE(w.find("CPP Color-Left-Imager Example", std::chrono::seconds(60))) << p.output() << p.errors();
    // The F5 camera is the one streaming.
    ASSERT_NE(p.wait_for_error("pipeline started"), std::string::npos) << p.errors();
    // 2 x 2 cells of 640 x 480 ordered by stream: depth, colour, infrared.
    std::array<int, 3> depth{}, colour{}, infrared{}, empty{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {  // until the first frameset is on the screen
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        depth = w.pixel(320, 240), colour = w.pixel(960, 240), infrared = w.pixel(320, 720), empty = w.pixel(960, 720);
    } while (is_black(infrared) && std::chrono::steady_clock::now() < end);
    EXPECT_FALSE(is_black(depth));
    EXPECT_FALSE(is_grey(depth));  // colourised
    EXPECT_FALSE(is_black(colour));
    EXPECT_FALSE(is_black(infrared));
    EXPECT_TRUE(is_black(empty));
    // The frames keep their 4:3 shape inside the cell margins.
    EXPECT_TRUE(is_black(w.pixel(320, 5)));
    EXPECT_FALSE(is_black(w.pixel(320, 20)));
    w.close();
    EXPECT_EQ(p.wait_exit(), 0) << p.errors();
    EXPECT_NE(p.errors().find("pipeline stopped"), std::string::npos);
}

TEST(ImagerDemo, OtherModelsGetTheHintAndNoWindow) {
    program_runner p(IMAGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", "111122223333"))));
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(p.output(), "Please connect Ulvor-B5 or Ulvor-F5 camera!\r\n");
}

}  // namespace
}  // namespace examples::test

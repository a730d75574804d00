// The examples' OpenGL window: input handlers, the per-frame step and the
// drawing of frames, framesets and frame maps in grids.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <kvwrap/kvwrap.h>

namespace examples {

// A rectangle in window pixels; y grows downward from the top-left corner.
struct view_rect {
    float x, y, w, h;
};

struct stream_texture {
    unsigned int gl_handle = 0;
    int stream_type = 0;
    int stream_index = 0;

    // Uploads a video frame and draws it fitted into `r`; motion and pose
    // frames go to their renderers.
    void upload_and_draw(const kv2::frame& frame, const view_rect& r, float alpha);
};

// One rectangle per frame, in frame order.
std::vector<view_rect> layout_frame_grid(const view_rect& r, const std::vector<kv2::frame>& frames);
bool stream_order_less(const kv2::frame& a, const kv2::frame& b);
// The GL viewport of a rectangle given from the window's top-left corner.
void set_viewport(float x, float y, float w, float h);
// Viewport and a pixel projection (origin top-left) for `r`.
void set_viewport_ortho(const view_rect& r);
// Text in the current colour; (x, y) is the text's baseline start.
void print_text(int x, int y, const std::string& text);
// `r` shrunk to the aspect of the motion and pose renderings, centred.
view_rect fit_to_renderer_aspect(const view_rect& r);

class example_window {
public:
    std::function<void(bool)> left_button_handler = [](bool) {};
    std::function<void(double, double)> scroll_handler = [](double, double) {};
    std::function<void(double, double)> cursor_move_handler = [](double, double) {};
    std::function<void(int)> key_release_handler = [](int) {};

    example_window(int width, int height, const std::string& title);
    ~example_window();
    example_window(const example_window&) = delete;
    example_window& operator=(const example_window&) = delete;

    // The per-frame step; false once the window is to close.
    explicit operator bool();

    void display_frame_map(const std::map<int, kv2::frame>& frames);
    void display_frame(const kv2::frame& frame, const view_rect& r);
    void display_frameset(const kv2::frameset& frames, const view_rect& r);

    int width() const { return width_; }
    int height() const { return height_; }
    GLFWwindow* handle() const { return window_; }

private:
    void render_video_frame(const kv2::frame& frame, const view_rect& r);

    GLFWwindow* window_ = nullptr;
    std::map<int, stream_texture> textures_;
    int width_, height_;
    kv2::colorizer colorizer_;
};

}  // namespace examples

#include "example_window.h"

#include <epoxy/gl.h>

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "renderers.h"

namespace examples {

namespace {

example_window& owner(GLFWwindow* w) { return *static_cast<example_window*>(glfwGetWindowUserPointer(w)); }

// Extension numbers of the SDK's frame kinds.
bool is_video(const kv2::frame& f) { return f.is<kv2::video_frame>(); }
bool is_motion(const kv2::frame& f) { return f.is<kv2::motion_frame>(); }
bool is_pose(const kv2::frame& f) { return f.is<kv2::pose_frame>(); }

}  // namespace

void set_viewport(float x, float y, float w, float h) {
    // GL counts viewport rows from the bottom; rectangles count from the top.
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &fb_w, &fb_h);
    glViewport(static_cast<int>(x), fb_h - static_cast<int>(y) - static_cast<int>(h), static_cast<int>(w),
               static_cast<int>(h));
}

view_rect fit_to_renderer_aspect(const view_rect& r) {
    float w = r.h * 1280 / 720;
    float h = r.h;
    if (r.w < w) {
        const float scale = r.w / w;
        w *= scale;
        h *= scale;
    }
    return {r.x + (r.w - w) * 0.5f, r.y + (r.h - h) * 0.5f, w, h};
}

void set_viewport_ortho(const view_rect& r) {
    set_viewport(r.x, r.y, r.w, r.h);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, r.w, r.h, 0, -1, +1);
}

void print_text(int x, int y, const std::string& text) {
    static char buffer[60000];
    // The font has glyphs for printable ASCII only: tabs advance to the next
    // stop of four columns, other characters are dropped.
    std::string shown;
    for (char c : text) {
        if (c == '\t') shown.append(4 - shown.size() % 4, ' ');
        else if (c >= 32 && c < 127) shown += c;
    }
    char* t = shown.data();
    const int quads = stb_easy_font_print(static_cast<float>(x), static_cast<float>(y - 7), t, nullptr, buffer,
                                          sizeof buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 16, buffer);
    glDrawArrays(GL_QUADS, 0, 4 * quads);
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

// A label over a picture: white on a dark backing, so that it reads on
// light pictures as well as dark ones.
void print_label(int x, int y, const std::string& text) {
    std::string shown = text;
    const int width = stb_easy_font_width(shown.data());
    glColor4f(0.1f, 0.1f, 0.1f, 1.0f);
    glBegin(GL_QUADS);
    glVertex2i(x - 4, y - 11);
    glVertex2i(x + width + 3, y - 11);
    glVertex2i(x + width + 3, y + 4);
    glVertex2i(x - 4, y + 4);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    print_text(x, y, text);
}

}  // namespace

bool stream_order_less(const kv2::frame& a, const kv2::frame& b) {
    return a.get_profile().stream_type() < b.get_profile().stream_type();
}

std::vector<view_rect> layout_frame_grid(const view_rect& r, const std::vector<kv2::frame>& frames) {
    const char* invalid = "invalid window configuration request, failed to calculate window grid";
    const float n = static_cast<float>(frames.size());
    if (r.w <= 0 || r.h <= 0 || frames.empty()) throw std::runtime_error(invalid);
    const float c = std::sqrt(n * r.w / r.h);
    float columns = std::roundf(c);
    float rows = std::roundf(n / c);
    if (columns == 0 || rows == 0) throw std::runtime_error(invalid);
    while (columns * rows > n) {
        if (rows > columns) rows -= 1;
        else columns -= 1;
    }
    while (columns * rows < n) {
        if (rows > columns) columns += 1;
        else rows += 1;
    }
    const float cw = std::roundf(r.w / columns);
    const float ch = std::roundf(r.h / rows);
    const float mx = cw * 0.02f;
    const float my = ch * 0.02f;
    const float uw = cw - 2 * mx;
    std::vector<view_rect> out;
    int row = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int column = static_cast<int>(i % static_cast<size_t>(columns));
        if (column == 0) ++row;
        float fw_px = 1280, fh_px = 720;
        if (is_video(frames[i])) {
            kv2::video_frame v(frames[i]);
            fw_px = static_cast<float>(v.get_width());
            fh_px = static_cast<float>(v.get_height());
        }
        float fw = ch * fw_px / fh_px;
        float fh = ch;
        if (uw < fw) {
            const float scale = uw / fw;
            fw *= scale;
            fh *= scale;
        }
        out.push_back({(uw - fw) * 0.5f + column * cw + mx, (ch - fh) * 0.5f + row * ch + my, fw, fh});
    }
    return out;
}

void stream_texture::upload_and_draw(const kv2::frame& frame, const view_rect& r, float alpha) {
    if (!is_video(frame)) {
        if (is_motion(frame)) return render_motion_frame(frame, fit_to_renderer_aspect(r));
        if (is_pose(frame)) return render_pose_frame(frame, fit_to_renderer_aspect(r));
        throw std::runtime_error("Rendering is currently supported for video, motion and pose frames only");
    }
    kv2::video_frame v(frame);
    if (!gl_handle) glGenTextures(1, &gl_handle);
    glGetError();
    const int width = v.get_width();
    const int height = v.get_height();
    const auto profile = frame.get_profile();
    const int format = profile.format();
    stream_type = profile.stream_type();
    stream_index = profile.stream_index();

    GLint internal = 0;
    GLenum pixels = 0, type = 0;
    switch (format) {
    case KV2_FORMAT_RGB8: internal = GL_RGB, pixels = GL_RGB, type = GL_UNSIGNED_BYTE; break;
    case KV2_FORMAT_RGBA8: internal = GL_RGBA, pixels = GL_RGBA, type = GL_UNSIGNED_BYTE; break;
    case KV2_FORMAT_Y8: internal = GL_RGB, pixels = GL_LUMINANCE, type = GL_UNSIGNED_BYTE; break;
    case KV2_FORMAT_Y16: internal = GL_RGB, pixels = GL_LUMINANCE, type = GL_UNSIGNED_SHORT; break;
    case KV2_FORMAT_Y10BPACK: internal = GL_LUMINANCE, pixels = GL_LUMINANCE, type = GL_UNSIGNED_SHORT; break;
    default: throw std::runtime_error("The requested format is not supported by this demo!");
    }
    glBindTexture(GL_TEXTURE_2D, gl_handle);
    // Rows of the simulated frames are tightly packed; one-byte alignment
    // keeps odd widths of 8-bit and RGB rows right.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, pixels, type, frame.get_data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    float w = static_cast<float>(width) * r.h / static_cast<float>(height);
    float h = r.h;
    if (w > r.w) {
        const float scale = r.w / w;
        w *= scale;
        h *= scale;
    }
    const float x = (r.w - w) * 0.5f + r.x;
    const float y = (r.h - h) * 0.5f + r.y;
    if (!gl_handle) return;
    set_viewport(x, y, w, h);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, w, h, 0, -1, 1);
    glBindTexture(GL_TEXTURE_2D, gl_handle);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(0, 0);
    glTexCoord2f(0, 1); glVertex2f(0, h);
    glTexCoord2f(1, 1); glVertex2f(w, h);
    glTexCoord2f(1, 0); glVertex2f(w, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    print_label(static_cast<int>(w * 0.05f), static_cast<int>(h * 0.05f),
                kv2_stream_to_string(static_cast<kv2_stream>(stream_type)));
}

example_window::example_window(int width, int height, const std::string& title)
    : width_(width), height_(height), colorizer_() {
    glfwInit();
    window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!window_)
        throw std::runtime_error(
            "Could not open OpenGL window, please check your graphic drivers or use the textual SDK tools");
    glfwMakeContextCurrent(window_);
    glfwSetWindowUserPointer(window_, this);
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int mods) {
        if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
        if (button == 0) owner(w).left_button_handler(action == GLFW_PRESS);
    });
    glfwSetScrollCallback(window_, [](GLFWwindow* w, double dx, double dy) {
        if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
        owner(w).scroll_handler(dx, dy);
    });
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
        // This ImGui backend has no cursor callback: it reads the cursor itself.
        owner(w).cursor_move_handler(x, y);
    });
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
        if (action == GLFW_RELEASE) owner(w).key_release_handler(key);
    });
}

example_window::~example_window() {
    for (auto& [id, t] : textures_)
        if (t.gl_handle) glDeleteTextures(1, &t.gl_handle);
    glfwDestroyWindow(window_);
    glfwTerminate();
}

example_window::operator bool() {
    glPopMatrix();
    glfwSwapBuffers(window_);
    const bool close = glfwWindowShouldClose(window_);
    glfwPollEvents();
    glfwGetFramebufferSize(window_, &width_, &height_);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, width_, height_);
    glPushMatrix();
    glfwGetFramebufferSize(window_, &width_, &height_);
    glOrtho(0, width_, height_, 0, -1, +1);
    return !close;
}

void example_window::display_frame_map(const std::map<int, kv2::frame>& frames) {
    if (frames.empty()) {
        glViewport(0, 0, width_, height_);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, width_, height_, 0, -1, +1);
        print_text(static_cast<int>(width_ * 0.4), static_cast<int>(height_ * 0.5),
                   "Connect one or more Korvane devices and rerun the example");
        return;
    }
    const int n = static_cast<int>(frames.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(n)));
    const int rows = static_cast<int>(std::ceil(static_cast<float>(n) / columns));
    const int cw = width_ / columns;
    const int ch = height_ / rows;
    int k = 0;
    for (const auto& [id, f] : frames) {
        display_frame(f, {static_cast<float>((k % columns) * cw), static_cast<float>((k / columns) * ch),
                          static_cast<float>(cw), static_cast<float>(ch)});
        ++k;
    }
}

void example_window::display_frame(const kv2::frame& frame, const view_rect& r) {
    if (frame.is<kv2::frameset>()) return display_frameset(kv2::frameset(frame), r);
    if (is_video(frame) && frame.is<kv2::depth_frame>()) return render_video_frame(colorizer_.colorize(frame), r);
    if (is_video(frame)) return render_video_frame(frame, r);
    if (is_motion(frame)) return render_motion_frame(frame, fit_to_renderer_aspect(r));
    if (is_pose(frame)) return render_pose_frame(frame, fit_to_renderer_aspect(r));
}

void example_window::display_frameset(const kv2::frameset& frames, const view_rect& r) {
    std::vector<kv2::frame> shown;
    for (size_t i = 0; i < frames.size(); ++i) {
        kv2::frame f = frames[i];
        const int format = f.get_profile().format();
        if (format == KV2_FORMAT_RGB8 || format == KV2_FORMAT_RGBA8 || format == KV2_FORMAT_Y8 ||
            format == KV2_FORMAT_MOTION_XYZ32F || format == KV2_FORMAT_Y10BPACK)
            shown.push_back(f);
    }
    if (shown.empty()) return;
    std::stable_sort(shown.begin(), shown.end(), stream_order_less);
    // Only the rectangle's size is used: the grid starts at the origin.
    const auto cells = layout_frame_grid({0, 0, r.w, r.h}, shown);
    for (size_t j = 0; j < shown.size(); ++j) display_frame(shown[j], cells[j]);
}

void example_window::render_video_frame(const kv2::frame& frame, const view_rect& r) {
    textures_[frame.get_profile().unique_id()].upload_and_draw(frame, r, 1.0f);
}

}  // namespace examples

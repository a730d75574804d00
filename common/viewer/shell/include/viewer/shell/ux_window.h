// The application window: one GLFW window with its GL context and the ImGui
// frame, fonts and cursors, a splash screen shown while a loader thread runs
// the program's start-up work, frame pacing and a frame-rate title.
//
//     kv2::ux_window window("Flatscope", context);
//     window.on_load = [&] { return start_camera(); };
//     while (window) draw_everything(window);
//
// Each bool conversion presents the previous frame, paces, shows the splash
// until loading succeeded (and at least 2000 ms), and opens the next ImGui
// frame for the caller. UI thread only, except add_on_load_message and reset.
#pragma once

#include "viewer/shell/opengl3.h"

#include <korvane2/kv2.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv2 {

struct mouse_info {
    // Where the cursor stands while the pointer is outside the window: far
    // off every view, yet a position whose arithmetic stays finite.
    static constexpr float away = -100000.f;
    float2 cursor;       // logical units; {away, away} while the pointer is outside
    float2 prev_cursor;  // kept by the 3D camera
    bool mouse_down[2] = {false, false};  // left, right
    int ui_wheel = 0;       // last scroll event, truncated; zeroed after each presented frame
    float wheel_accum = 0;  // sum of truncated offsets since the last frame began
};

// One monitor as the scale rule sees it.
struct monitor_info {
    int x = 0, y = 0;              // position
    int width = 0, height = 0;     // video mode, pixels
    int width_mm = 0, height_mm = 0;
};

// The display scale for a window rectangle: from the monitor it overlaps
// most (ties go to the later one), floor(pixels per mm / 5), at least 1.
float choose_scale_factor(int x, int y, int width, int height, const std::vector<monitor_info>& monitors);

// "2.58.10" for 25810; versions below 10000 as the plain number.
std::string api_version_text(int version);

class ux_window {
public:
    ux_window(const std::string& title, const kv2_context* ctx);
    ~ux_window();
    ux_window(const ux_window&) = delete;
    ux_window& operator=(const ux_window&) = delete;

    // The per-frame step; true while the window should stay open.
    operator bool();

    void add_on_load_message(const std::string& text);
    std::vector<std::string> on_load_messages() const;
    // Back to the splash: the next step starts a new loader thread.
    void reset();

    void request_hand_cursor() { hand_requested_ = true; }
    void request_cross_cursor() { cross_requested_ = true; }
    // Re-creates the window at the next frame with the current settings.
    void request_reload() { reload_requested_ = true; }
    // Toggles full screen, stores it and re-creates the window (what F8 does).
    void toggle_fullscreen();
    void reload_gl_settings();
    // Ends the frame loop: the next step returns false and the program
    // unwinds through its caller.
    void request_close();
    void begin_viewport();

    std::function<void(const std::string&)> on_file_drop = [](const std::string&) {};
    std::function<bool()> on_load = [] { return false; };
    std::function<void()> on_reload = [] {};

    GLFWwindow* get_window() const { return win_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int framebuf_width() const { return fb_width_; }
    int framebuf_height() const { return fb_height_; }
    float get_scale_factor() const { return scale_factor_; }
    ImFont* get_font() const { return font_regular_; }
    ImFont* get_large_font() const { return font_large_; }
    ImFont* get_monofont() const { return font_third_; }
    int get_font_size() const { return font_size_; }
    const mouse_info& get_mouse() const { return mouse_; }
    mouse_info& get_mouse() { return mouse_; }
    bool is_fullscreen() const { return fullscreen_; }
    bool get_popup_hovered() const { return popup_hovered_; }
    void set_popup_hovered(bool hovered) { popup_hovered_ = hovered; }
    bool is_gui_aligned() const { return is_gui_aligned_; }
    const std::string& get_title_with_version() const { return title_with_version_; }
    bool is_app_ready() const { return app_ready_; }
    bool glsl_rendering() const { return glsl_rendering_; }
    bool glsl_processing() const { return glsl_processing_; }
    // The splash logo's texture of the current GL context (0 before the first
    // frame).
    GLuint splash_logo_texture() const { return splash_logo_; }
    // Bumped by every (re-)creation of the window: GL names made under an
    // older generation belong to a context that is gone.
    uint64_t gl_generation() const { return gl_context_generation(); }
    // The status line under the splash banner.
    std::string splash_status() const;

private:
    void open_window();
    void close_window();
    void begin_frame();
    void end_frame();  // render, draw, swap, zero the wheel
    void draw_splash_frame();
    void start_loader();
    void upload_splash_logo();
    void init_gl_libraries();
    void shutdown_gl_libraries();
    void apply_saved_placement();
    void set_icons();
    std::vector<monitor_info> monitors() const;
    float compute_scale_factor() const;

    static ux_window& from(GLFWwindow* w);
    static void on_size(GLFWwindow* w, int width, int height);
    static void on_position(GLFWwindow* w, int x, int y);
    static void on_cursor(GLFWwindow* w, double x, double y);
    static void on_cursor_enter(GLFWwindow* w, int entered);
    static void on_mouse_button(GLFWwindow* w, int button, int action, int mods);
    static void on_scroll(GLFWwindow* w, double dx, double dy);
    static void on_drop(GLFWwindow* w, int count, const char** paths);

    GLFWwindow* win_ = nullptr;
    int width_ = 0, height_ = 0;
    int fb_width_ = 0, fb_height_ = 0;
    ImFont* font_regular_ = nullptr;
    ImFont* font_large_ = nullptr;
    ImFont* font_third_ = nullptr;
    int font_size_ = 16;
    mouse_info mouse_;
    float scale_factor_ = 1.f;
    std::thread loader_;
    bool first_frame_ = true;
    bool frame_begun_ = false;
    std::atomic<bool> app_ready_{false};
    std::atomic<bool> keep_loading_{true};
    GLuint splash_logo_ = 0;
    std::chrono::steady_clock::time_point splash_start_;
    std::string title_with_version_;
    std::vector<std::string> on_load_messages_;
    mutable std::mutex on_load_message_mutex_;  // also guards splash_status_
    bool popup_hovered_ = false;
    std::atomic<bool> query_devices_{true};
    bool no_device_ = false;
    int spinner_phase_ = 0;
    std::string splash_status_;
    bool f8_was_down_ = false;
    bool fullscreen_ = false;
    bool reload_requested_ = false;
    bool show_fps_ = false;
    bool vsync_ = true;
    bool glsl_processing_ = false;
    bool glsl_rendering_ = false;
    bool msaa_ = false;
    int msaa_samples_ = 0;
    bool hand_requested_ = false;
    GLFWcursor* hand_cursor_ = nullptr;
    bool cross_requested_ = false;
    GLFWcursor* cross_cursor_ = nullptr;
    std::string title_;
    std::shared_ptr<splash_screen_shader> splash_shader_;
    std::shared_ptr<visualizer_2d> visualizer_;
    const kv2_context* ctx_;
    bool is_gui_aligned_ = true;
    int last_fb_width_ = 0, last_fb_height_ = 0;
    int last_width_ = 0, last_height_ = 0;
    float last_scale_ = 0.f;
    std::chrono::steady_clock::time_point last_device_poll_{};
};

}  // namespace kv2

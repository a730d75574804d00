/*
 * Runs the application window: GLFW, the GL context, ImGui, the splash screen and the input state.
 * The caller loops on operator bool, which ends the previous frame, shows the splash until loading
 * is done, and begins the next frame. Loading runs on a second thread that shares the splash
 * messages under a mutex and must be joined before the window object goes away. open_window() both
 * creates and recreates the window, so everything tied to a GL context is torn down and built
 * again there. Sizes and cursor positions handed out are divided by the scale factor, while the
 * framebuffer size stays in pixels.
 */
#include "viewer/shell/ux_window.h"

#include "viewer/shell/fonts_and_theme.h"
#include "viewer/shell/gui_alignment.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/resources.h"
#include "viewer/shell/sdk_call.h"
#include "viewer/shell/theme.h"

#include <core/config_file.h>
#include <core/settings_defaults.h>
#include <korvane2/kv2_gl.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace kv2 {

using detail::sdk_call;
using clock = std::chrono::steady_clock;

namespace {

glfw_binding glfw_entry_points() {
    // Filled by position, so the order must follow the fields of glfw_binding.
    return {glfwWindowHint,         glfwCreateWindow, glfwDestroyWindow, glfwMakeContextCurrent,
            glfwGetCurrentContext, glfwSwapInterval, glfwGetProcAddress};
}

void log_info(const std::string& text) {
    sdk_call([&](kv2_error** e) { kv2_log(KV2_LOG_SEVERITY_INFO, text.c_str(), e); });
}

void APIENTRY on_gl_debug(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                          const void*) {
    // The driver may call this from a thread of its own, so it just prints errors and touches no
    // window state.
    if (type == GL_DEBUG_TYPE_ERROR)
        std::fprintf(stderr, "GL CALLBACK: ** GL ERROR ** type = 0x%x, severity = 0x%x, message = %s\n", type,
                     severity, message);
}

float smoothstep(float x) {
    // Clamping first makes the result stay at 0 before the start of a fade and at 1 after its end;
    // halfway it is 0.5.
    x = std::clamp(x, 0.f, 1.f);
    return (3.f - 2.f * x) * x * x;
}

// U+F1E6, the icon font's plug: the solid icon font has no USB glyph.
const char* const usb_glyph = "\xef\x87\xa6";

// The UTF-8 text of one code point of the private-use plane.
std::string utf8(unsigned code_point) {
    std::string s;
    // The three-byte form holds for code points from 0x800 to 0xFFFF. 0xF251 becomes EF 89 91.
    s += static_cast<char>(0xE0 | (code_point >> 12));
    s += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code_point & 0x3F));
    return s;
}

}  // namespace

// Picks the monitor that shows most of the window and derives a whole factor from its pixels per
// millimetre, one step for every 5. A monitor of 344x194 mm has a density of about 5.6 at
// 1920x1080, which gives 1, and about 11.1 at 3840x2160, which gives 2. The result is at least 1.
float choose_scale_factor(int x, int y, int width, int height, const std::vector<monitor_info>& monitors) {
    const monitor_info* best = nullptr;
    long long best_area = -1;
    for (const monitor_info& m : monitors) {
        const long long w = std::max(0, std::min(x + width, m.x + m.width) - std::max(x, m.x));
        const long long h = std::max(0, std::min(y + height, m.y + m.height) - std::max(y, m.y));
        // With equal overlap the later monitor wins. Since the start value is -1, a window outside
        // all monitors still gets the last one.
        if (w * h >= best_area) {
            best_area = w * h;
            best = &m;
        }
    }
    if (!best) return 1.f;
    const double mm2 = static_cast<double>(best->width_mm) * best->height_mm;
    // A monitor that reports no physical size would otherwise cause a division by zero.
    if (mm2 <= 0) return 1.f;
    const double density = std::sqrt(static_cast<double>(best->width) * best->height / mm2);
    const double factor = std::floor(density / 5.0);
    return factor >= 1.0 ? static_cast<float>(factor) : 1.f;
}

std::string api_version_text(int version) {
    // Smaller numbers are printed as they are. From 10000 on, the digits split into three parts:
    // 25603 becomes 2.56.3.
    if (version < 10000) return std::to_string(version);
    std::ostringstream s;
    s << version / 10000 << "." << (version % 10000) / 100 << "." << version % 100;
    return s.str();
}

ux_window::ux_window(const std::string& title, const kv2_context* ctx) : title_(title), ctx_(ctx) {
    splash_start_ = clock::now();
    open_window();
    reset();
}

ux_window::~ux_window() {
    // The loader uses this object, so it has to finish before anything is torn down.
    if (loader_.joinable()) {
        keep_loading_ = false;
        loader_.join();
    }
    // A destructor must not let an exception out. The GL libraries are shut down while the context
    // still exists, so before close_window().
    try {
        if (frame_begun_) end_frame();
        shutdown_gl_libraries();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    close_window();
    visualizer_.reset();
    splash_shader_.reset();
}

std::string ux_window::splash_status() const {
    std::lock_guard<std::mutex> lock(on_load_message_mutex_);
    return splash_status_;
}

// Puts the window back to its state before the first frame, so the next operator bool shows the
// splash and starts a new loader. The old one is joined first, because two must not run at once.
void ux_window::reset() {
    if (loader_.joinable()) {
        keep_loading_ = false;
        loader_.join();
        // Set again after the join, or the next loader would stop at once.
        keep_loading_ = true;
    }
    query_devices_ = true;
    no_device_ = false;
    spinner_phase_ = 0;
    first_frame_ = true;
    app_ready_ = false;
    splash_start_ = clock::now();
    std::lock_guard<std::mutex> lock(on_load_message_mutex_);
    splash_status_ = std::string(usb_glyph) + " Please connect Korvane device!";
    on_load_messages_.clear();
}

void ux_window::add_on_load_message(const std::string& text) {
    std::lock_guard<std::mutex> lock(on_load_message_mutex_);
    on_load_messages_.push_back(text);
}

// Returns a copy, so the caller can walk it without holding the lock the loader needs for adding
// messages.
std::vector<std::string> ux_window::on_load_messages() const {
    std::lock_guard<std::mutex> lock(on_load_message_mutex_);
    return on_load_messages_;
}

// Rendering is initialised in both cases and told by a flag whether to use GLSL; processing is
// initialised just when it is switched on, and needs the window.
void ux_window::init_gl_libraries() {
    sdk_call([&](kv2_error** e) {
        kv2_gl_init_rendering_glfw(KV2_API_VERSION, glfw_entry_points(), glsl_rendering_ ? 1 : 0, e);
    });
    if (glsl_processing_)
        sdk_call([&](kv2_error** e) { kv2_gl_init_processing_glfw(KV2_API_VERSION, win_, glfw_entry_points(), 1, e); });
}

void ux_window::shutdown_gl_libraries() {
    sdk_call([](kv2_error** e) { kv2_gl_shutdown_rendering(KV2_API_VERSION, e); });
    // The flag must still have the value it had at initialisation, or a library would be left
    // running or shut down without having been started.
    if (glsl_processing_) sdk_call([](kv2_error** e) { kv2_gl_shutdown_processing(KV2_API_VERSION, e); });
}

void ux_window::reload_gl_settings() {
    // Shutdown uses the old flags, so it has to come before the settings are read again.
    if (glsl_processing_) sdk_call([](kv2_error** e) { kv2_gl_shutdown_processing(KV2_API_VERSION, e); });
    sdk_call([](kv2_error** e) { kv2_gl_shutdown_rendering(KV2_API_VERSION, e); });
    config_file& settings = config_file::instance();
    glsl_rendering_ = settings.get("performance.glsl_for_rendering.v2");
    glsl_processing_ = settings.get("performance.glsl_for_processing.v3");
    init_gl_libraries();
}

void ux_window::request_close() {
    if (win_) glfwSetWindowShouldClose(win_, GLFW_TRUE);
}

// Does nothing when there is no window. The order matters: ImGui and the shader objects release GL
// names, which needs the context that goes with the window.
void ux_window::close_window() {
    if (!win_) return;
    ImGui::GetIO().Fonts->Clear();
    imgui_shutdown();
    visualizer_.reset();
    splash_shader_.reset();
    glfwDestroyWindow(win_);
    win_ = nullptr;
    // Cursors belong to GLFW and have to go before glfwTerminate().
    glfwDestroyCursor(hand_cursor_);
    glfwDestroyCursor(cross_cursor_);
    hand_cursor_ = cross_cursor_ = nullptr;
    // The context went with the window, and every GL name with it.
    splash_logo_ = 0;
    frame_begun_ = false;
    glfwTerminate();
}

void ux_window::open_window() {
    // Called with a window open, this replaces it: the fullscreen toggle and a requested reload
    // both come through here.
    if (win_) {
        shutdown_gl_libraries();
        close_window();
    }
    // Tells holders of GL names that those from an earlier context no longer count.
    advance_gl_context_generation();

    if (!glfwInit()) std::exit(1);
    glfwSetErrorCallback([](int, const char* description) {
        std::cerr << "GLFW Driver Error: " << description << "\n";
    });
    hand_cursor_ = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    cross_cursor_ = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);

    // A hidden context first: the graphics card decides the defaults.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* offscreen = glfwCreateWindow(640, 480, "Offscreen Context", nullptr, nullptr);
    if (!offscreen) throw std::runtime_error("Could not initialize offscreen context!");
    glfwMakeContextCurrent(offscreen);
    // Vertex arrays need GL 3.0 or an extension. The flag chosen here must be set before the first
    // vao is built further down.
    if (epoxy_gl_version() < 30 && !epoxy_has_gl_extension("GL_ARB_vertex_array_object")) {
        if (!epoxy_has_gl_extension("GL_APPLE_vertex_array_object")) {
            // The context is released before its window is destroyed.
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(offscreen);
            throw std::runtime_error("OpenGL 3.0 or ARB_vertex_array_object extension required!");
        }
        vertex_arrays::use_apple_extension(true);
    } else {
        vertex_arrays::use_apple_extension(false);
    }
    config_file& settings = config_file::instance();
    // Has to run while the hidden context is current, because glGetString answers for the current
    // context. The settings below are read after it so that the defaults exist.
    register_settings_defaults(settings, reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                               reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(offscreen);

    glsl_rendering_ = settings.get("performance.glsl_for_rendering.v2");
    glsl_processing_ = settings.get("performance.glsl_for_processing.v3");
    msaa_ = settings.get("performance.msaa");
    msaa_samples_ = settings.get("performance.msaa_samples");
    fullscreen_ = settings.get("window.is_fullscreen");

    title_with_version_ =
        title_ + " v" + api_version_text(sdk_call([](kv2_error** e) { return kv2_get_api_version(e); }));

    int w = 1024, h = 768;
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    if (primary) {
        const GLFWvidmode* mode = glfwGetVideoMode(primary);
        if (mode) {
            // A window takes 70% of the screen: 1344x756 on 1920x1080. Without a monitor or video
            // mode, 1024x768 stays.
            w = fullscreen_ ? mode->width : static_cast<int>(mode->width * 0.7);
            h = fullscreen_ ? mode->height : static_cast<int>(mode->height * 0.7);
        }
    }

    // Hints persist from one window to the next, so those of the hidden one are cleared.
    glfwDefaultWindowHints();
    if (msaa_) glfwWindowHint(GLFW_SAMPLES, msaa_samples_);
    // Stays hidden until placement, fonts and GL objects are ready; glfwShowWindow() below reveals
    // it.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    win_ = glfwCreateWindow(w, h, title_with_version_.c_str(), fullscreen_ ? primary : nullptr, nullptr);
    if (!win_)
        throw std::runtime_error(
            "Could not open OpenGL window, please check your graphic drivers or use the textual SDK tools");

    // Comes before the position and size callbacks are set, so a callback fired during these calls
    // does not overwrite the saved settings.
    apply_saved_placement();

    glfwMakeContextCurrent(win_);
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) {
        glEnable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(on_gl_debug, nullptr);
    }

    glfwSetWindowPosCallback(win_, on_position);
    glfwSetWindowSizeCallback(win_, on_size);
    set_icons();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation alone does not claim the keyboard: the viewer's
    // own keys (Space) stay usable while a window has the navigation focus.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavNoCaptureKeyboard |
                      ImGuiConfigFlags_NoMouseCursorChange;
    // Installs the backend's own callbacks. The ones set below replace some of them, which is why
    // the button, scroll and enter handlers pass their events on to the backend.
    ImGui_ImplGlfw_InitForOpenGL(win_, true);
    ImGui_ImplOpenGL3_Init();

    // Without GLSL both pointers stay null and the splash is drawn with fixed-function calls.
    if (glsl_rendering_) {
        splash_shader_ = std::make_shared<splash_screen_shader>();
        visualizer_ = std::make_shared<visualizer_2d>(splash_shader_);
    }

    setup_fonts_and_theme(font_regular_, font_large_, font_third_, font_size_);

    // Must precede the input callbacks, because from() dereferences this pointer.
    glfwSetWindowUserPointer(win_, this);
    glfwSetCursorPosCallback(win_, on_cursor);
    glfwSetCursorEnterCallback(win_, on_cursor_enter);
    glfwSetMouseButtonCallback(win_, on_mouse_button);
    glfwSetScrollCallback(win_, on_scroll);
    glfwSetDropCallback(win_, on_drop);

    init_gl_libraries();

    glfwShowWindow(win_);
    glfwFocusWindow(win_);

    show_fps_ = settings.get("performance.show_fps");
    vsync_ = settings.get("performance.vsync");

    upload_splash_logo();
}

void ux_window::apply_saved_placement() {
    config_file& settings = config_file::instance();
    if (settings.get("window.saved_pos")) {
        const int x = settings.get("window.position_x");
        const int y = settings.get("window.position_y");
        int count = 0;
        GLFWmonitor** list = glfwGetMonitors(&count);
        for (int i = 0; i < count; ++i) {
            int mx = 0, my = 0;
            glfwGetMonitorPos(list[i], &mx, &my);
            const GLFWvidmode* mode = glfwGetVideoMode(list[i]);
            // Restores the position just when the saved corner lies on a connected monitor. A
            // saved x of 2500 with a single 1920-wide monitor at 0 is ignored, so the window does
            // not open out of sight.
            if (mode && x >= mx && x < mx + mode->width && y >= my && y < my + mode->height) {
                glfwSetWindowPos(win_, x, y);
                break;
            }
        }
    }
    if (settings.get("window.saved_size")) {
        glfwSetWindowSize(win_, settings.get("window.width"), settings.get("window.height"));
        if (settings.get("window.maximized")) glfwMaximizeWindow(win_);
    }
}

void ux_window::set_icons() {
    const resource images[] = {resources::icon_16(), resources::icon_24(), resources::icon_64(),
                               resources::icon_256()};
    GLFWimage icons[4];
    int decoded = 0;
    for (const resource& r : images) {
        int w = 0, h = 0, n = 0;
        unsigned char* pixels = stbi_load_from_memory(r.data, static_cast<int>(r.size), &w, &h, &n, 4);
        // An image that cannot be decoded is left out, and the rest move up in the array.
        if (!pixels) continue;
        icons[decoded++] = {w, h, pixels};
    }
    glfwSetWindowIcon(win_, decoded, icons);
    // GLFW has copied the pixels by now, so they can be freed.
    for (int i = 0; i < decoded; ++i) stbi_image_free(icons[i].pixels);
}

void ux_window::upload_splash_logo() {
    const resource logo = resources::splash_logo();
    int w = 0, h = 0, n = 0;
    // Asking for four channels makes the data match GL_RGBA whatever the image file holds.
    unsigned char* pixels = stbi_load_from_memory(logo.data, static_cast<int>(logo.size), &w, &h, &n, 4);
    if (!pixels) return;
    if (!splash_logo_) glGenTextures(1, &splash_logo_);
    glBindTexture(GL_TEXTURE_2D, splash_logo_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter expects mipmaps, which are not uploaded here; without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
}

void ux_window::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    // Stored before open_window(), which reads the mode back from the settings.
    config_file::instance().set("window.is_fullscreen", fullscreen_);
    // Called between frames by F8; a caller inside a frame gets a fresh
    // frame of the new window to go on drawing into.
    ImGuiContext* imgui = ImGui::GetCurrentContext();
    // Remembered now, since open_window() destroys this ImGui context and the pointer with it.
    const bool inside_frame = imgui && imgui->WithinFrameScope;
    if (inside_frame) ImGui::EndFrame();
    open_window();
    if (inside_frame) {
        imgui_new_frame();
        frame_begun_ = true;
    }
}

void ux_window::begin_viewport() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    glViewport(0, 0, static_cast<int>(size.x * scale_factor_), static_cast<int>(size.y * scale_factor_));
    if (msaa_)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Draws and shows the frame. The wheel value for the interface lasts one frame, so it is cleared
// here.
void ux_window::end_frame() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(win_);
    mouse_.ui_wheel = 0;
}

std::vector<monitor_info> ux_window::monitors() const {
    std::vector<monitor_info> result;
    int count = 0;
    GLFWmonitor** list = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        monitor_info m;
        glfwGetMonitorPos(list[i], &m.x, &m.y);
        if (const GLFWvidmode* mode = glfwGetVideoMode(list[i])) m.width = mode->width, m.height = mode->height;
        glfwGetMonitorPhysicalSize(list[i], &m.width_mm, &m.height_mm);
        result.push_back(m);
    }
    return result;
}

float ux_window::compute_scale_factor() const {
    int x = 0, y = 0;
    glfwGetWindowPos(win_, &x, &y);
    // The position is the window's and the size is the framebuffer's, so begin_frame() has to
    // refresh the latter first.
    return choose_scale_factor(x, y, fb_width_, fb_height_, monitors());
}

// Polls input, handles a pending window change, measures the window and starts an ImGui frame.
// Window changes happen here because no frame is open at this point.
void ux_window::begin_frame() {
    glfwPollEvents();

    const bool f8_down = glfwGetKey(win_, GLFW_KEY_F8) == GLFW_PRESS;
    // Acts when the key is released, so holding F8 down toggles once.
    if (!f8_down && f8_was_down_) {
        f8_was_down_ = false;
        toggle_fullscreen();
    }
    // Asked again, because the toggle may have replaced the window.
    f8_was_down_ = glfwGetKey(win_, GLFW_KEY_F8) == GLFW_PRESS;

    if (reload_requested_) {
        open_window();
        // Cleared before on_reload(), so a request made in there is kept for the next frame.
        reload_requested_ = false;
        on_reload();
    }

    glfwGetFramebufferSize(win_, &width_, &height_);
    // A minimised window reports 0; at least 1 avoids empty sizes in the projection and in later
    // divisions.
    width_ = std::max(width_, 1);
    height_ = std::max(height_, 1);
    glfwGetFramebufferSize(win_, &fb_width_, &fb_height_);
    fb_width_ = std::max(fb_width_, 1);
    fb_height_ = std::max(fb_height_, 1);
    if (fb_width_ != last_fb_width_ || fb_height_ != last_fb_height_)
        log_info("Framebuffer size changed to " + std::to_string(fb_width_) + " x " + std::to_string(fb_height_));
    last_fb_width_ = fb_width_;
    last_fb_height_ = fb_height_;

    scale_factor_ = compute_scale_factor();
    // From here on the size is in scaled units: a framebuffer of 3840 at factor 2 gives 1920.
    width_ = static_cast<int>(width_ / scale_factor_);
    height_ = static_cast<int>(height_ / scale_factor_);
    if (width_ != last_width_ || height_ != last_height_)
        log_info("Window size changed to " + std::to_string(width_) + " x " + std::to_string(height_));
    if (scale_factor_ != last_scale_) {
        std::ostringstream s;
        s << "Scale Factor is now " << scale_factor_;
        log_info(s.str());
    }
    last_width_ = width_;
    last_height_ = height_;
    last_scale_ = scale_factor_;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();

    // Hands over the steps that on_scroll() gathered since the last frame, then starts counting
    // anew.
    ImGui::GetIO().MouseWheel = mouse_.wheel_accum;
    mouse_.wheel_accum = 0;

    imgui_new_frame();
    frame_begun_ = true;
}

void ux_window::start_loader() {
    // The thread gets its own heap copy of the pointer and frees it. The window itself is not
    // owned, so it must outlive the thread; reset() and the destructor join it for that reason.
    auto* self = new ux_window*(this);
    loader_ = std::thread([self] {
        std::unique_ptr<ux_window*> owned(self);
        ux_window& w = **owned;
        // Repeats on_load() until it returns true or the window asks it to stop.
        while (w.keep_loading_ && !w.app_ready_) {
            try {
                w.app_ready_ = w.on_load();
                if (!w.app_ready_) std::this_thread::yield();
            } catch (...) {
                // Retry in a second, unless the window stops the loader meanwhile.
                for (int i = 0; i < 20 && w.keep_loading_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    });
}

void ux_window::draw_splash_frame() {
    // Leaves work for the caller: the matrix pushed here, the ImGui window, one font, three
    // colours and two style variables are still open on return, so that operator bool can add its
    // text.
    glPushMatrix();
    glViewport(0, 0, fb_width_, fb_height_);
    glClearColor(0.036f, 0.044f, 0.051f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    // Puts the origin at the top left with y downwards, in scaled units like the ImGui
    // coordinates.
    glOrtho(0, width_, height_, 0, -1, +1);

    const float t = std::chrono::duration<float, std::milli>(clock::now() - splash_start_).count();
    // Milliseconds since the splash started drive the animation. The picture fades in from 100 to
    // 2500, the ray centre moves from 0.7 to 0.3 between 200 and 1900, and the ray strength rises
    // from 150 to its peak of 0.96 at 1175 and is back near 0 at 2200.
    const float opacity = smoothstep((t - 100.f) / 2400.f);
    const float ray_x = 0.7f - 0.4f * smoothstep((t - 200.f) / 1700.f);
    const float ray_y = 0.5f;
    const float power = 0.96f * std::sin(3.14f * smoothstep((t - 150.f) / 2050.f));

    if (glsl_rendering_ && visualizer_) {
        splash_shader_->begin();
        // Uniform values stay with the program, so they still hold when draw_texture() makes it
        // current again.
        splash_shader_->set_power(power);
        splash_shader_->set_ray_center({ray_x, ray_y});
        splash_shader_->end();
        visualizer_->draw_texture(splash_logo_, opacity);
    } else {
        glEnable(GL_BLEND);
        // Both the factors and the alpha are inverted, which cancels out for an opaque texel:
        // opacity 0.25 gives alpha 0.75, so the picture counts 0.25 and the background 0.75.
        glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        glColor4f(1, 1, 1, 1 - opacity);
        glBindTexture(GL_TEXTURE_2D, splash_logo_);
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_QUAD_STRIP);
        glTexCoord2f(0, 1), glVertex2f(0, static_cast<float>(height_));
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(1, 1), glVertex2f(static_cast<float>(width_), static_cast<float>(height_));
        glTexCoord2f(1, 0), glVertex2f(static_cast<float>(width_), 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_BLEND);
    }

    const auto now = clock::now();
    // Asks for devices at most five times a second. The default time point marks that no poll has
    // been made, so the first frame asks at once.
    if (last_device_poll_ == clock::time_point{} || now - last_device_poll_ >= std::chrono::milliseconds(200)) {
        last_device_poll_ = now;
        if (query_devices_) {
            kv2_device_list* list =
                sdk_call([&](kv2_error** e) { return kv2_query_devices_ex(ctx_, KV2_PRODUCT_LINE_SERIES, e); });
            int count = 0;
            try {
                count = sdk_call([&](kv2_error** e) { return kv2_get_device_count(list, e); });
            } catch (...) {
                // The list is released on the failure path too, before the error travels on.
                kv2_delete_device_list(list);
                throw;
            }
            kv2_delete_device_list(list);
            no_device_ = count == 0;
            // Steps through four successive glyphs, 0xF251 to 0xF254, one for each poll, and so
            // stands still once polling ends.
            spinner_phase_ = (spinner_phase_ + 1) % 4;
            if (count > 0) {
                std::lock_guard<std::mutex> lock(on_load_message_mutex_);
                splash_status_ = std::string(usb_glyph) + " Korvane device detected.";
                // Ends the polling until reset() turns it on again.
                query_devices_ = false;
            }
        }
    }
    const std::string hourglass = utf8(0xF251 + spinner_phase_);

    ImVec4 text = pale_blue;
    // The text fades in together with the picture.
    text.w = opacity;
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, static_cast<ImVec4>(transparent));
    ImGui::SetNextWindowPos(ImVec2(width_ * 0.5f - 150, height_ * 0.5f + 70));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width_), static_cast<float>(height_)));
    ImGui::Begin("Splash Screen Banner", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse);
    ImGui::PushFont(font_large_);
    ImGui::Text("%s   Loading %s...", hourglass.c_str(), title_with_version_.c_str());
}

// Drives the caller's loop and returns false once the window should close. It blocks while the
// splash is shown, and a new frame is open when it returns.
ux_window::operator bool() {
    if (!first_frame_ && frame_begun_) end_frame();

    if (show_fps_) {
        std::ostringstream s;
        s << title_with_version_ << ", FPS: " << ImGui::GetIO().Framerate;
        glfwSetWindowTitle(win_, s.str().c_str());
    }

    if (vsync_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        std::this_thread::yield();
        glfwSwapInterval(0);
    }

    bool open = !glfwWindowShouldClose(win_);

    // Runs once after each reset(), as the first splash frame clears the flag.
    if (first_frame_) start_loader();

    if (open) {
        for (;;) {
            // Needs both a finished load and two seconds of splash. Later calls pass both tests
            // and leave the loop at once.
            if (app_ready_ && clock::now() - splash_start_ >= std::chrono::milliseconds(2000)) break;
            open = !glfwWindowShouldClose(win_);
            glfwPollEvents();
            begin_frame();
            if (first_frame_) {
                is_gui_aligned_ = kv2::is_gui_aligned(win_);
                first_frame_ = false;
            }
            draw_splash_frame();
            {
                // The loader may add messages at this moment, so the lock is held while they are
                // drawn.
                std::lock_guard<std::mutex> lock(on_load_message_mutex_);
                ImGui::Text("%s", splash_status_.c_str());
                for (const std::string& message : on_load_messages_) ImGui::Text("%s", message.c_str());
            }
            // Closes what draw_splash_frame() left open, in the reverse order of nesting; the
            // counts must match the pushes there.
            ImGui::PopFont();
            ImGui::End();
            ImGui::PopStyleColor(3);
            ImGui::PopStyleVar(2);
            end_frame();
            glPopMatrix();
            std::this_thread::sleep_until(clock::now() + std::chrono::milliseconds(10));
            // A close request ends the splash even though loading is not finished.
            if (!open) break;
        }
    }

    begin_frame();

    // The hand wins over the cross, and null brings back the normal arrow.
    GLFWcursor* cursor = hand_requested_ ? hand_cursor_ : (cross_requested_ ? cross_cursor_ : nullptr);
    glfwSetCursor(win_, cursor);
    // Requests hold for one frame, so a widget has to repeat its own while it is hovered.
    cross_requested_ = hand_requested_ = popup_hovered_ = false;
    return open;
}

ux_window& ux_window::from(GLFWwindow* w) { return *static_cast<ux_window*>(glfwGetWindowUserPointer(w)); }

void ux_window::on_size(GLFWwindow* w, int width, int height) {
    // Minimising can report a size of zero, which must not be saved as the size for the next
    // start.
    if (width <= 0 || height <= 0) return;
    config_file& settings = config_file::instance();
    settings.set("window.saved_size", true);
    settings.set_int("window.width", width);
    settings.set_int("window.height", height);
    settings.set_int("window.maximized", glfwGetWindowAttrib(w, GLFW_MAXIMIZED) ? 1 : 0);
}

void ux_window::on_position(GLFWwindow*, int x, int y) {
    config_file& settings = config_file::instance();
    settings.set("window.saved_pos", true);
    settings.set_int("window.position_x", x);
    settings.set_int("window.position_y", y);
}

void ux_window::on_cursor(GLFWwindow* w, double x, double y) {
    ux_window& self = from(w);
    // Divided by the scale factor to share the units of width_ and height_: pixel 300 at factor 2
    // becomes 150.
    self.mouse_.cursor = {static_cast<float>(x / self.scale_factor_), static_cast<float>(y / self.scale_factor_)};
}

// A pointer that left the window hovers nothing in it: readouts and picks
// that follow the cursor end. A drag goes on, as the views wrap it.
void ux_window::on_cursor_enter(GLFWwindow* w, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
    ux_window& self = from(w);
    if (!entered && !self.mouse_.mouse_down[0] && !self.mouse_.mouse_down[1])
        self.mouse_.cursor = {mouse_info::away, mouse_info::away};
}

void ux_window::on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
    ux_window& self = from(w);
    const bool press = action == GLFW_PRESS;
    self.mouse_.mouse_down[0] = press && button == 0;
    self.mouse_.mouse_down[1] = press && button == 1;
}

void ux_window::on_scroll(GLFWwindow* w, double dx, double dy) {
    ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
    ux_window& self = from(w);
    self.mouse_.ui_wheel = static_cast<int>(dy);
    // Adds up, because several scroll events can arrive in one poll; begin_frame() takes the sum.
    self.mouse_.wheel_accum += self.mouse_.ui_wheel;
}

void ux_window::on_drop(GLFWwindow* w, int count, const char** paths) {
    ux_window& self = from(w);
    // GLFW keeps the paths just for the length of this callback, so a handler that needs one later
    // has to copy it.
    for (int i = 0; i < count; ++i) self.on_file_drop(paths[i]);
}

}  // namespace kv2

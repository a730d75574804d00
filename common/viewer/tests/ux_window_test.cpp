/*
 * Drives a real window, frame by frame, against a live GL driver and a kv2 context, and checks
 * what ends up on screen, in the settings and in the fonts. The bool conversion of the window is
 * one frame: the first also runs the splash and the load callback, so most tests install on_load
 * and take one step before they look at anything. The fixture makes the context before a test's
 * windows exist and deletes it after they are gone. Settings go both ways: tests write the
 * process-wide store before building a window, and reread the file from disk to see what a window
 * saved. The scale factor and version text are plain functions, tested without a window.
 */
#include "viewer/shell/ux_window.h"

#include "gl_context.h"
#include "screen_probe.h"
#include "settings_sandbox.h"

#include <core/config_file.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace kv2 {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// One per-frame step of the window.
bool step(ux_window& w) { return static_cast<bool>(w); }

struct scale_case {
    const char* name;
    int x, y, width, height;
    std::vector<monitor_info> monitors;
    float factor;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failure
// names the case instead of dumping the struct.
void PrintTo(const scale_case& c, std::ostream* os) { *os << c.name; }

class scale_rule : public ::testing::TestWithParam<scale_case> {};

TEST_P(scale_rule, follows_the_monitor_the_window_overlaps_most) {
    const scale_case& c = GetParam();
    EXPECT_EQ(choose_scale_factor(c.x, c.y, c.width, c.height, c.monitors), c.factor);
}

const monitor_info office{0, 0, 1920, 1080, 510, 290};     // about 3.8 px/mm
const monitor_info dense{1920, 0, 3840, 2160, 384, 216};   // 10 px/mm
// The mostly_office window spans x 1500 to 2300: 420 columns on office and 380 on dense, so office
// decides. Moving it to 1520 makes that 400 each, and the expected 2 needs the later monitor to
// win an equal overlap. A physical size of 0 mm gives no density to compute, so the factor stays
// 1, as it does with no monitor or no overlap.
INSTANTIATE_TEST_SUITE_P(
    cases, scale_rule,
    ::testing::Values(scale_case{"no_monitor", 0, 0, 800, 600, {}, 1.f},
                      scale_case{"office", 100, 100, 800, 600, {office}, 1.f},
                      scale_case{"dense", 2000, 100, 800, 600, {office, dense}, 2.f},
                      scale_case{"mostly_office", 1500, 0, 800, 600, {office, dense}, 1.f},
                      scale_case{"tie_goes_to_later", 1520, 0, 800, 600, {office, dense}, 2.f},
                      scale_case{"no_physical_size", 0, 0, 800, 600, {{0, 0, 3840, 2160, 0, 0}}, 1.f},
                      scale_case{"outside_every_monitor", 9000, 9000, 10, 10, {office}, 1.f}),
    [](const auto& info) { return std::string(info.param.name); });

// 25810 splits as 2 * 10000 + 58 * 100 + 10. Below 10000 there is no major part, so the number is
// printed as it is.
TEST(api_version_text, major_minor_patch_or_plain) {
    EXPECT_EQ(api_version_text(25810), "2.58.10");
    EXPECT_EQ(api_version_text(10000), "1.0.0");
    EXPECT_EQ(api_version_text(9000), "9000");
}

struct screen_area {
    int x, y, width, height;
};

// Where and how large the virtual display's monitor is (GLFW must be up).
screen_area primary_monitor() {
    // Stays all zero without a monitor, and keeps a zero size without a video mode, so a caller
    // that computes with the size has to check it first.
    screen_area a{0, 0, 0, 0};
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return a;
    glfwGetMonitorPos(monitor, &a.x, &a.y);
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
        a.width = mode->width;
        a.height = mode->height;
    }
    return a;
}

class window : public ::testing::Test {
protected:
    // The warm-up window lives in its own block and is gone before the context is created.
    // ASSERT_EQ in SetUp makes GoogleTest skip the test body if creation reports an error.
    void SetUp() override {
        { test::gl_window warm_up; }  // loads and pins the GL driver
        ctx = nullptr;
        kv2_error* e = nullptr;
        ctx = kv2_create_context_ex(KV2_API_VERSION, nullptr, &e);
        ASSERT_EQ(e, nullptr);
    }
    void TearDown() override { kv2_delete_context(ctx); }

    // Owned by the fixture. Windows are locals of the test bodies, so they are destroyed before
    // TearDown deletes the context they were given.
    kv2_context* ctx = nullptr;
};

TEST_F(window, splash_stays_2000_ms_even_when_loading_ends_at_once) {
    const auto start = clock::now();
    ux_window w("Flatscope", ctx);
    EXPECT_EQ(w.get_title_with_version(), "Flatscope v2.58.10");
    // Atomic because the load callback may run on another thread than the test.
    std::atomic<int> loads{0};
    w.on_load = [&] {
        ++loads;
        return true;
    };
    ASSERT_TRUE(step(w));
    EXPECT_GE(clock::now() - start, 2000ms);
    EXPECT_TRUE(w.is_app_ready());
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(w.is_gui_aligned());
    // The simulated camera is found by the splash's device poll.
    EXPECT_EQ(w.splash_status(), "\xef\x87\xa6 Korvane device detected.");

    // The last splash frame on screen, as the display shows it: the
    // background colour in a corner, and the logo's blue ring faded in
    // (ring radius 136 of 1080 logo pixels right of its centre at (960, 470)).
    const auto corner = test::screen_pixel(w.get_window(), 2, 2);
    // One step of tolerance per channel allows for rounding on the way to the display.
    EXPECT_NEAR(corner[0], 9, 1);
    EXPECT_NEAR(corner[1], 11, 1);
    EXPECT_NEAR(corner[2], 13, 1);
    // Logo coordinates are scaled from 1920 x 1080 to the window: 1096 is 960 + 136. In a 1280 x
    // 720 window the probe lands on pixel (730, 313). The limits below are bounds, not exact
    // values, since the ring is blended in over the background.
    const auto ring = test::screen_pixel(w.get_window(), static_cast<int>(w.width() * 1096 / 1920.0),
                                         static_cast<int>(w.height() * 470 / 1080.0));
    EXPECT_LT(ring[0], 40);
    EXPECT_GT(ring[1], 120);
    EXPECT_GT(ring[2], 170);

    // Later steps present the caller's frames without the splash.
    const auto before = clock::now();
    // A second splash would hold this step for 2000 ms again, so finishing within 1000 ms shows
    // that it ran only once.
    ASSERT_TRUE(step(w));
    EXPECT_LT(clock::now() - before, 1000ms);
}

TEST_F(window, a_throwing_loader_is_retried_every_second) {
    ux_window w("Flatscope", ctx);
    std::vector<clock::time_point> calls;
    std::mutex m;
    w.on_load = [&] {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(clock::now());
        // The size is tested after the push, so calls one and two throw and the third succeeds.
        // The step must absorb both exceptions and go on waiting.
        if (calls.size() < 3) throw std::runtime_error("camera busy");
        return true;
    };
    ASSERT_TRUE(step(w));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(calls.size(), 3u);
    // The 50 ms below a full second is slack for timer granularity.
    EXPECT_GE(calls[1] - calls[0], 950ms);
    EXPECT_GE(calls[2] - calls[1], 950ms);
}

TEST_F(window, closing_during_the_splash_ends_the_step_and_joins_the_loader) {
    // Declared outside the block so that it outlives the window, whose loader writes to it until
    // the window is destroyed.
    std::atomic<int> attempts{0};
    const auto start = clock::now();
    {
        ux_window w("Flatscope", ctx);
        GLFWwindow* handle = w.get_window();
        w.on_load = [&] {
            // Only the first attempt asks to close. GLFW allows this call from any thread, and the
            // handle was fetched beforehand so the callback need not touch the window object.
            if (++attempts == 1) glfwSetWindowShouldClose(handle, GLFW_TRUE);
            std::this_thread::sleep_for(1ms);
            return false;  // never loads
        };
        EXPECT_FALSE(step(w));
    }
    // The span covers construction, the step and destruction, so closing must cut the splash's
    // 2000 ms short and the join must not hang on a loader that keeps returning false.
    EXPECT_LT(clock::now() - start, 2000ms);
    EXPECT_GE(attempts, 1);
}

TEST_F(window, reload_recreates_the_window_with_fresh_gl_state) {
    ux_window w("Flatscope", ctx);
    w.on_load = [] { return true; };
    int reloads = 0;
    w.on_reload = [&] { ++reloads; };
    ASSERT_TRUE(step(w));
    // Read before the request, because the reload happens inside the next step and raises the
    // count by exactly one.
    const uint64_t generation = w.gl_generation();
    w.request_reload();
    ASSERT_TRUE(step(w));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(w.gl_generation(), generation + 1);
    EXPECT_NE(w.get_font(), nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), w.get_window());
    // Another full frame in the new context: GL objects carried over from the old one could
    // surface as a GL error here.
    ASSERT_TRUE(step(w));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(window, fractional_scroll_offsets_add_nothing) {
    ux_window w("Flatscope", ctx);
    w.on_load = [] { return true; };
    ASSERT_TRUE(step(w));
    // GLFW returns the previous callback when a new one is set, so installing null is the way to
    // get hold of the window's own. It is put back at once and then called directly.
    GLFWscrollfun scroll = glfwSetScrollCallback(w.get_window(), nullptr);
    glfwSetScrollCallback(w.get_window(), scroll);
    ASSERT_NE(scroll, nullptr);
    scroll(w.get_window(), 0, 0.6);
    EXPECT_EQ(w.get_mouse().ui_wheel, 0);
    EXPECT_EQ(w.get_mouse().wheel_accum, 0.f);
    // Each offset is cut to a whole number before use: 2.7 counts as 2 and -1.2 as -1. ui_wheel
    // keeps the last event, -1, while wheel_accum sums them to 1.
    scroll(w.get_window(), 0, 2.7);
    scroll(w.get_window(), 0, -1.2);
    EXPECT_EQ(w.get_mouse().ui_wheel, -1);
    EXPECT_EQ(w.get_mouse().wheel_accum, 1.f);
    ASSERT_TRUE(step(w));
    EXPECT_EQ(w.get_mouse().wheel_accum, 0.f);  // moved into ImGui by the frame
}

TEST_F(window, full_screen_and_placement_persist_across_a_reopen) {
    {
        ux_window w("Flatscope", ctx);
        w.on_load = [] { return true; };
        ASSERT_TRUE(step(w));
        EXPECT_FALSE(w.is_fullscreen());
        glfwSetWindowSize(w.get_window(), 900, 700);
        ASSERT_TRUE(step(w));
        w.toggle_fullscreen();  // what releasing F8 does
        ASSERT_TRUE(step(w));
        EXPECT_TRUE(w.is_fullscreen());
    }
    // A new config_file reads the disk, so this checks what was really saved. The size must be the
    // windowed 900 x 700, not that of the full screen the window closed in.
    const config_file stored(test::settings_file());
    EXPECT_EQ(stored.get("window.is_fullscreen").str(), "1");
    EXPECT_EQ(stored.get("window.saved_size").str(), "1");
    EXPECT_EQ(stored.get("window.width").str(), "900");
    EXPECT_EQ(stored.get("window.height").str(), "700");

    ux_window again("Flatscope", ctx);
    again.on_load = [] { return true; };
    ASSERT_TRUE(step(again));
    EXPECT_TRUE(again.is_fullscreen());
    EXPECT_EQ(again.framebuf_width(), primary_monitor().width);
    again.toggle_fullscreen();
    EXPECT_FALSE(again.is_fullscreen());
    // The toggle itself writes the setting: no step follows it and the window is still open.
    EXPECT_EQ(config_file(test::settings_file()).get("window.is_fullscreen").str(), "0");
}

// A saved position is used only when it lies on a monitor (the virtual
// display is one monitor, of whatever size the server was given).
TEST_F(window, a_saved_position_is_restored_when_it_is_on_a_monitor) {
    struct placement_case {
        int x, y;
        bool applied;
    };
    screen_area m{};
    {
        test::gl_window probe;  // GLFW up for the monitor query
        m = primary_monitor();
    }
    ASSERT_GT(m.width, 0);
    // The edges are the point here. On a 1280 x 1024 monitor at (0, 0), the pixel (1279, 1023) is
    // still on it, while x = 1280 is the first column outside.
    for (const placement_case& c :
         {placement_case{m.x + 100, m.y + 80, true}, placement_case{m.x + m.width - 1, m.y + m.height - 1, true},
          placement_case{m.x + m.width, m.y + 80, false}, placement_case{m.x + 5000 + m.width, 5000 + m.height, false}}) {
        config_file& settings = config_file::instance();
        settings.set("window.saved_pos", true);
        settings.set_int("window.position_x", c.x);
        settings.set_int("window.position_y", c.y);
        // The position is queried without a step, so it must be applied during construction, which
        // is why the settings are written first.
        ux_window w("Flatscope", ctx);
        int x = 0, y = 0;
        glfwGetWindowPos(w.get_window(), &x, &y);
        EXPECT_EQ(x == c.x && y == c.y, c.applied) << c.x << "," << c.y << " placed at " << x << "," << y;
    }
}

TEST_F(window, the_font_size_setting_sizes_the_regular_font) {
    config_file::instance().set_int("window.font_size", 20);
    ux_window w("Flatscope", ctx);
    w.on_load = [] { return true; };
    ASSERT_TRUE(step(w));  // the first frame builds the fonts
    EXPECT_EQ(w.get_font_size(), 20);
    ASSERT_NE(w.get_font(), nullptr);
    EXPECT_EQ(w.get_font()->FontSize, 20.f);
    EXPECT_EQ(w.get_large_font()->FontSize, 21.f);
    EXPECT_EQ(w.get_monofont()->FontSize, 15.f);

    // A reload takes a changed size.
    config_file::instance().set_int("window.font_size", 18);
    w.request_reload();
    ASSERT_TRUE(step(w));
    EXPECT_EQ(w.get_font()->FontSize, 18.f);
}

// The icon code points (U+F000 to U+F8FF) that the viewer's and flatscope's
// sources write as UTF-8 or universal-character escapes.
std::set<ImWchar> icon_code_points_in_sources() {
    const std::regex escape(R"(\\xef\\x([89a-fA-F][0-9a-fA-F])\\x([89abAB][0-9a-fA-F])|\\u([fF][0-8][0-9a-fA-F]{2}))");
    std::set<ImWchar> found;
    for (const char* folder : {"common/viewer/shell/src", "common/viewer/shell/include", "common/viewer/toasts/src",
                               "common/viewer/toasts/include", "common/viewer/blocks/src", "common/viewer/blocks/include",
                               "common/viewer/core/src", "common/viewer/core/include", "tools/flatscope/app/src",
                               "tools/flatscope/core/src", "tools/flatscope/core/include"}) {
        // Throws if a folder does not exist, so a moved source folder fails the test instead of
        // quietly shrinking the set.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(DS_SOURCE_ROOT) + "/" + folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator m(source.begin(), source.end(), escape), end; m != end; ++m) {
                if ((*m)[3].matched) {
                    found.insert(static_cast<ImWchar>(std::stoi((*m)[3].str(), nullptr, 16)));
                } else {
                    const int b1 = std::stoi((*m)[1].str(), nullptr, 16), b2 = std::stoi((*m)[2].str(), nullptr, 16);
                    // Each continuation byte carries six bits. For EF 87 A6: 87 gives 7, shifted
                    // to 1C0, and A6 gives 26, which together make U+F1E6.
                    found.insert(static_cast<ImWchar>(0xF000 | (b1 & 0x3F) << 6 | (b2 & 0x3F)));
                }
            }
        }
    }
    return found;
}

// Every icon the program draws is in each of the window's fonts: a missing
// one shows as "?".
TEST_F(window, every_drawn_icon_is_in_the_loaded_fonts) {
    const std::set<ImWchar> icons = icon_code_points_in_sources();
    // Guards against an empty scan, with which the loops below would pass without checking
    // anything.
    ASSERT_GT(icons.size(), 20u);
    EXPECT_EQ(icons.count(0xF1E6), 1u);  // the USB link's plug
    ux_window w("Flatscope", ctx);
    w.on_load = [] { return true; };
    ASSERT_TRUE(step(w));  // the first frame builds the fonts
    for (ImFont* font : {w.get_font(), w.get_large_font(), w.get_monofont()}) {
        ASSERT_NE(font, nullptr);
        // The lookup without fallback returns null for a missing glyph; the ordinary one would
        // return the substitute and hide the gap.
        for (const ImWchar c : icons)
            EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                << "U+" << std::hex << std::uppercase << static_cast<int>(c) << " missing in the font of size "
                << font->FontSize;
    }
}

}  // namespace
}  // namespace kv2

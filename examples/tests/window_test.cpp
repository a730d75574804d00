#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <korvane2/kv2_test_hooks.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "example_window.h"
#include "gl_context.h"
#include "renderers.h"
#include "screen_probe.h"

namespace examples::test {
namespace {

using kv2::test::screen_pixel;

bool is_black(const std::array<int, 3>& p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }
bool is_grey(const std::array<int, 3>& p) { return std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8; }

// Pixels of a block that are not black.
int lit_pixels(GLFWwindow* w, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += !is_black(screen_pixel(w, x, y));
    return n;
}

// A window of 1280 x 960 on the simulated camera; show() puts what was drawn
// on the screen.
class ExampleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"devices": [{"serial": "W1", "sensors": ["depth", "color", "motion"]}]})", &e);
        ASSERT_EQ(e, nullptr);
        // A first GL window loads the driver and pins its modules, so that the
        // leak checker can name (and suppress) the driver's allocations.
        static const bool pinned = [] {
            kv2::test::gl_window first;
            return true;
        }();
        (void)pinned;
        window = std::make_unique<example_window>(1280, 960, "example window test");
        ASSERT_TRUE(static_cast<bool>(*window));  // the first step sets the projection
        ASSERT_EQ(window->width(), 1280);
        ASSERT_EQ(window->height(), 960);
    }
    // The next step presents what was drawn.
    void show() {
        ASSERT_TRUE(static_cast<bool>(*window));
        glFinish();
    }
    // One frameset of the streams of `cfg`, where every stream has a frame.
    kv2::frameset frames_of(kv2::config& cfg) {
        cfg.set_syncer_mode(KV2_SYNCER_MODE_WAIT_FOR_FULL_FRAMESET);
        pipe.start(cfg);
        kv2::frameset fs = pipe.wait_for_frames(10000);
        pipe.stop();
        return fs;
    }
    std::unique_ptr<example_window> window;
    kv2::pipeline pipe;
};

TEST_F(ExampleWindow, EmptyMapShowsTheHintAtItsPlace) {
    window->display_frame_map({});
    show();
    // The hint starts at 40 % of the width on the middle line and nowhere else.
    EXPECT_GT(lit_pixels(window->handle(), 512, 472, 600, 482), 20);
    EXPECT_EQ(lit_pixels(window->handle(), 300, 472, 505, 482), 0);
    EXPECT_EQ(lit_pixels(window->handle(), 512, 400, 600, 460), 0);
}

TEST_F(ExampleWindow, MapOfThreeFramesFillsAGridOfTwoByTwo) {
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    kv2::frameset fs = frames_of(cfg);
    ASSERT_EQ(fs.size(), 3u);
    std::map<int, kv2::frame> map;
    for (size_t i = 0; i < fs.size(); ++i) map[fs[i].get_profile().unique_id()] = fs[i];
    window->display_frame_map(map);
    show();
    // Cells in key order: (0, 0), (640, 0), then column 0 of row 1; the
    // fourth cell stays empty.
    const std::array<std::pair<int, int>, 3> cells{{{0, 0}, {640, 0}, {0, 480}}};
    int k = 0;
    for (const auto& [id, f] : map) {
        const auto [cx, cy] = cells[k++];
        SCOPED_TRACE(kv2_stream_to_string(f.get_profile().stream_type()));
        EXPECT_GT(lit_pixels(window->handle(), cx + 300, cy + 220, cx + 340, cy + 260), 1500);
        const auto centre = screen_pixel(window->handle(), cx + 320, cy + 240);
        // Depth is shown colourised, infrared as grey levels.
        if (f.get_profile().stream_type() == KV2_STREAM_DEPTH) { EXPECT_FALSE(is_grey(centre)); }
        if (f.get_profile().stream_type() == KV2_STREAM_INFRARED) { EXPECT_TRUE(is_grey(centre)); }
    }
    EXPECT_EQ(lit_pixels(window->handle(), 700, 540, 1260, 940), 0);
}

// Each picture's stream name at its top-left corner: white letters on a
// dark ground, also over the light colour picture and the yellow of the
// near depth.
TEST_F(ExampleWindow, StreamLabelsReadOnLightPictures) {
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    kv2::frameset fs = frames_of(cfg);
    ASSERT_EQ(fs.size(), 2u);
    std::map<int, kv2::frame> map;
    std::vector<kv2::frame> ordered;
    for (size_t i = 0; i < fs.size(); ++i) map[fs[i].get_profile().unique_id()] = fs[i];
    for (const auto& [id, f] : map) ordered.push_back(f);
    window->display_frame_map(map);
    show();
    kv2::test::keep_screenshot(window->handle(), "example_labels");
    const auto is_white = [](const std::array<int, 3>& p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; };
    const auto is_dark = [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2] < 150; };
    for (size_t k = 0; k < ordered.size(); ++k) {
        SCOPED_TRACE(kv2_stream_to_string(ordered[k].get_profile().stream_type()));
        // The picture's edges as the screen shows them, in its half of the window.
        const int mid_x = 320 + 640 * static_cast<int>(k);
        const auto lit = [&](int x, int y) {
            return !is_black(screen_pixel(window->handle(), x, y)) || !is_black(screen_pixel(window->handle(), x + 1, y));
        };
        int top = 0, left = 640 * static_cast<int>(k), bottom = 959;
        while (top < 960 && !lit(mid_x, top)) ++top;
        while (bottom > top && !lit(mid_x, bottom)) --bottom;
        const int mid_y = (top + bottom) / 2;
        while (left < mid_x && !lit(left, mid_y)) ++left;
        int right = left;
        while (right < 640 * static_cast<int>(k) + 639 && lit(right + 1, mid_y)) ++right;
        ASSERT_LT(top, bottom) << "no picture";
        const int x = left + static_cast<int>((right - left + 1) * 0.05f);
        const int y = top + static_cast<int>((bottom - top + 1) * 0.05f);
        // The picture itself, right of the label, is light.
        const auto beside = screen_pixel(window->handle(), x + 60, y - 3);
        EXPECT_GT(beside[0] + beside[1] + beside[2], 300) << "the test wants a light picture";
        int white = 0, dark = 0, other = 0;
        for (int py = y - 8; py < y + 1; ++py)
            for (int px = x - 1; px < x + 28; ++px) {
                const auto p = screen_pixel(window->handle(), px, py);
                ++(is_white(p) ? white : is_dark(p) ? dark : other);
            }
        EXPECT_GT(white, 20) << "no letters";
        EXPECT_GT(dark, 60) << "no dark ground under the letters";
        EXPECT_LT(other, (white + dark + other) / 5) << "letters over the light picture";
    }
}

TEST_F(ExampleWindow, FramesetIsOrderedByStreamAndSkipsRawDepth) {
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    kv2::frameset fs = frames_of(cfg);
    // Two shown frames side by side: colour (stream 2) left, infrared right.
    window->display_frameset(fs, {0, 0, 1280, 960});
    show();
    const auto left = screen_pixel(window->handle(), 320, 480);
    const auto right = screen_pixel(window->handle(), 960, 480);
    EXPECT_FALSE(is_black(left));
    EXPECT_FALSE(is_black(right));
    EXPECT_TRUE(is_grey(right));
    // The layout: 2 columns of 640 x 960 cells, frames fitted to 614.4 x 460.8.
    const auto cells = layout_frame_grid({0, 0, 1280, 960}, {fs[0], fs[1]});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FLOAT_EQ(cells[1].x, 640 + 12.8f);
    EXPECT_FLOAT_EQ(cells[1].w, 614.4f);
    EXPECT_EQ(lit_pixels(window->handle(), 300, 20, 340, 200), 0);  // above the fitted frames
}

TEST_F(ExampleWindow, FramesetOfOnlyRawDepthDrawsNothing) {
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    kv2::frameset fs = frames_of(cfg);
    window->display_frameset(fs, {0, 0, 1280, 960});
    show();
    EXPECT_EQ(lit_pixels(window->handle(), 600, 440, 680, 520), 0);
}

TEST(FrameGrid, SingleFrameIsFittedIntoTheMarginsOfItsCell) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(nullptr, &e);
    kv2::pipeline pipe;
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
    pipe.start(cfg);
    kv2::frameset fs = pipe.wait_for_frames(10000);
    pipe.stop();
    const auto r = layout_frame_grid({0, 0, 1280, 960}, {fs[0]});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FLOAT_EQ(r[0].x, 25.6f);
    EXPECT_NEAR(r[0].y, 38.4f, 1e-4);  // 19.2 + 19.2 in float
    EXPECT_FLOAT_EQ(r[0].w, 1228.8f);
    EXPECT_FLOAT_EQ(r[0].h, 921.6f);
    for (const view_rect bad : {view_rect{0, 0, 0, 960}, view_rect{0, 0, 1280, -1}})
        EXPECT_THROW(layout_frame_grid(bad, {fs[0]}), std::runtime_error);
    EXPECT_THROW(layout_frame_grid({0, 0, 1280, 960}, {}), std::runtime_error);
}

TEST_F(ExampleWindow, RawDepthCannotBeUploadedDirectly) {
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    kv2::frameset fs = frames_of(cfg);
    stream_texture t;
    try {
        t.upload_and_draw(fs[0], {0, 0, 640, 480}, 1);
        FAIL() << "uploaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The requested format is not supported by this demo!");
    }
}

TEST_F(ExampleWindow, HandlersGetReleasesAndLeftButtonOnly) {
    std::vector<int> released;
    std::vector<bool> left;
    window->key_release_handler = [&](int k) { released.push_back(k); };
    window->left_button_handler = [&](bool down) { left.push_back(down); };
    // GLFW's callbacks are what the window installed; call them as GLFW would.
    GLFWwindow* w = window->handle();
    auto key = glfwSetKeyCallback(w, nullptr);
    glfwSetKeyCallback(w, key);
    auto button = glfwSetMouseButtonCallback(w, nullptr);
    glfwSetMouseButtonCallback(w, button);
    key(w, GLFW_KEY_A, 0, GLFW_PRESS, 0);
    key(w, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    key(w, GLFW_KEY_A, 0, GLFW_RELEASE, 0);
    button(w, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    button(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    button(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_EQ(released, std::vector<int>{GLFW_KEY_A});
    EXPECT_EQ(left, (std::vector<bool>{true, false}));
}

bool is_white(const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// White pixels of a block.
int white_pixels(GLFWwindow* w, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += is_white(screen_pixel(w, x, y));
    return n;
}

// Where the gizmo puts a point, in window pixels, for a frame drawn into the
// whole 1280 x 960 window: fitted to 1280 x 720 at y = 120.
std::array<float, 2> gizmo_point(float x, float y, float z, float w = 1) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-2.8, 2.8, -2.4, 2.4, -7, 7);
    glRotatef(25, 1, 0, 0);
    glTranslatef(0, -0.33f, -1);
    glRotatef(-135, 0, 1, 0);
    glRotatef(180, 0, 0, 1);
    glRotatef(-90, 0, 1, 0);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glPopMatrix();
    const float nx = p[0] * x + p[4] * y + p[8] * z + p[12] * w;
    const float ny = p[1] * x + p[5] * y + p[9] * z + p[13] * w;
    return {(nx + 1) / 2 * 1280, 120 + (1 - ny) / 2 * 720};
}

// One sample of a motion stream of the simulated camera.
kv2::frame motion_sample(kv2::pipeline& pipe, kv2_stream stream) {
    kv2::config cfg;
    cfg.enable_stream(stream);
    pipe.start(cfg);
    kv2::frameset fs = pipe.wait_for_frames(10000);
    pipe.stop();
    return fs[0];
}

TEST_F(ExampleWindow, MotionSampleIsDrawnAsAnArrowWithItsLabels) {
    // The accelerometer at rest: about (0, -9.81, 0).
    kv2::frame f = motion_sample(pipe, KV2_STREAM_ACCEL);
    ASSERT_TRUE(f.is<kv2::motion_frame>());
    const kv2_vector v = kv2::motion_frame(f).get_motion_data();
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    ASSERT_GT(n, 9.0f);
    window->display_frame(f, {0, 0, 1280, 960});
    show();
    GLFWwindow* w = window->handle();
    // The title at 5 % of the fitted rectangle.
    EXPECT_GT(white_pixels(w, 64, 150, 160, 160), 10);
    // A white line runs from the gizmo's centre to the unit arrow's tip.
    const auto o = gizmo_point(0, 0, 0);
    const auto tip = gizmo_point(v.x / n, v.y / n, v.z / n);
    for (float t : {0.3f, 0.5f, 0.7f, 0.9f}) {
        const int x = static_cast<int>(o[0] + t * (tip[0] - o[0]));
        const int y = static_cast<int>(o[1] + t * (tip[1] - o[1]));
        EXPECT_GT(white_pixels(w, x - 2, y - 2, x + 3, y + 3), 0) << "at " << t << " of the arrow";
    }
    // The components' label sits at the tip (the gizmo's offset aside, which
    // a direction does not take) and reads to the right, not at the opposite end.
    const auto dir = gizmo_point(v.x / n, v.y / n, v.z / n, 0);
    const int lx = static_cast<int>(dir[0]), ly = static_cast<int>(dir[1]);
    EXPECT_LT(std::abs(ly - tip[1]), 40);
    EXPECT_GT(white_pixels(w, lx + 4, ly - 12, lx + 110, ly + 12), 40);
    const int mirrored = static_cast<int>(2 * o[1] - tip[1]);
    EXPECT_EQ(white_pixels(w, lx + 20, mirrored - 12, lx + 110, mirrored + 12), 0);
    // The gizmo's coloured axes.
    int coloured = 0;
    for (int y = 300; y < 660; y += 3)
        for (int x = 440; x < 840; x += 3) coloured += !is_grey(screen_pixel(w, x, y));
    EXPECT_GT(coloured, 20);
    EXPECT_EQ(motion_vector_label(0, 9.81f, 0), "(0.000,9.810,0.000)");
    EXPECT_EQ(motion_length_label(9.81f), "9.81");
}

TEST_F(ExampleWindow, MotionSampleNearZeroIsADotWithoutArrowOrLabels) {
    // The gyro at rest reads only its noise, far below 0.01.
    kv2::frame f = motion_sample(pipe, KV2_STREAM_GYRO);
    const kv2_vector v = kv2::motion_frame(f).get_motion_data();
    ASSERT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.01f);
    window->display_frame(f, {0, 0, 1280, 960});
    show();
    GLFWwindow* w = window->handle();
    const auto o = gizmo_point(0, 0, 0);
    const int ox = static_cast<int>(o[0]), oy = static_cast<int>(o[1]);
    EXPECT_GT(white_pixels(w, ox - 3, oy - 3, ox + 4, oy + 4), 30);  // the filled dot
    // Nothing white around it within the gizmo's reach: no arrow, no labels.
    int white = 0;
    for (int y = oy - 240; y < oy + 240; y += 2)
        for (int x = ox - 260; x < ox + 260; x += 2)
            if (std::abs(x - ox) > 15 || std::abs(y - oy) > 15) white += is_white(screen_pixel(w, x, y));
    EXPECT_EQ(white, 0);
}

TEST_F(ExampleWindow, PoseIsPrintedAsTitleAndFourLines) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"serial": "P1", "sensors": ["pose"]}]})", &e);
    ASSERT_EQ(e, nullptr);
    kv2::frame f = motion_sample(pipe, KV2_STREAM_POSE);
    ASSERT_TRUE(f.is<kv2::pose_frame>());
    EXPECT_EQ(pose_title(f.get_profile()), f.get_profile().stream_name());  // index 0: the name alone
    window->display_frame(f, {0, 0, 1280, 960});
    show();
    GLFWwindow* w = window->handle();
    // Lines at 20, 30, 40 and 50 % of the fitted 1280 x 720, from 5 % of its width.
    for (int share : {20, 30, 40, 50}) {
        const int y = 120 + 720 * share / 100;
        EXPECT_GT(white_pixels(w, 64, y - 8, 300, y + 2), 40) << "line at " << share << " %";
        EXPECT_EQ(white_pixels(w, 0, y - 8, 60, y + 2), 0);
    }
    EXPECT_EQ(white_pixels(w, 64, 120 + 720 * 25 / 100 - 8, 600, 120 + 720 * 25 / 100 + 2), 0);  // between lines
    EXPECT_GT(white_pixels(w, 64, 150, 160, 160), 10);  // the title
}

}  // namespace
}  // namespace examples::test

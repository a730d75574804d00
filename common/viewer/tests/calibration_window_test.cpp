// The calibration window drawn on screen over the simulated camera: its
// title, buttons, labels and the table's values reach the screen.
#include "viewer/blocks/calibration_model.h"

#include "gl_context.h"
#include "screen_probe.h"
#include "viewer/shell/ux_window.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <chrono>

namespace kv2 {
namespace {

// Draws the calibration popup in a real window and judges it by the pixels that reach the screen.
// Each call of `frame` puts a borderless viewport over the whole window and lets the model draw
// itself there, collecting its error text. The test requests the popup, draws for a while, then
// counts pixels of an expected colour in bands of it.
class calibration_window : public ::testing::Test {
protected:
    void SetUp() override {
        { test::gl_window warm_up; }
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"seed": 1})", &e);
        error::handle(e);
        window = std::make_unique<ux_window>("Flatscope", ctx.get().get());
        window->on_load = [] { return true; };
        model = std::make_unique<calibration_model>(ctx.query_devices()[0], nullptr);
    }
    void TearDown() override {
        // The model goes first, while the window it was drawn in still exists.
        model.reset();
        window.reset();
    }
    bool frame() {
        if (!*window) return false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(window->width()), static_cast<float>(window->height())));
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
        model->update(*window, error);
        ImGui::End();
        return true;
    }
    // Pixels of a band of the popup (popup coordinates) close to `colour`.
    int pixels_like(int x, int y, int w, int h, std::array<int, 3> colour, int tolerance = 40) {
        // Assumes a popup of 620 x 500 centred in the window: at a width of 1280 its left edge is
        // at 330. A smaller window gives 0.
        const int px = std::max(0, (window->width() - 620) / 2), py = std::max(0, (window->height() - 500) / 2);
        int n = 0;
        for (const auto& p : test::screen_pixels(window->get_window(), px + x, py + y, w, h))
            n += std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) <= tolerance;
        return n;
    }

    context ctx;
    std::unique_ptr<ux_window> window;
    std::unique_ptr<calibration_model> model;
    std::string error;
};

TEST_F(calibration_window, title_buttons_labels_and_values_are_drawn) {
    ASSERT_TRUE(frame());  // past the splash
    // Only a request; the popup opens in the frames drawn afterwards.
    model->open_requested = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(frame());
    EXPECT_EQ(error, "");
    ASSERT_EQ(model->calibration.size(), 512u);
    // White and the text colour differ by 60 + 42 + 26 = 128 in total, more than twice the
    // tolerance of 40, so no pixel counts as both.
    const std::array<int, 3> white{255, 255, 255}, text{195, 213, 229}, popup{36, 44, 51};
    struct band {
        const char* what;
        int x, y, w, h;
        std::array<int, 3> colour;
        int at_least;
    } bands[] = {
        {"popup background", 5, 440, 600, 20, popup, 2000},
        {"title", 180, 5, 260, 30, white, 40},
        {"Load and Save buttons", 180, 40, 180, 30, text, 40},
        {"labels of the table", 15, 90, 170, 260, text, 40},
        {"values of the table", 205, 90, 370, 260, text, 300},
        {"checkbox and Cancel", 10, 465, 480, 30, text, 30},
    };
    // `EXPECT` rather than `ASSERT`, so one run names each band that falls short.
    for (const auto& b : bands) EXPECT_GE(pixels_like(b.x, b.y, b.w, b.h, b.colour), b.at_least) << b.what;
}

}  // namespace
}  // namespace kv2

// A metric plot opened in a window of its own, read back from the screen:
// its line spans the box for values in a narrow band, and no caption lies
// over it.
#include "flatscope/metric_plot_view.h"
#include "flatscope/metrics.h"
#include "gldriver/gl_driver.h"

#include <core/clock.h>
#include <korvane2/kv2.h>
#include <viewer/shell/ux_window.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <memory>

// Xlib's macros (None, Status, ...) come last.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "font_size_setting.h"
#include "screen_probe_x11.h"

namespace kv2::flatscope {
namespace {

using namespace std::chrono_literals;

TEST(MetricPlotWindow, TheLineOfANarrowBandSpansTheBoxWithoutACaptionOverIt) {
    gldriver::pin_gl_driver();
    kv2_error* e = nullptr;
    const std::unique_ptr<kv2_context, void (*)(kv2_context*)> ctx(kv2_create_context_ex(KV2_API_VERSION, nullptr, &e),
                                                                   kv2_delete_context);
    ASSERT_EQ(e, nullptr);
    ux_window window("plot", ctx.get());
    window.on_load = [] { return true; };
    ASSERT_TRUE(static_cast<bool>(window));

    manual_clock clock;
    metric_plot plot("Fill-Rate", 0, 100, "%", "help\n", false, clock);
    // A fill rate between 96.5 and 97.5 %, half a period over the ring.
    for (int i = 0; i < 200; ++i) plot.add_value(97.f + 0.5f * std::sin(static_cast<float>(i) * 3.14159f / 200));
    clock.advance(2s);
    plot.add_validity_sample(true);
    const metric_plot::frame_view view = plot.take_frame_view();
    ASSERT_TRUE(view.visible);

    ImVec2 min, max;
    for (int frame = 0; frame < 3; ++frame) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({320, 400});
        ImGui::Begin("panel");
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(plot.label().c_str()), 1);
        render(plot, view, {});
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        ImGui::End();
        ASSERT_TRUE(static_cast<bool>(window));  // presents the frame
    }
    ASSERT_EQ(max.x - min.x, 270);
    ASSERT_EQ(max.y - min.y, 50);
    const int x = static_cast<int>(min.x), y = static_cast<int>(min.y), w = 270, h = 50;
    const auto pixels = test::screen_pixels(glfwGetX11Display(), glfwGetX11Window(window.get_window()), x, y, w, h);
    // The line's grey against the box's dark ground; text in the pale blue.
    const auto line = [](const std::array<int, 3>& p) {
        return p[0] > 110 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
    };
    const auto text = [](const std::array<int, 3>& p) { return p[2] > 180 && p[2] > p[0] + 20; };
    int top = h, bottom = -1, lettered = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const auto& p = pixels[static_cast<size_t>(r * w + c)];
            if (line(p)) top = std::min(top, r), bottom = std::max(bottom, r);
            lettered += text(p);
        }
    ASSERT_GE(bottom, 0) << "no line in the plot";
    EXPECT_GT(bottom - top, h / 2) << "the line keeps to rows " << top << " to " << bottom;
    EXPECT_EQ(lettered, 0) << "a caption over the plot";
}

// Each metric's description under its open node, at the Settings slider's
// sizes and at 12: its text box shows every line whole, with no text in
// the box's right margin and no scrollbar hiding lines.
TEST(MetricPlotWindow, EachDescriptionIsWholeInsideItsBoxAtEachFontSize) {
    gldriver::pin_gl_driver();
    kv2_error* e = nullptr;
    const std::unique_ptr<kv2_context, void (*)(kv2_context*)> ctx(kv2_create_context_ex(KV2_API_VERSION, nullptr, &e),
                                                                   kv2_delete_context);
    ASSERT_EQ(e, nullptr);
    font_size_setting font_size;
    for (const int size : {12, 16, 20}) {
        font_size.set(size);
        ux_window window("plot", ctx.get());
        window.on_load = [] { return true; };
        ASSERT_TRUE(static_cast<bool>(window));
        for (const metric_definition& m : depth_metrics) {
            SCOPED_TRACE(std::string(m.name) + " at font size " + std::to_string(size));
            manual_clock clock;
            metric_plot plot(m.name, m.min, m.max, m.units, m.description, false, clock);
            for (int i = 0; i < 20; ++i) plot.add_value(m.min + (m.max - m.min) / 2);
            clock.advance(2s);
            plot.add_validity_sample(true);
            const metric_plot::frame_view view = plot.take_frame_view();
            ImGuiWindow* box = nullptr;
            for (int frame = 0; frame < 3; ++frame) {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({320, static_cast<float>(window.height())});
                ImGui::Begin("panel");
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(plot.label().c_str()), 1);
                render(plot, view, {window.get_font(), window.get_large_font()});
                const ImGuiWindow* panel = ImGui::GetCurrentWindow();
                ImGui::End();
                ASSERT_TRUE(static_cast<bool>(window));  // presents the frame
                ASSERT_EQ(window.get_font()->FontSize, static_cast<float>(size));
                box = nullptr;  // the description's text box, the panel's child
                for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                    if (w->ParentWindow == panel && w->WasActive) box = w;
            }
            ASSERT_TRUE(box) << "no description box";
            EXPECT_FALSE(box->ScrollbarY) << "a scrollbar hides lines of the description";
            // The light text in the box's right margin, inside its border.
            const int x = static_cast<int>(box->Pos.x + box->Size.x) - 8, y = static_cast<int>(box->Pos.y) + 1;
            const int h = static_cast<int>(box->Size.y) - 2;
            const auto margin =
                test::screen_pixels(glfwGetX11Display(), glfwGetX11Window(window.get_window()), x, y, 6, h);
            int lettered = 0;
            for (const auto& p : margin) lettered += p[2] > 120 && p[2] > p[0] + 10;
            EXPECT_EQ(lettered, 0) << "the description runs to the box's right edge";
        }
    }
}

}  // namespace
}  // namespace kv2::flatscope

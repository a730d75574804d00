/*
 * Checks the slider's value snapping and two ImGui drawing helpers. The snapping cases are plain
 * calls and need no window. The other tests run inside an ImGui frame and window that the fixture
 * opens before each test and closes after it, so the helpers draw for real and the tests read back
 * what ImGui recorded: item rectangles, draw commands and item flags.
 */
#include "viewer/shell/imgui_helpers.h"

#include "gl_context.h"

#include <imgui_internal.h>

#include "printable.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv2 {
namespace {

struct snap_case {
    float raw;
    bool dragging;
    int expected;
};

// GoogleTest finds this function through the argument's namespace and prints the case with it.
void PrintTo(const snap_case& c, std::ostream* os) {
    *os << test::printable(std::to_string(c.raw), 6) << (c.dragging ? "_dragged" : "_released");
}

class slider_snapping : public ::testing::TestWithParam<snap_case> {};

TEST_P(slider_snapping, stores_the_snapped_clamped_value) {
    const snap_case& c = GetParam();
    // While dragging, the value goes to the nearest multiple of 10: 37.2 gives 40. Once released,
    // it goes to the nearest whole number: 37.2 gives 37.
    EXPECT_EQ(snap_slider_value(c.raw, c.dragging, 0, 100, 10), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, slider_snapping,
                         ::testing::Values(snap_case{37.2f, true, 40}, snap_case{34.9f, true, 30},
                                           snap_case{35.f, true, 40},  // halves away from zero
                                           snap_case{120.f, true, 100}, snap_case{-4.f, true, 0},
                                           snap_case{37.2f, false, 37}, snap_case{37.5f, false, 38},
                                           snap_case{-0.4f, false, 0}));

class imgui_frame : public ::testing::Test {
protected:
    void SetUp() override {
        imgui.begin();
        // Position and size apply to the next Begin, so both are set before it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("test");
    }
    void TearDown() override {
        ImGui::End();
        imgui.end();
    }
    test::imgui_context imgui;
};

TEST_F(imgui_frame, combo_placeholder_is_clipped_before_the_arrow) {
    const char* items[] = {"a much longer item text than the box can show at all"};
    int index = -1;
    ImGui::SetNextItemWidth(120);
    EXPECT_FALSE(draw_combo_with_placeholder("##combo", index, items, 1));
    EXPECT_EQ(index, -1);
    // The second combo starts at the same x with the same width, so these left and right edges
    // hold for it too.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();

    ImGui::SetNextItemWidth(120);
    index = 0;
    draw_combo_with_placeholder("##combo2", index, items, 1);

    // The last draw command holds the preview text, clipped 20 px before the right edge.
    const ImDrawList* draw = ImGui::GetWindowDrawList();
    bool clipped = false;
    for (const ImDrawCmd& cmd : draw->CmdBuffer)
        if (cmd.ClipRect.x == min.x && cmd.ClipRect.z == min.x + size.x - 20.f) clipped = true;
    EXPECT_TRUE(clipped);
}

TEST_F(imgui_frame, disabled_scope_wraps_only_when_asked_and_ends_on_throw) {
    auto disabled_now = [] { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; };
    bool seen = false;
    draw_disabled_if(true, [&] { seen = disabled_now(); });
    EXPECT_TRUE(seen);
    draw_disabled_if(false, [&] { seen = disabled_now(); });
    EXPECT_FALSE(seen);
    // A disabled state left open by the throw would also disable whatever the window draws next.
    EXPECT_THROW(draw_disabled_if(true, [] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(disabled_now());
}

}  // namespace
}  // namespace kv2

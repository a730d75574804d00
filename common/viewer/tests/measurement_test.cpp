/*
 * Checks how lengths and areas are written and how the measuring tool answers clicks, drags, undo
 * and clearing. The fixture owns the window, the ImGui context and the tool, and collects the
 * tool's log lines. Its frame() plays one window frame: input, then the hovered point, then
 * drawing; clicks are pairs of such frames. The clock, the shift key and the panel are fixture
 * state that the next frame reads, so a test changes them before it clicks.
 */
#include "viewer/blocks/measurement.h"

#include "gl_context.h"

#include <core/config_file.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kv2 {
namespace {

TEST(measurement_format, lengths_and_areas) {
    struct row {
        float value;
        bool metric;
        std::string text;
    };
    // Without metric units, small lengths still read in millimetres (0.02 gives 20 mm). Larger
    // ones go to inches, feet and yards: 0.1 / 0.0254 = 3.94 in, 0.5 / 0.3048 = 1.64 ft, 2 /
    // 0.9144 = 2.19 yd.
    const row rows[] = {
        {0.005f, true, "5 mm"},    {0.25f, true, "25 cm"},   {2.5f, true, "2.5 m"},
        {0.02f, false, "20 mm"},   {0.1f, false, "3.94 in"}, {0.5f, false, "1.64 ft"},
        {2.f, false, "2.19 yd"},   {0.f, true, "0 mm"},
    };
    for (const row& r : rows) EXPECT_EQ(length_to_string(r.value, r.metric), r.text) << r.value;
    EXPECT_EQ(area_to_string(0.123f), "0.12 m");
    EXPECT_EQ(area_to_string(0.f), "0 m");
}

// Drives the tool with synthetic frames. GL draws into a 1000 x 1000
// viewport with identity matrices, so the scene point (x, y, z) sits at
// window pixel ((x + 1) * 500, 1000 - (y + 1) * 500).
class measurement_test : public ::testing::Test {
protected:
    void SetUp() override {
        glViewport(0, 0, 1000, 1000);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        tool->on_log = [this](const std::string& line) { log.push_back(line); };
        tool->enable();
    }
    // enable() persists its choice in the process-wide store.
    void TearDown() override { config_file::instance().remove("viewer_model.is_measuring"); }

    static float2 pixel(const float3& p) { return {(p.x + 1) * 500, 1000 - (p.y + 1) * 500}; }

    // One window frame with the cursor over `p` (a surface point).
    void frame(const float3& p, bool left, bool right = false, bool undo = false, float2 offset = {}) {
        // Each frame takes 0.1 s, so the press and release of click() are 0.1 s apart.
        now += 0.1;
        measurement_input in;
        in.cursor = pixel(p);
        in.cursor.x += offset.x;
        in.cursor.y += offset.y;
        in.left = left;
        in.right = right;
        in.shift = shift;
        in.undo_key = undo;
        in.fb_height = 1000;
        in.now = now;
        imgui.begin(1000, 1000);
        tool->update_input(in, panel);
        tool->on_hover(p, {0, 0, -1});
        tool->draw(in);
        imgui.end();
    }
    void click(const float3& p) {
        frame(p, true);
        frame(p, false);
    }
    void right_click(const float3& p) {
        frame(p, false, true);
        frame(p, false, false);
    }

    // Declared before the tool, so it is created first and destroyed last; the GL calls in SetUp
    // need its context.
    test::gl_window window;
    test::imgui_context imgui;
    std::unique_ptr<measurement> tool = std::make_unique<measurement>();
    std::vector<std::string> log;
    bool shift = false;
    double now = 10;
    rect panel{0, -60, 1000, 1000};  // the whole viewport below the header
};

TEST_F(measurement_test, two_clicks_measure_a_distance_and_a_third_starts_again) {
    click({0, 0, 0});
    EXPECT_TRUE(log.empty());
    click({0.1f, 0, 0});
    ASSERT_EQ(log, (std::vector<std::string>{"Measured distance of 10 cm"}));
    ASSERT_EQ(tool->current().edges.size(), 1u);
    // The edge runs from the newer point to the older one.
    EXPECT_EQ(tool->current().edges[0], (std::pair<int, int>{1, 0}));

    // Without shift, a click after a finished distance drops the old points and becomes the first
    // point of a new measurement.
    click({-0.5f, 0.5f, 0});
    EXPECT_EQ(tool->current().points.size(), 1u);
    EXPECT_TRUE(tool->current().edges.empty());
    EXPECT_EQ(log.size(), 1u);

    tool->on_log = [this](const std::string& line) { log.push_back(line); };
    tool->is_metric = [] { return false; };
    // The point kept from the last click is (-0.5, 0.5), so the distance is 0.5, which is 1.64 ft.
    click({0, 0.5f, 0});
    EXPECT_EQ(log.back(), "Measured distance of 1.64 ft");
}

TEST_F(measurement_test, closing_a_loop_logs_its_area_then_the_closing_edge) {
    struct row {
        const char* name;
        float3 a, b, c;
        std::string area, closing;
    };
    // The triangle's area is 0.4 * 0.3 / 2 = 0.06 and its closing edge is 0.3 long. Points on one
    // line enclose 0, but the closing edge of 0.4 is still logged.
    const row rows[] = {
        {"right triangle", {0, 0, 0}, {0.4f, 0, 0}, {0, 0.3f, 0}, "Measured area of 0.06 m",
         "Measured distance of 30 cm"},
        {"collinear", {0, 0, 0}, {0.2f, 0, 0}, {0.4f, 0, 0}, "Measured area of 0 m",
         "Measured distance of 40 cm"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The callback lives in the tool, so it is copied before the old tool is destroyed. The
        // new tool holds no points from the previous row.
        auto on_log = tool->on_log;
        tool = std::make_unique<measurement>();
        tool->on_log = on_log;
        tool->enable();
        log.clear();
        // With shift held, the third click extends the chain instead of starting again.
        shift = true;
        click(r.a);
        click(r.b);
        click(r.c);
        ASSERT_EQ(log.size(), 2u);
        // Clicking the first point again closes the loop and adds no fourth point. Log entries 0
        // and 1 are the first two edges.
        click(r.a);
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[2], r.area);
        EXPECT_EQ(log[3], r.closing);
        EXPECT_EQ(tool->current().points.size(), 3u);
        ASSERT_EQ(tool->current().polygons.size(), 1u);
        EXPECT_EQ(tool->current().polygons[0], (std::vector<int>{0, 1, 2}));
        shift = false;
    }
}

TEST_F(measurement_test, only_a_quick_still_press_inside_the_view_is_a_click) {
    // Held too long.
    frame({0, 0, 0}, true);
    // With the 0.1 s that frame() adds, the press lasts 0.6 s.
    now += 0.5;
    frame({0, 0, 0}, false);
    // Moved 100 pixels between press and release.
    frame({0, 0, 0}, true);
    frame({0, 0, 0}, false, false, false, {100, 0});
    // Released above the view (inside the header band).
    panel = {0, 100, 1000, 800};
    // The point lands at pixel row 1000 - 1.9 * 500 = 50, above the panel's top edge at 100.
    click({0, 0.9f, 0});
    EXPECT_TRUE(tool->current().points.empty());
    panel = {0, -60, 1000, 1000};

    tool->disable();
    click({0, 0, 0});
    EXPECT_TRUE(tool->current().points.empty());
    tool->enable();
    click({0, 0, 0});
    EXPECT_EQ(tool->current().points.size(), 1u);
}

TEST_F(measurement_test, right_click_clears_once_and_z_undoes) {
    click({0, 0, 0});
    click({0.1f, 0, 0});
    const size_t before = tool->history_size();
    // Held for several frames: one clear, one commit.
    for (int i = 0; i < 5; ++i) frame({0.5f, 0.5f, 0}, false, true);
    frame({0.5f, 0.5f, 0}, false);
    EXPECT_TRUE(tool->current().points.empty());
    EXPECT_EQ(tool->history_size(), before + 1);

    // The clear was a single state, so one undo brings back both points and their edge.
    frame({0.5f, 0.5f, 0}, false, false, true);
    EXPECT_EQ(tool->current().points.size(), 2u);
    EXPECT_EQ(tool->current().edges.size(), 1u);
    // Another undo steps over the whole second click.
    frame({0.5f, 0.5f, 0}, false, false, true);
    EXPECT_EQ(tool->current().points.size(), 1u);
    EXPECT_TRUE(tool->current().edges.empty());
}

TEST_F(measurement_test, the_history_keeps_the_newest_hundred_states) {
    click({0, 0, 0});
    click({0.1f, 0, 0});
    // A right click commits a state even when nothing is left to clear, so these 101 push the
    // states with points out of the history.
    for (int i = 0; i < 101; ++i) right_click({0.5f, 0.5f, 0});
    EXPECT_EQ(tool->history_size(), 100u);
    // Only empty states are left: undo finds nothing different.
    frame({0.5f, 0.5f, 0}, false, false, true);
    EXPECT_TRUE(tool->current().points.empty());
    // A single undo used up all 100 states, since it passes over those equal to the current one.
    EXPECT_EQ(tool->history_size(), 0u);
}

TEST_F(measurement_test, dragging_a_point_adjusts_its_edges_and_ends_on_release) {
    shift = true;
    click({0, 0, 0});
    click({0.4f, 0, 0});
    click({0, 0.3f, 0});
    click({0, 0, 0});
    // Building the loop has logged its distances and area; only lines from the drag should remain.
    log.clear();
    shift = false;
    now += 1;  // well after the last click: a press on a point grabs it
    frame({0.4f, 0, 0}, true);
    EXPECT_TRUE(tool->is_dragging());
    frame({0.8f, 0, 0}, true);
    EXPECT_FLOAT_EQ(tool->current().points[1].pos.x, 0.8f);
    frame({0.8f, 0, 0}, false);
    EXPECT_FALSE(tool->is_dragging());
    // Only what touches point 1 is reported: the edge to (0, 0) is now 0.8, the edge to (0, 0.3)
    // is sqrt(0.64 + 0.09) = 0.854, and the area is 0.8 * 0.3 / 2 = 0.12. The third edge has not
    // changed.
    EXPECT_EQ(log, (std::vector<std::string>{"Adjusted measurement to 80 cm", "Adjusted measurement to 85.4 cm",
                                             "Adjusted area of 0.12 m"}));
}

TEST_F(measurement_test, releasing_ends_the_drag_of_a_lone_point) {
    click({0, 0, 0});
    now += 1;
    frame({0, 0, 0}, true);
    EXPECT_TRUE(tool->is_dragging());
    frame({0.2f, 0, 0}, true);
    frame({0.2f, 0, 0}, false);
    EXPECT_FALSE(tool->is_dragging());
    EXPECT_FLOAT_EQ(tool->current().points[0].pos.x, 0.2f);
    // A point without edges or polygons has no measurement to adjust, so nothing is logged.
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace kv2

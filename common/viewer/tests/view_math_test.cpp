/*
 * Checks the viewer's geometry helpers with numbers that can be worked out by hand, without a
 * window or GL. The camera tests pass position, target, up vector and view matrix to one
 * controller step, which changes them in place, so each scenario starts from a fresh fixture. The
 * others call pure functions for the look-at matrix, quad subdivision, ruler labels and zone
 * corners. Besides values they pin down the order of results, since cells, labels and corners are
 * compared by index.
 */
#include "viewer/shell/view_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kv2 {
namespace {

// Rounding can push the cosine of parallel vectors slightly past 1, where acos returns NaN, hence
// the clamp. Neither vector may have zero length.
float angle_between(const float3& a, const float3& b) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z;
    const float n = std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z) * (b.x * b.x + b.y * b.y + b.z * b.z));
    return std::acos(std::clamp(d / n, -1.f, 1.f));
}

float distance(const float3& a, const float3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A 100 x 100 view looking at the origin from +z; the ball's centre is the
// pixel (50, 49) and its radius 100.
struct camera_fixture {
    float3 position{0, 0, 1}, target{0, 0, 0}, up{0, 1, 0};
    mat4f view{};
    // Describes one mouse move in pixels with the rotate button held. Fields not set here, such as
    // the wheel, keep their defaults.
    camera_input drag(int x0, int y0, int x1, int y1, float scale) {
        camera_input in;
        in.width = in.height = 100;
        in.prev_x = x0, in.prev_y = y0, in.x = x1, in.y = y1;
        in.rotate = true;
        in.rotation_scale = scale;
        return in;
    }
};

TEST(camera_controller, trackball_drags) {
    struct row {
        const char* name;
        int x0, y0, x1, y1;
        float scale;
        float expected_angle;
    };
    // A 20 pixel drag from the centre of a ball of radius 100 turns it by asin(0.2), about 0.201
    // rad.
    const float base = std::asin(20.f / 100.f);
    const row rows[] = {
        {"outside the ball", 200, 49, 220, 49, 1.f, 0.f},
        {"inside, scale 1", 50, 49, 70, 49, 1.f, base},
        {"inside, scale 3", 50, 49, 70, 49, 3.f, 3 * base},
        // The end point far outside counts as on the rim: a quarter turn.
        {"to far outside", 50, 49, 450, 49, 1.f, 3.14159265f / 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        camera_fixture c;
        const float3 before = c.position;
        camera_controller_step(c.position, c.target, c.up, c.view, c.drag(r.x0, r.y0, r.x1, r.y1, r.scale));
        EXPECT_NEAR(angle_between(before, c.position), r.expected_angle, 1e-3f);
        // Rotation must keep the camera on its orbit, at the starting distance of 1.
        EXPECT_NEAR(distance(c.position, c.target), 1.f, 1e-5f);
        // A horizontal drag turns about the up axis.
        EXPECT_NEAR(c.position.y, 0.f, 1e-5f);
        EXPECT_NEAR(c.up.y, 1.f, 1e-5f);
    }
    // Dragging right moves the camera to the left of the target.
    camera_fixture c;
    camera_controller_step(c.position, c.target, c.up, c.view, c.drag(50, 49, 70, 49, 1.f));
    // The camera looks along -z with +y up, so its right is +x and moving left means a negative x.
    EXPECT_LT(c.position.x, 0.f);
}

TEST(camera_controller, zoom_stops_short_of_the_target_only_without_rotation) {
    camera_fixture c;
    camera_input in;
    in.width = in.height = 100;
    // At distance 1 a wheel unit is worth 0.2, as the -100 case shows by going from z = 1 to 21.
    // Forward, 100 units would overshoot the target by 19, so the step has to stop 1e-5 in front
    // of it.
    in.wheel = 100;
    camera_controller_step(c.position, c.target, c.up, c.view, in);
    EXPECT_NEAR(distance(c.position, c.target), 1e-5f, 1e-6f);
    EXPECT_GT(c.position.z, 0.f);

    camera_fixture out;
    in.wheel = -100;
    camera_controller_step(out.position, out.target, out.up, out.view, in);
    EXPECT_NEAR(out.position.z, 21.f, 1e-4f);

    // While orbiting, the target travels with the camera.
    camera_fixture orbiting;
    in = orbiting.drag(50, 49, 50, 49, 1.f);
    // Start and end of the drag are the same pixel, so rotation is on but turns by nothing. Ten
    // units move 2 forward: the camera from 1 to -1, past the old target, and the target from 0 to
    // -2, which keeps them 1 apart.
    in.wheel = 10;
    camera_controller_step(orbiting.position, orbiting.target, orbiting.up, orbiting.view, in);
    EXPECT_NEAR(orbiting.position.z, -1.f, 1e-5f);
    EXPECT_NEAR(orbiting.target.z, -2.f, 1e-5f);
}

TEST(camera_controller, pan_moves_camera_and_target_together) {
    camera_fixture c;
    camera_input in;
    in.width = in.height = 100;
    in.dt = 1;
    in.pan = true;
    // Pixel y grows downwards, so going from 30 to 25 is 5 pixels up.
    in.prev_x = 10, in.x = 20, in.prev_y = 30, in.y = 25;
    camera_controller_step(c.position, c.target, c.up, c.view, in);
    // k = -0.1; dx = 10 along s = (1, 0, 0), dy = 5 along up.
    EXPECT_NEAR(c.target.x, -1.f, 1e-5f);
    EXPECT_NEAR(c.target.y, -0.5f, 1e-5f);
    EXPECT_NEAR(c.position.x, -1.f, 1e-5f);
    EXPECT_NEAR(c.position.z, 1.f, 1e-5f);
}

TEST(look_at_matrix, right_handed_and_flipped) {
    mat4f m{};
    // The second argument is a direction, not a point. The result is column-major, with the
    // translation in elements 12 to 14.
    look_at_matrix({0, 0, 1}, {0, 0, -1}, {0, 1, 0}, m);
    EXPECT_EQ(m, (mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1}));
    // The last argument negates the view's z, which shows in elements 10 and 14 only.
    look_at_matrix({0, 0, 1}, {0, 0, -1}, {0, 1, 0}, m, 1);
    EXPECT_EQ(m, (mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 1, 1}));

    // From the side: a point at the target lands on the view axis at -dist.
    look_at_matrix({2, 0, 0}, {-1, 0, 0}, {0, 1, 0}, m);
    const float x = 0, y = 0, z = 0;
    EXPECT_NEAR(m[0] * x + m[4] * y + m[8] * z + m[12], 0.f, 1e-6f);
    EXPECT_NEAR(m[2] * x + m[6] * y + m[10] * z + m[14], -2.f, 1e-6f);
    // A point above the target is above the view axis.
    EXPECT_NEAR(m[1] * 0 + m[5] * 1 + m[9] * 0 + m[13], 1.f, 1e-6f);
}

TEST(subdivide_quad, cells_in_order) {
    const quad3 unit{float3{0, 0, 0}, float3{1, 0, 0}, float3{1, 1, 0}, float3{0, 1, 0}};
    const auto cells = subdivide_quad(unit, 4);
    ASSERT_EQ(cells.size(), 16u);
    // Cells have the opposite winding to the quad: the second corner lies towards p3, not p1.
    EXPECT_EQ(cells[0], (quad3{float3{0, 0, 0}, float3{0, 0.25f, 0}, float3{0.25f, 0.25f, 0}, float3{0.25f, 0, 0}}));
    // The inner loop walks along p0 -> p3.
    EXPECT_EQ(cells[1][0], (float3{0, 0.25f, 0}));
    // With four cells a side, index 4 is the first one of the second step along p0 -> p1.
    EXPECT_EQ(cells[4][0], (float3{0.25f, 0, 0}));
    EXPECT_EQ(cells[15][2], (float3{1, 1, 0}));
    EXPECT_TRUE(subdivide_quad(unit, 0).empty());
    EXPECT_TRUE(subdivide_quad(unit, -2).empty());

    // A trapezoid: cells follow the bilinear map.
    const quad3 trapezoid{float3{0, 0, 1}, float3{4, 0, 1}, float3{3, 2, 1}, float3{1, 2, 1}};
    const auto halves = subdivide_quad(trapezoid, 2);
    ASSERT_EQ(halves.size(), 4u);
    // Cell 3 starts at the middle of both parameters: halfway between the bottom midpoint (2, 0)
    // and the top midpoint (2, 2), so at (2, 1).
    EXPECT_EQ(halves[3][0], (float3{2, 1, 1}));
    EXPECT_EQ(halves[3][2], (float3{3, 2, 1}));
}

// The maximum is rounded up and always labelled, and so is 0, even if the last gap is shorter: 31
// goes down in fours to 3 and then to 0.
TEST(ruler_labels, numbers_from_the_top_down_and_their_places) {
    struct row {
        float maximum;
        std::vector<int> values;
    } const rows[] = {
        {4.2f, {5, 4, 3, 2, 1, 0}},
        {20, {20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0}},
        {31, {31, 27, 23, 19, 15, 11, 7, 3, 0}},
        {1, {1, 0}},
        {0, {}},
        {-2, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.maximum);
        // 100 pixels a unit, text lines of 10.
        const float m = std::ceil(r.maximum);
        const auto labels = ruler_labels(r.maximum, 50, 50 + 100 * m, 10);
        std::vector<int> values;
        for (const auto& l : labels) values.push_back(l.value);
        EXPECT_EQ(values, r.values);
        // A maximum of 0 or less gives no labels, and front() and back() need at least one.
        if (labels.empty()) continue;
        EXPECT_FLOAT_EQ(labels.front().y, 50);
        EXPECT_FLOAT_EQ(labels.back().y, 50 + 100 * m - 10);  // 0 ends at the bottom
        // The first and last labels are left out because they are kept inside the ruler instead of
        // centred. For maximum 4.2, label 3 sits at 50 + 200 - 5 = 245.
        for (size_t i = 1; i + 1 < labels.size(); ++i)  // centred on their step
            EXPECT_FLOAT_EQ(labels[i].y, 50 + 100 * (m - labels[i].value) - 5);
    }
}

TEST(zone_quad, corners_in_reported_order_scaled) {
    // The eight numbers are x, y pairs; the scale takes 1000 to 1, and z is set to 0.
    const auto q = zone_quad({1000, -500, 3000, -500, 3000, 500, 1000, 500}, 0.001f);
    const float3 expected[4] = {{1, -0.5f, 0}, {3, -0.5f, 0}, {3, 0.5f, 0}, {1, 0.5f, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(q[i].y, expected[i].y);
        EXPECT_EQ(q[i].z, 0);
    }
    const auto on_2d = zone_quad({6400, 2560, 0, 0, 1, 2, 3, 4}, 0.1f);
    EXPECT_FLOAT_EQ(on_2d[0].x, 640);
    EXPECT_FLOAT_EQ(on_2d[0].y, 256);
}

}  // namespace
}  // namespace kv2

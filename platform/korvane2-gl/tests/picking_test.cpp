#include "picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kv2gl {
namespace {

// 90 degree perspective, aspect 1, near 0.1, far 10 (column-major).
mat4 perspective() {
    const float n = 0.1f, f = 10.f;
    mat4 m{};
    m[0] = 1.f;
    m[5] = 1.f;
    m[10] = (f + n) / (n - f);
    m[11] = -1.f;
    m[14] = 2.f * f * n / (n - f);
    return m;
}

// The SDK's +z looks ahead; GL's eye looks down -z.
mat4 flip_z() {
    mat4 m = identity();
    m[10] = -1.f;
    return m;
}

// A grid of points on the wall z = `depth`, 0.1 m apart, centred on the axis.
std::vector<kv2_vertex> wall(int width, int height, float depth) {
    std::vector<kv2_vertex> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v.push_back({{(x - (width - 1) / 2.f) * 0.1f, (y - (height - 1) / 2.f) * 0.1f, depth}});
    return v;
}

const viewport view{0, 0, 100, 100};

TEST(picking, takes_the_vertex_under_the_mouse_with_its_normal) {
    const auto v = wall(3, 3, 1.f);
    // The centre vertex (index 4) projects to the middle of the viewport.
    const pick_result r = pick_point(v.data(), 9, 3, perspective(), flip_z(), view, 50, 50, 3);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.index, 4u);
    EXPECT_FLOAT_EQ(r.point[2], 1.f);
    // The wall faces the camera at the origin.
    EXPECT_NEAR(r.normal[0], 0, 1e-6);
    EXPECT_NEAR(r.normal[1], 0, 1e-6);
    EXPECT_NEAR(r.normal[2], -1, 1e-6);
    // The right neighbour, 0.1 m at 1 m: 5 px right of the centre.
    EXPECT_EQ(pick_point(v.data(), 9, 3, perspective(), flip_z(), view, 55, 50, 2).index, 5u);
}

TEST(picking, the_nearer_of_two_points_on_one_ray_wins_and_holes_are_skipped) {
    std::vector<kv2_vertex> v = {{{0.f, 0.f, 2.f}}, {{0.f, 0.f, 1.f}}, {{0.f, 0.f, 0.f}}};
    pick_result r = pick_point(v.data(), 3, 0, perspective(), flip_z(), view, 50, 50, 2);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.index, 1u);
    // No grid: no normal.
    EXPECT_EQ(r.normal[2], 0.f);
    v[1].xyz[2] = 0.f;  // a hole now
    r = pick_point(v.data(), 3, 0, perspective(), flip_z(), view, 50, 50, 2);
    EXPECT_EQ(r.index, 0u);
}

TEST(picking, nothing_far_from_the_mouse_or_behind_the_eye) {
    const auto v = wall(3, 3, 1.f);
    EXPECT_FALSE(pick_point(v.data(), 9, 3, perspective(), flip_z(), view, 90, 10, 3).hit);
    const auto behind = wall(3, 3, -1.f);
    EXPECT_FALSE(pick_point(behind.data(), 9, 3, perspective(), flip_z(), view, 50, 50, 3).hit);
}

TEST(picking, the_camera_origin_is_near_when_the_mouse_is_on_it) {
    // Looking at the origin from 1 m behind it.
    mat4 camera = flip_z();
    camera[14] = -1.f;
    const float origin[3] = {0, 0, 0};
    EXPECT_TRUE(is_near(origin, perspective(), camera, view, 51, 49, 3));
    EXPECT_FALSE(is_near(origin, perspective(), camera, view, 60, 50, 3));
}

TEST(picking, multiply_is_column_major) {
    mat4 translate = identity();
    translate[12] = 2.f;
    mat4 scale = identity();
    scale[0] = 3.f;
    // translate x scale: scale first, then translate.
    const mat4 m = multiply(translate, scale);
    EXPECT_FLOAT_EQ(m[0], 3.f);
    EXPECT_FLOAT_EQ(m[12], 2.f);
    const mat4 n = multiply(scale, translate);
    EXPECT_FLOAT_EQ(n[12], 6.f);
}

}  // namespace
}  // namespace kv2gl

#include "picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// A 101x70 depth camera's cloud (f = 80 px): a wall 2 m ahead with a box
// 1.2 m ahead in front of it, holes, noise, and one point repeated in two
// tiles (a tie that goes to the lower index).
std::vector<kv2_vertex> camera_cloud(int width, int height) {
    std::vector<kv2_vertex> v;
    uint32_t seed = 12345;
    const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.f - 0.5f;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool box = x > 30 && x < 60 && y > 20 && y < 45;
            float z = (box ? 1.2f : 2.f) + 0.01f * noise();
            if ((x * 7 + y * 3) % 23 == 0 || (x > 70 && x < 80 && y > 50)) z = 0.f;  // holes
            const float u = (x - width / 2.f) / 80.f, w = (y - height / 2.f) / 80.f;
            v.push_back({{u * z, w * z, z}});
        }
    v[5 * width + 3] = v[20];  // tile (0, 0) is searched before tile (1, 0)
    return v;
}

// A viewer camera at `eye` looking along +z of the cloud, turned by `yaw`
// about the vertical axis (rigid, column-major, model to eye).
mat4 viewer_camera(float yaw, float ex, float ey, float ez) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Eye axes in model coordinates: right, up, back (the eye looks down -back).
    const float right[3] = {c, 0, -s}, up[3] = {0, -1, 0}, back[3] = {-s, 0, -c};
    const float eye[3] = {ex, ey, ez};
    mat4 m = identity();
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = right[i];
        m[i * 4 + 1] = up[i];
        m[i * 4 + 2] = back[i];
    }
    for (int r = 0; r < 3; ++r) {
        const float* axis = r == 0 ? right : r == 1 ? up : back;
        m[12 + r] = -(axis[0] * eye[0] + axis[1] * eye[1] + axis[2] * eye[2]);
    }
    return m;
}

TEST(picking, the_tiled_pick_takes_the_same_point_as_projecting_every_point) {
    const int width = 101, height = 70;
    const auto cloud = camera_cloud(width, height);
    const int count = width * height;
    const grid_tiles tiles = make_tiles(cloud.data(), count, width);
    const viewport screen{10, 20, 320, 240};
    struct pose {
        const char* name;
        float yaw, x, y, z, radius;
    };
    const pose poses[] = {
        {"from the camera", 0.f, 0.f, 0.f, 0.f, 5.f},
        {"from the side", 0.6f, -1.2f, 0.3f, 0.4f, 3.f},
        {"from the far side, wide radius", -0.9f, 1.5f, -0.4f, 0.8f, 12.f},
        {"inside the cloud: tiles cross the eye plane", 0.2f, 0.f, 0.f, 1.6f, 5.f},
        {"tie at one depth: the lower index wins", 0.f, 0.f, 0.f, 0.f, 1.f},
    };
    for (const pose& p : poses) {
        SCOPED_TRACE(p.name);
        const mat4 camera = viewer_camera(p.yaw, p.x, p.y, p.z);
        int hits = 0;
        const auto same = [&](float mx, float my) {
            const pick_result full = pick_point(cloud.data(), count, width, perspective(), camera, screen, mx, my, p.radius);
            const pick_result tiled = pick_point(cloud.data(), count, tiles, perspective(), camera, screen, mx, my, p.radius);
            ASSERT_EQ(tiled.hit, full.hit) << mx << "," << my;
            if (!full.hit) return;
            ++hits;
            ASSERT_EQ(tiled.index, full.index) << mx << "," << my;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(tiled.point[k], full.point[k]);
                EXPECT_EQ(tiled.normal[k], full.normal[k]);
            }
        };
        for (float my = screen.y - 8; my < screen.y + screen.height + 8; my += 6.1f)
            for (float mx = screen.x - 8; mx < screen.x + screen.width + 8; mx += 5.3f) same(mx, my);
        // Right on the repeated point.
        float wx = 0, wy = 0;
        const kv2_vertex& twin = cloud[20];
        const mat4 m = multiply(perspective(), camera);
        const float* q = twin.xyz;
        const float cw = m[3] * q[0] + m[7] * q[1] + m[11] * q[2] + m[15];
        if (cw > 0) {
            wx = screen.x + ((m[0] * q[0] + m[4] * q[1] + m[8] * q[2] + m[12]) / cw + 1.f) * 0.5f * screen.width;
            wy = screen.y + ((m[1] * q[0] + m[5] * q[1] + m[9] * q[2] + m[13]) / cw + 1.f) * 0.5f * screen.height;
            same(wx, wy);
        }
        EXPECT_GT(hits, 0);
    }
    // Straight at the repeated point from the camera: index 20, not its copy.
    const mat4 camera = viewer_camera(0.f, 0.f, 0.f, 0.f);
    const float* q = cloud[20].xyz;
    const float mx = screen.x + (q[0] / q[2] + 1.f) * 0.5f * screen.width;
    const float my = screen.y + (-q[1] / q[2] + 1.f) * 0.5f * screen.height;
    const pick_result r = pick_point(cloud.data(), count, tiles, perspective(), camera, screen, mx, my, 0.5f);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.index, 20u);
}

TEST(picking, tiles_of_a_cloud_that_is_no_grid_fall_back_to_every_point) {
    const auto v = wall(3, 3, 1.f);
    const grid_tiles none = make_tiles(v.data(), 9, 0);
    const pick_result r = pick_point(v.data(), 9, none, perspective(), flip_z(), view, 50, 50, 3);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.index, 4u);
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

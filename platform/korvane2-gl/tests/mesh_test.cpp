/*
 * Compares the mesh functions with plain reference loops written out in the tests, for triangles,
 * normals and the list of valid points. The input clouds come from a seeded generator, so a
 * failure repeats with the same data. Results must match exactly, including their order, so a
 * faster loop may not change either order or rounding.
 */
#include "mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kv2gl {
namespace {

// A depth camera's grid: a slanted wall with a step, noise and holes.
std::vector<kv2_vertex> cloud(int width, int height, unsigned seed) {
    std::vector<kv2_vertex> v;
    const auto noise = [&] {
        // The unsigned seed wraps on purpose. Its upper 24 bits fit a float exactly, so the result
        // runs from -0.5 up to just below 0.5.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.f - 0.5f;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Noise of up to 0.03 either way lets some neighbours join and others not. The step is
            // far above the 5 % limit: at width 64 depth goes from about 1.32 to 1.63, which
            // breaks the mesh there.
            float z = 1.f + 0.01f * x + (x > width / 2 ? 0.3f : 0.f) + 0.06f * noise();
            if (noise() < -0.4f) z = 0.f;  // a tenth of the points have no depth
            const float u = (x - width / 2.f) / 50.f, w = (y - height / 2.f) / 50.f;
            v.push_back({{u * z + 0.001f * noise(), w * z, z}});
        }
    return v;
}

struct grid_size {
    int width, height;
};
// Widths around the four-point groups of the vector loop, and a tall one.
const grid_size sizes[] = {{1, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 7}, {8, 5}, {9, 6}, {13, 11}, {64, 48}, {3, 90}};

// Depths a and b (a the left or upper point) are joined when both are known
// and differ by under 5 % of a.
bool close(float a, float b) { return a != 0.f && b != 0.f && std::fabs(a - b) < 0.05f * std::fabs(a); }

TEST(mesh, triangles_are_the_cells_whose_four_edges_join) {
    mesh_builder builder;  // one builder for all sizes: its scratch rows are reused
    std::vector<uint32_t> out;
    for (const grid_size& g : sizes)
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " seed " << seed);
            const auto v = cloud(g.width, g.height, seed);
            std::vector<uint32_t> expected;
            for (int y = 0; y + 1 < g.height; ++y)
                for (int x = 0; x + 1 < g.width; ++x) {
                    // In a grid 5 wide, the cell at x = 1, y = 0 has corners 1, 2, 6 and 7 and
                    // gives the triangles 1, 6, 2 and 2, 6, 7.
                    const uint32_t a = y * g.width + x, b = a + 1, c = a + g.width, d = c + 1;
                    if (close(v[a].xyz[2], v[b].xyz[2]) && close(v[c].xyz[2], v[d].xyz[2]) &&
                        close(v[a].xyz[2], v[c].xyz[2]) && close(v[b].xyz[2], v[d].xyz[2]))
                        expected.insert(expected.end(), {a, c, b, b, c, d});
                }
            const size_t n = builder.build(v.data(), g.width, g.height, &out);
            // Only the first n entries count, since out is reused and may be longer than the
            // current result.
            ASSERT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + n), expected);
            // Smaller grids may lose all their cells to holes and noise, so only these must yield
            // triangles.
            if (g.width >= 8 && g.height >= 5) {
                EXPECT_GT(n, 0u);
            }
        }
}

TEST(mesh, normals_are_the_cross_product_towards_the_camera_with_and_without_the_vector_kernel) {
    for (const grid_size& g : sizes) {
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height);
        const auto v = cloud(g.width, g.height, 7);
        const size_t floats = static_cast<size_t>(g.width) * g.height * 3;
        // The last row and column lack a neighbour and stay zero, and build_normals has to write
        // those zeros itself.
        std::vector<float> expected(floats, 0.f);
        for (int y = 0; y + 1 < g.height; ++y)
            for (int x = 0; x + 1 < g.width; ++x) {
                const float* p = v[y * g.width + x].xyz;
                const float* r = v[y * g.width + x + 1].xyz;
                const float* d = v[(y + 1) * g.width + x].xyz;
                const float a[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
                const float b[3] = {d[0] - p[0], d[1] - p[1], d[2] - p[2]};
                float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                // Flipping negates zeros as well, and memcmp tells -0 from 0, so both kernels must
                // do the same. The length is not normalised.
                if (n[2] > 0)
                    for (float& c : n) c = -c;
                std::memcpy(&expected[(static_cast<size_t>(y) * g.width + x) * 3], n, sizeof n);
            }
        for (bool vector_kernel : {false, true}) {
            SCOPED_TRACE(vector_kernel ? "vector kernel" : "plain loop");
            std::vector<float> out(floats, 99.f);  // what is not written shows
            build_normals(v.data(), g.width, g.height, out.data(), vector_kernel);
            EXPECT_EQ(std::memcmp(out.data(), expected.data(), floats * sizeof(float)), 0);
        }
    }
}

TEST(mesh, the_point_list_holds_the_points_with_depth_in_order) {
    const auto v = cloud(9, 6, 3);
    std::vector<uint32_t> expected, out;
    for (uint32_t i = 0; i < v.size(); ++i)
        if (v[i].xyz[2] != 0.f) expected.push_back(i);
    // Makes sure that the cloud has holes; otherwise a function that lists every point would pass.
    ASSERT_LT(expected.size(), v.size());
    const size_t n = build_point_list(v.data(), static_cast<int>(v.size()), &out);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + n), expected);
}

}  // namespace
}  // namespace kv2gl

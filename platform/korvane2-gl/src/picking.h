// Picking of the point under the mouse: project the vertices with the
// renderer's matrices and take the nearest one to the viewer among those
// within a few pixels of the mouse (all vertices, or those of the grid
// tiles that can reach the mouse).
#pragma once

#include <korvane2/kv2_types.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kv2gl {

using mat4 = std::array<float, 16>;  // column-major

mat4 identity();
mat4 multiply(const mat4& a, const mat4& b);  // a x b

struct viewport {
    float x, y, width, height;  // framebuffer pixels, y from the bottom
};

struct pick_result {
    bool hit = false;
    uint32_t index = 0;  // of the vertex
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
};

// `width` is the points' grid width (0 when they form no grid); normals come
// from the grid neighbours and face the camera.
pick_result pick_point(const kv2_vertex* vertices, int count, int width, const mat4& projection,
                       const mat4& camera, const viewport& view, float mouse_x, float mouse_y,
                       float radius);

// The bounding boxes of an organised cloud's points, by tiles of its grid
// (points without depth left out), so that a pick projects only the tiles
// that can reach the mouse.
struct grid_tiles {
    static constexpr int size = 16;  // grid pixels per tile side
    int width = 0, height = 0;       // of the grid
    int columns = 0, rows = 0;
    std::vector<float> bounds;  // per tile: min x, y, z, max x, y, z; empty: min > max
};

grid_tiles make_tiles(const kv2_vertex* vertices, int count, int width);

// The same pick as above on the cloud the tiles were made of.
pick_result pick_point(const kv2_vertex* vertices, int count, const grid_tiles& tiles, const mat4& projection,
                       const mat4& camera, const viewport& view, float mouse_x, float mouse_y, float radius);

// True when the point (camera space origin of the model) projects within
// `radius` pixels of the mouse.
bool is_near(const float point[3], const mat4& projection, const mat4& camera, const viewport& view,
             float mouse_x, float mouse_y, float radius);

}  // namespace kv2gl

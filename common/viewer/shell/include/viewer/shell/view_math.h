// The 3D view's camera maths: the orbit, pan and zoom step driven by the
// mouse, the view matrix it produces and the grid of a quadrilateral.
#pragma once

#include "viewer/shell/float_types.h"

#include <array>
#include <vector>

namespace kv2 {

// Column-major 4x4 matrix (elements 0..3 are the first column).
using mat4f = std::array<float, 16>;

struct camera_input {
    float dt = 0;           // seconds since the previous step
    float zoom_step = 0.2f; // metres per wheel notch
    float pan_scale = -0.1f;
    float rotation_scale = 3.f;
    int width = 0, height = 0;           // view size, pixels
    int prev_x = 0, x = 0, prev_y = 0, y = 0;  // cursor inside the view, y down
    bool pan = false;
    bool rotate = false;
    int wheel = 0;
    int flags = 0;  // bit 0 set: keep the forward axis (left-handed)
};

// Orbits (virtual trackball), pans and zooms the camera, then writes its
// view matrix. Without rotation the zoom never reaches the target.
void camera_controller_step(float3& position, float3& target, float3& up, mat4f& view, const camera_input& in);

// Look-at view matrix from eye `e` along `forward`; flags as above.
void look_at_matrix(const float3& e, const float3& forward, const float3& up, mat4f& m, int flags = 0);

using quad3 = std::array<float3, 4>;

// The quadrilateral p0 p1 p2 p3 as n x n cells: u runs p0 -> p1 (outer),
// v runs p0 -> p3 (inner); each cell's corners go (u0,v0) (u0,v1) (u1,v1)
// (u1,v0). Empty for n <= 0.
std::vector<quad3> subdivide_quad(const quad3& q, int n);

// The numbers of a colour-map ruler from `top` to `bottom` (screen y, down)
// for values 0 .. ceil(maximum), with the y each is written at: ceil(maximum)
// at the top, every (k + 1)-th whole number below it with k = ceil(max(0,
// m / 10 - 1)), and 0 at the bottom. Empty for a maximum of 0 or less.
struct ruler_label {
    int value;
    float y;
};
std::vector<ruler_label> ruler_labels(float maximum, float top, float bottom, float line_height);

// A safety zone's four corners from its eight metadata values (x0, y0, ...
// x3, y3), each scaled, in the plane z = 0.
std::array<float3, 4> zone_quad(const std::array<long long, 8>& values, float scale);

}  // namespace kv2

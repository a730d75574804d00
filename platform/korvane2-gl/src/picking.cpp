#include "picking.h"

#include <cmath>
#include <limits>

namespace kv2gl {

mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

namespace {

// Window position and depth of a point, false when it is behind the eye.
bool project(const mat4& m, const float p[3], const viewport& view, float* wx, float* wy, float* depth) {
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (w <= 1e-9f) return false;
    *wx = view.x + (x / w + 1.f) * 0.5f * view.width;
    *wy = view.y + (y / w + 1.f) * 0.5f * view.height;
    *depth = z / w;
    return true;
}

bool valid(const kv2_vertex& v) { return v.xyz[2] != 0.f; }

void sub(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The normal at vertex i from its right (or left) and lower (or upper) neighbours.
bool grid_normal(const kv2_vertex* v, int count, int width, int i, float n[3]) {
    if (width <= 0) return false;
    const int x = i % width;
    const int h = count / width;
    const int y = i / width;
    const int dx = x + 1 < width && valid(v[i + 1]) ? 1 : (x > 0 && valid(v[i - 1]) ? -1 : 0);
    const int dy = y + 1 < h && valid(v[i + width]) ? 1 : (y > 0 && valid(v[i - width]) ? -1 : 0);
    if (!dx || !dy) return false;
    float a[3], b[3];
    sub(v[i + dx].xyz, v[i].xyz, a);
    sub(v[i + dy * width].xyz, v[i].xyz, b);
    cross(a, b, n);
    const float sign = dx * dy < 0 ? -1.f : 1.f;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len <= 0) return false;
    for (int k = 0; k < 3; ++k) n[k] *= sign / len;
    return true;
}

// The eye position in model coordinates from a rigid camera matrix.
void eye_of(const mat4& camera, float eye[3]) {
    for (int i = 0; i < 3; ++i)
        eye[i] = -(camera[i * 4 + 0] * camera[12] + camera[i * 4 + 1] * camera[13] + camera[i * 4 + 2] * camera[14]);
}

}  // namespace

pick_result pick_point(const kv2_vertex* vertices, int count, int width, const mat4& projection,
                       const mat4& camera, const viewport& view, float mouse_x, float mouse_y,
                       float radius) {
    pick_result result;
    const mat4 m = multiply(projection, camera);
    float best_depth = std::numeric_limits<float>::max();
    const float r2 = radius * radius;
    for (int i = 0; i < count; ++i) {
        if (!valid(vertices[i])) continue;
        float wx, wy, depth;
        if (!project(m, vertices[i].xyz, view, &wx, &wy, &depth)) continue;
        const float dx = wx - mouse_x, dy = wy - mouse_y;
        if (dx * dx + dy * dy > r2 || depth >= best_depth) continue;
        best_depth = depth;
        result.hit = true;
        result.index = static_cast<uint32_t>(i);
    }
    if (!result.hit) return result;
    const kv2_vertex& p = vertices[result.index];
    for (int i = 0; i < 3; ++i) result.point[i] = p.xyz[i];
    if (grid_normal(vertices, count, width, static_cast<int>(result.index), result.normal)) {
        float eye[3], to_eye[3];
        eye_of(camera, eye);
        sub(eye, p.xyz, to_eye);
        const float facing = result.normal[0] * to_eye[0] + result.normal[1] * to_eye[1] + result.normal[2] * to_eye[2];
        if (facing < 0)
            for (float& c : result.normal) c = -c;
    }
    return result;
}

bool is_near(const float point[3], const mat4& projection, const mat4& camera, const viewport& view,
             float mouse_x, float mouse_y, float radius) {
    float wx, wy, depth;
    if (!project(multiply(projection, camera), point, view, &wx, &wy, &depth)) return false;
    const float dx = wx - mouse_x, dy = wy - mouse_y;
    return dx * dx + dy * dy <= radius * radius;
}

}  // namespace kv2gl

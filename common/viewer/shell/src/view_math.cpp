/*
 * Turns mouse input into a moved camera and its view matrix, and lays out quads and ruler labels
 * for drawing. One camera step orbits, pans and zooms in that order, each stage working on the
 * position and target left by the one before, and then builds the matrix from the result. The
 * functions keep no state: the camera lives in the caller's references.
 */
#include "viewer/shell/view_math.h"

#include <algorithm>
#include <cmath>

namespace kv2 {

namespace {

float3 operator+(const float3& a, const float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 operator-(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float3 operator*(const float3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const float3& a) { return std::sqrt(dot(a, a)); }
float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Needs a non-zero vector, since it divides by the length.
float3 normalized(const float3& v) { return v * (1.f / length(v)); }

struct quat {
    float x, y, z, w;
};

quat normalized(const quat& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The shortest rotation that takes `a` onto `b`.
quat rotation_between(const float3& a, const float3& b) {
    const float norms = length(a) * length(b);
    // With angle t between the vectors, the cross product has length norms * sin t and w is norms
    // * (1 + cos t), so normalizing yields the half-angle quaternion without trigonometry.
    float w = dot(a, b) + norms;
    float3 axis = cross(a, b);
    // Opposite vectors leave both w and the cross product near zero, so an axis perpendicular to a
    // is picked for the half turn.
    if (w < 1e-6f * norms) {
        w = 0;
        axis = std::fabs(a.x) > std::fabs(a.z) ? float3{-a.y, a.x, 0} : float3{0, -a.z, a.y};
    }
    return normalized(quat{axis.x, axis.y, axis.z, w});
}

quat scale_rotation(const quat& q, float t) {
    // Near identity the axis is too short to normalize reliably, so the quaternion is blended
    // linearly with identity instead. Otherwise the half angle is scaled: w = 0.7071 is a 90
    // degree turn, and t = 0.5 makes it 45.
    if (q.w > 0.9995f) return normalized(quat{q.x * t, q.y * t, q.z * t, (q.w - 1) * t + 1});
    const float theta = std::acos(std::clamp(q.w, -1.f, 1.f));
    const float3 axis = normalized(float3{q.x, q.y, q.z});
    const float s = std::sin(theta * t);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(theta * t)};
}

// Rᵀ v for the rotation matrix R of the unit quaternion q.
float3 rotate_inverse(const quat& q, const float3& v) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Rows of R.
    const float3 r0{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)};
    const float3 r1{2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)};
    const float3 r2{2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)};
    return r0 * v.x + r1 * v.y + r2 * v.z;
}

void orbit(float3& position, const float3& target, float3& up, const camera_input& in) {
    const float r = static_cast<float>(std::max(in.width, in.height));
    const int cx = in.width / 2, cy = in.height - in.height / 2;
    auto ball = [&](int mx, int my) {
        return float3{static_cast<float>(mx - cx), static_cast<float>(cy - my - 1), 0};
    };
    float3 a = ball(in.prev_x, in.prev_y), b = ball(in.x, in.y);
    const float la = length(a), lb = length(b);
    // A drag that starts outside the ball is ignored; the square root below needs la <= r.
    if (la > r) return;
    a.z = std::sqrt(r * r - la * la);
    if (lb <= r) {
        b.z = std::sqrt(r * r - lb * lb);
    } else {
        b = b * (r / lb);
        b.z = 0;
    }
    // v points from target to camera and s to the right, which carries the ball points from screen
    // axes into world space.
    const float3 v = normalized(position - target);
    const float3 s = cross(up, v);
    const float3 A = up * a.y + s * a.x + v * a.z;
    const float3 B = up * b.y + s * b.x + v * b.z;
    const quat q = scale_rotation(rotation_between(A, B), in.rotation_scale);
    // The camera takes the inverse rotation, so the scene appears to turn with the drag while the
    // distance to the target is kept.
    position = rotate_inverse(q, position - target) + target;
    up = normalized(rotate_inverse(q, up));
}

}  // namespace

void camera_controller_step(float3& position, float3& target, float3& up, mat4f& view, const camera_input& in) {
    if (in.rotate) orbit(position, target, up, in);
    if (in.pan) {
        const float3 v = normalized(position - target);
        const float k = in.dt * in.pan_scale;
        const float dx = static_cast<float>(in.x - in.prev_x), dy = static_cast<float>(in.prev_y - in.y);
        const float3 offset = (up * dy + cross(up, v) * dx) * k;
        position = position + offset;
        target = target + offset;
    }
    const float3 d = target - position;
    const float dist = length(d);
    float z = static_cast<float>(in.wheel) * in.zoom_step;
    const float3 dir = d * (1.f / dist);
    // Without rotation the zoom stops short of the target: distance 2 and z = 3 give 1.99999.
    // While rotating, the target advances too, so the distance stays.
    if (!in.rotate) {
        z = std::min(z, dist - 1e-5f);
    } else {
        target = target + dir * z;
    }
    position = position + dir * z;
    look_at_matrix(position, dir, up, view, in.flags);
}

void look_at_matrix(const float3& e, const float3& forward, const float3& up, mat4f& m, int flags) {
    float3 f = normalized(forward);
    const float3 s = normalized(cross(f, normalized(up)));
    const float3 u = normalized(cross(s, f));
    // u is computed before this flip, so flag bit 0 changes only the sign of the depth axis.
    if (!(flags & 1)) f = f * -1.f;
    m = {s.x, u.x, f.x, 0, s.y, u.y, f.y, 0, s.z, u.z, f.z, 0, -dot(s, e), -dot(u, e), -dot(f, e), 1};
}

std::vector<quad3> subdivide_quad(const quad3& q, int n) {
    std::vector<quad3> cells;
    if (n <= 0) return cells;
    cells.reserve(static_cast<size_t>(n) * static_cast<size_t>(n));
    auto at = [&](float u, float v) {
        const float3 l = q[0] + (q[1] - q[0]) * u;
        const float3 m = q[3] + (q[2] - q[3]) * u;
        return l + (m - l) * v;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float u0 = static_cast<float>(i) / n, u1 = static_cast<float>(i + 1) / n;
            const float v0 = static_cast<float>(j) / n, v1 = static_cast<float>(j + 1) / n;
            // Corners run the other way round from the input: with n = 1 the cell is q[0], q[3],
            // q[2], q[1].
            cells.push_back({at(u0, v0), at(u0, v1), at(u1, v1), at(u1, v0)});
        }
    return cells;
}

std::vector<ruler_label> ruler_labels(float maximum, float top, float bottom, float line_height) {
    if (maximum <= 0) return {};
    const float m = std::ceil(maximum);
    const float per_unit = (bottom - top) / m;
    std::vector<ruler_label> labels{{static_cast<int>(m), top}};
    // Thins the labels on long rulers: for m = 25 skip is 2, so between 25 and 0 the labels are
    // 22, 19, 16 and so on down to 1.
    const int skip = static_cast<int>(std::ceil(std::max(0.f, m / 10 - 1)));
    float y = top;
    int step = 0;
    for (int n = static_cast<int>(m) - 1; n >= 1; --n, ++step) {
        y += per_unit;
        if (step % (skip + 1) == skip) labels.push_back({n, y - line_height / 2});
    }
    // Raised by a full line so that the text ends at bottom.
    labels.push_back({0, y + per_unit - line_height});
    return labels;
}

std::array<float3, 4> zone_quad(const std::array<long long, 8>& v, float scale) {
    std::array<float3, 4> q;
    for (size_t i = 0; i < 4; ++i)
        q[i] = {static_cast<float>(v[2 * i]) * scale, static_cast<float>(v[2 * i + 1]) * scale, 0};
    return q;
}

}  // namespace kv2

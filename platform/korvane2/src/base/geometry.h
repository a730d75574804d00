/*
 * Provides double-precision vectors and 3x3 matrices, passed and returned by value with no shared
 * state. A matrix multiplies a column vector on its right, so in a product the rightmost matrix
 * acts first. rotation_xyz builds its result from that rule, and transposed undoes a pure rotation
 * more cheaply than inverse.
 */
#pragma once
// Small vector and rotation helpers of the simulation.
#include <cmath>

namespace kv2sim {

struct vec3 {
    double x = 0, y = 0, z = 0;
};
inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y gives z.
inline vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not have zero length, since each component is divided by it.
inline vec3 normalized(vec3 a) {
    double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

// Row-major 3x3 matrix.
struct mat3 {
    // A new matrix is the identity.
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    vec3 operator*(vec3 v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    mat3 operator*(const mat3& o) const {
        mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i * 3 + j] = m[i * 3] * o.m[j] + m[i * 3 + 1] * o.m[3 + j] + m[i * 3 + 2] * o.m[6 + j];
        return r;
    }
    mat3 transposed() const {
        mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m[j * 3 + i];
        return r;
    }
    // The inverse, by cofactors; the matrix must not be singular.
    mat3 inverse() const {
        // The cofactors are stored already transposed, so dividing by the determinant is all that
        // remains. For a diagonal of 2, 4, 5, c[0] is 20 and det is 40, giving 0.5.
        const double c[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                             m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                             m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        const double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
        mat3 r;
        for (int i = 0; i < 9; ++i) r.m[i] = c[i] / det;
        return r;
    }
};

inline double radians(double deg) { return deg * 3.14159265358979323846 / 180.0; }

// Rotation by angles (radians) about x, then y, then z: Rz * Ry * Rx.
inline mat3 rotation_xyz(double ax, double ay, double az) {
    // Each starts as the identity, so only the four entries of its turning plane are set.
    mat3 rx, ry, rz;
    rx.m[4] = std::cos(ax); rx.m[5] = -std::sin(ax); rx.m[7] = std::sin(ax); rx.m[8] = std::cos(ax);
    ry.m[0] = std::cos(ay); ry.m[2] = std::sin(ay); ry.m[6] = -std::sin(ay); ry.m[8] = std::cos(ay);
    rz.m[0] = std::cos(az); rz.m[1] = -std::sin(az); rz.m[3] = std::sin(az); rz.m[4] = std::cos(az);
    // A quarter turn about z alone takes (1, 0, 0) to (0, 1, 0).
    return rz * ry * rx;
}

}  // namespace kv2sim

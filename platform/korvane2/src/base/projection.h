#pragma once
// Pixel and point conversions of a stream's intrinsics: the exported
// deprojection and projection, and the point cloud's inner loops, use these.
#include "korvane2/kv2_types.h"

namespace kv2sim {

// Whether deprojection undoes a lens model (fixed-point iteration on the
// radial and tangential terms).
inline bool deprojection_distorted(int model) {
    return model == KV2_DISTORTION_INVERSE_BROWN_CONRADY || model == KV2_DISTORTION_MODIFIED_BROWN_CONRADY;
}

// Whether projection applies a lens model.
inline bool projection_distorted(int model) {
    return model == KV2_DISTORTION_MODIFIED_BROWN_CONRADY || model == KV2_DISTORTION_BROWN_CONRADY;
}

inline void deproject_pixel(float point[3], const kv2_intrinsics& in, float px, float py, float depth) {
    float x = (px - in.ppx) / in.fx;
    float y = (py - in.ppy) / in.fy;
    if (deprojection_distorted(in.model)) {
        const float* c = in.coeffs;
        float xo = x, yo = y;
        for (int i = 0; i < 10; ++i) {
            float r2 = x * x + y * y;
            float icdist = 1.0f / (1 + ((c[4] * r2 + c[1]) * r2 + c[0]) * r2);
            float dx = 2 * c[2] * x * y + c[3] * (r2 + 2 * x * x);
            float dy = 2 * c[3] * x * y + c[2] * (r2 + 2 * y * y);
            x = (xo - dx) * icdist;
            y = (yo - dy) * icdist;
        }
    }
    point[0] = depth * x;
    point[1] = depth * y;
    point[2] = depth;
}

template <bool Distorted>
inline void project_point(float& u, float& v, const kv2_intrinsics& in, float p0, float p1, float p2) {
    float x = p0 / p2, y = p1 / p2;
    if (Distorted) {
        const float* c = in.coeffs;
        float r2 = x * x + y * y;
        float f = 1 + c[0] * r2 + c[1] * r2 * r2 + c[4] * r2 * r2 * r2;
        float xf = x * f, yf = y * f;
        float dx = xf + 2 * c[2] * x * y + c[3] * (r2 + 2 * x * x);
        float dy = yf + 2 * c[3] * x * y + c[2] * (r2 + 2 * y * y);
        x = dx;
        y = dy;
    }
    u = x * in.fx + in.ppx;
    v = y * in.fy + in.ppy;
}

}  // namespace kv2sim

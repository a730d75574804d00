// Plain vectors of the viewer: packed floats that GL reads as arrays and
// ImGui takes as its own vector types.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace kv2 {

struct float2 {
    float x = 0, y = 0;
    operator ImVec2() const { return {x, y}; }
};

struct float3 {
    float x = 0, y = 0, z = 0;
    const float* data() const { return &x; }
};

struct float4 {
    float x = 0, y = 0, z = 0, w = 0;
    operator ImVec4() const { return {x, y, z, w}; }
    const float* data() const { return &x; }
};

struct int3 {
    int32_t x = 0, y = 0, z = 0;
};

static_assert(sizeof(float2) == 2 * sizeof(float));
static_assert(sizeof(float3) == 3 * sizeof(float));
static_assert(sizeof(float4) == 4 * sizeof(float));
static_assert(sizeof(int3) == 3 * sizeof(int32_t));

inline bool operator==(const float2& a, const float2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const float3& a, const float3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator==(const float4& a, const float4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// A rectangle in window pixels.
struct rect {
    float x = 0, y = 0, w = 0, h = 0;

    // This rectangle relative to `frame` (0..1 across it); a quotient whose
    // frame extent is 0 or less is 0.
    rect normalize_to(const rect& frame) const {
        const auto q = [](float v, float extent) { return extent > 0 ? v / extent : 0.f; };
        return {q(x - frame.x, frame.w), q(y - frame.y, frame.h), q(w, frame.w), q(h, frame.h)};
    }
    // The normalised rectangle mapped back onto `frame`.
    rect denormalize_from(const rect& frame) const {
        return {frame.x + frame.w * x, frame.y + frame.h * y, frame.w * w, frame.h * h};
    }
};

inline bool operator==(const rect& a, const rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace kv2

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
};

inline bool operator==(const rect& a, const rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace kv2

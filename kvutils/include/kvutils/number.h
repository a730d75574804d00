#pragma once
// Two- and three-component single-precision vectors: pixel coordinates,
// points in metres, plane normals.
#include <cmath>

namespace kvutils::number {

struct float2 {
  float x = 0, y = 0;

  float length() const { return std::sqrt(x * x + y * y); }
};

struct float3 {
  float x = 0, y = 0, z = 0;

  float length() const { return std::sqrt(x * x + y * y + z * z); }

  // The unit vector in the same direction; a zero vector stays unchanged.
  float3 normalized() const {
    const float len = length();
    if (!(len > 0)) return *this;
    return {x / len, y / len, z / len};
  }

  float3 operator+(const float3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  float3 operator-(const float3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  float3 operator*(float s) const { return {x * s, y * s, z * s}; }
  bool operator==(const float3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const float3& o) const { return !(*this == o); }
};

inline float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace kvutils::number

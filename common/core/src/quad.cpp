#include "core/quad.h"

#include <cmath>

namespace kv2 {

bool is_valid_quad(const std::array<kvutils::number::float3, 4>& corners) {
  using kvutils::number::float3;
  for (size_t i = 0; i < corners.size(); ++i) {
    const float3& a = corners[i];
    const float3& b = corners[(i + 1) % corners.size()];
    if ((b - a).length() < 0.001f) return false;
    const float3 u = a.normalized();
    const float3 v = b.normalized();
    const double d = kvutils::number::dot(u, v);
    const double angle = std::acos(d / std::sqrt(double(u.length()) * double(v.length())));
    if (!(angle > 0)) return false;  // NaN for a corner at the origin
  }
  return true;
}

}  // namespace kv2

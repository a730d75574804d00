#pragma once
// Test support: depth images of a flat wall seen through a pinhole camera.
#include "flatscope/depth_analysis.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace flatscope_test {

inline kv2_intrinsics pinhole(int width, int height, float focal = 640.f) {
  kv2_intrinsics in{};
  in.width = width;
  in.height = height;
  in.ppx = width * 0.5f;
  in.ppy = height * 0.5f;
  in.fx = focal;
  in.fy = focal;
  in.model = KV2_DISTORTION_NONE;
  return in;
}

struct wall {
  double distance_m = 1.0;  // along the optical axis
  double slope_x = 0;       // dz/dx of the wall (metres per metre)
  double slope_y = 0;       // dz/dy
  double noise_m = 0;       // standard deviation of depth
  double hole_share = 0;    // pixels without depth
  unsigned seed = 1;
};

// Z16 depth (units of `depth_units` metres) of the wall z = d + sx*x + sy*y.
inline std::vector<uint16_t> render(const wall& w, const kv2_intrinsics& in, float depth_units = 0.001f) {
  std::vector<uint16_t> image(size_t(in.width) * size_t(in.height));
  std::mt19937 rng(w.seed);
  std::normal_distribution<double> noise(0.0, w.noise_m > 0 ? w.noise_m : 1.0);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  for (int v = 0; v < in.height; ++v)
    for (int u = 0; u < in.width; ++u) {
      const double rx = (u - in.ppx) / in.fx, ry = (v - in.ppy) / in.fy;
      double z = w.distance_m / (1.0 - w.slope_x * rx - w.slope_y * ry);
      if (w.noise_m > 0) z += noise(rng);
      const bool hole = w.hole_share > 0 && coin(rng) < w.hole_share;
      image[size_t(v) * size_t(in.width) + size_t(u)] = hole ? 0 : uint16_t(std::lround(z / depth_units));
    }
  return image;
}

inline kv2::flatscope::depth_image view(const std::vector<uint16_t>& image, const kv2_intrinsics& in) {
  return {image.data(), in.width, in.height, in.width};
}

// The centred region covering `fraction` of the width and of the height.
inline kv2::region_of_interest centred_region(const kv2_intrinsics& in, float fraction) {
  const float half = fraction * 0.5f;
  return {int((0.5f - half) * in.width), int((0.5f - half) * in.height), int((0.5f + half) * in.width),
          int((0.5f + half) * in.height)};
}

}  // namespace flatscope_test

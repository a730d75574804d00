/*
 * Checks fit_plane on small exact point sets, a tilted grid and a very large wall, and
 * intersect_pixel_with_plane on rays through the image centre and a corner. A plane is a x + b y +
 * c z + d = 0 with a unit normal, so a wall at z = 1 is {0, 0, 1, -1}. Failure has two forms: too
 * few points throw, while points that span no plane give all zeros, as does a ray that meets no
 * wall in range.
 */
#include "flatscope/plane_fit.h"

#include "synthetic_wall.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kv2::flatscope::fit_plane;
using kvutils::number::float3;

namespace {

TEST(FitPlane, Cases) {
  struct Case {
    const char* name;
    std::vector<float3> points;
    kv2::plane expected;
  };
  const Case cases[] = {
      {"wall facing the camera at 1 m", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0, 0, 1, -1}},
      {"exactly three points", {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {0, 0, 1, -2}},
      {"floor (largest spread in x and z)", {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}}, {0, 1, 0, -1}},
      {"side wall", {{3, 0, 0}, {3, 1, 0}, {3, 0, 1}, {3, 1, 1}}, {1, 0, 0, -3}},
      {"points on one line", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}, {}},
      {"one point repeated", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {}},
  };
  for (const auto& c : cases) {
    const kv2::plane p = fit_plane(c.points);
    EXPECT_NEAR(p.a, c.expected.a, 1e-6) << c.name;
    EXPECT_NEAR(p.b, c.expected.b, 1e-6) << c.name;
    EXPECT_NEAR(p.c, c.expected.c, 1e-6) << c.name;
    EXPECT_NEAR(p.d, c.expected.d, 1e-6) << c.name;
  }
  EXPECT_THROW(fit_plane({{0, 0, 1}, {1, 0, 1}}), std::runtime_error);
}

TEST(FitPlane, TiltedWallKeepsNormalTowardsPositiveZ) {
  // z = 1 + 0.2 x: normal (-0.2, 0, 1) normalised.
  std::vector<float3> points;
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j) points.push_back({i * 0.1f, j * 0.1f, 1.f + 0.2f * i * 0.1f});
  const kv2::plane p = fit_plane(points);
  // The length of (-0.2, 0, 1) is sqrt(0.04 + 1). The wall passes through (0, 0, 1), so d is minus
  // the third component of the normal.
  const float len = std::sqrt(1.04f);
  EXPECT_NEAR(p.a, -0.2f / len, 1e-5);
  EXPECT_NEAR(p.b, 0, 1e-5);
  EXPECT_NEAR(p.c, 1.f / len, 1e-5);
  EXPECT_NEAR(p.d, -1.f / len, 1e-5);
}

TEST(FitPlane, LargeRegionCentroidKeepsItsPrecision) {
  // 600k points of a wall at 1.0107 m: a single-precision running sum would
  // drop the low bits of every depth once the sum passes 2^19.
  std::vector<float3> points;
  // The depths add up to about 606,000. Beyond 2^19 = 524,288 neighbouring floats are 0.0625
  // apart.
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1000; ++x) points.push_back({(x - 500) * 0.001f, (y - 300) * 0.001f, 1.0107f});
  const kv2::plane p = fit_plane(points);
  EXPECT_NEAR(-p.d, 1.0107f, 1e-6);
}

TEST(IntersectPixel, FindsWallAlongRayOrNothing) {
  const kv2_intrinsics in = flatscope_test::pinhole(640, 480, 500.f);
  const kv2::plane wall{0, 0, 1, -1.5f};
  const float3 centre = kv2::flatscope::intersect_pixel_with_plane(wall, in, 320, 240, 0, 1000);
  EXPECT_NEAR(centre.x, 0, 1e-6);
  EXPECT_NEAR(centre.z, 1.5f, 0.001f);
  const float3 corner = kv2::flatscope::intersect_pixel_with_plane(wall, in, 0, 0, 0, 1000);
  // Pixel 0 lies 320 px left of the centre: -320 / 500 x 1.5 m = -0.96 m.
  EXPECT_NEAR(corner.x, -320.f / 500.f * 1.5f, 0.001f);
  EXPECT_NEAR(corner.y, -240.f / 500.f * 1.5f, 0.001f);

  // A wall behind the camera, or beyond the far depth, is not crossed.
  EXPECT_EQ(kv2::flatscope::intersect_pixel_with_plane({0, 0, 1, 1.f}, in, 320, 240, 0, 1000), (float3{}));
  // The wall at 1.5 m lies beyond the far depth of 1 m passed here.
  EXPECT_EQ(kv2::flatscope::intersect_pixel_with_plane(wall, in, 320, 240, 0, 1), (float3{}));
}

}  // namespace

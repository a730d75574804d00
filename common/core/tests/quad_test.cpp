/*
 * Runs four-corner shapes through the quad check and expects degenerate ones to be refused.
 */
#include "core/quad.h"

#include <gtest/gtest.h>

using kvutils::number::float3;

TEST(ValidQuad, Cases) {
  struct Case {
    const char* name;
    std::array<float3, 4> corners;
    bool valid;
  };
  // Edges run round the corners and from the last back to the first: in the final row corner four
  // lies only about 0.0003 from corner one.
  const Case cases[] = {
      {"wall square", {{{-0.2f, -0.1f, 1}, {0.2f, -0.1f, 1}, {0.2f, 0.1f, 1}, {-0.2f, 0.1f, 1}}}, true},
      {"tilted wall", {{{-0.2f, -0.1f, 0.9f}, {0.2f, -0.1f, 1.1f}, {0.2f, 0.1f, 1.1f}, {-0.2f, 0.1f, 0.9f}}}, true},
      {"corner missed the plane", {{{-0.2f, -0.1f, 1}, {0, 0, 0}, {0.2f, 0.1f, 1}, {-0.2f, 0.1f, 1}}}, false},
      {"all zero (no plane)", {{}}, false},
      {"short edge", {{{0, 0, 1}, {0.0005f, 0, 1}, {0.2f, 0.1f, 1}, {0, 0.1f, 1}}}, false},
      {"closing edge short", {{{0, 0, 1}, {0.2f, 0, 1}, {0.2f, 0.1f, 1}, {0.0002f, 0.0002f, 1}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv2::is_valid_quad(c.corners), c.valid) << c.name;
}

#include "kvutils/number.h"

#include <gtest/gtest.h>

using kvutils::number::float2;
using kvutils::number::float3;

TEST(Number, LengthAndNormalized) {
  EXPECT_FLOAT_EQ((float2{3, 4}).length(), 5.f);
  EXPECT_FLOAT_EQ((float3{2, 3, 6}).length(), 7.f);

  const float3 n = float3{3, 0, 4}.normalized();
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_EQ((float3{0, 0, 0}).normalized(), (float3{0, 0, 0}));
}

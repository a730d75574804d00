#include "fieldtune/core/library_random.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zqcal {
namespace {

TEST(LibraryRandom, FixedSeedReproducesTheStandardMersenneTwister) {
  // Reference outputs of the 32-bit MT19937 for its default seed 5489.
  SeedLibraryRandomGenerator(5489u);
  EXPECT_EQ(NextRandom(), 3499211612u);
  EXPECT_EQ(NextRandom(), 581869302u);
  for (int i = 3; i < 10000; ++i) NextRandom();
  EXPECT_EQ(NextRandom(), 4123659995u);

  SeedLibraryRandomGenerator(5489u);
  EXPECT_EQ(NextRandom(), 3499211612u);
}

TEST(SampleDistinctIndices, DrawsDistinctIndicesInRange) {
  SeedLibraryRandomGenerator(7u);
  std::vector<int> indices = {42, 42, 42, 42, 42};  // resized to k
  for (int trial = 0; trial < 2000; ++trial) {
    SampleDistinctIndices(3, 4, indices);
    ASSERT_EQ(indices.size(), 3u);
    EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), 3u);
    for (int i : indices) ASSERT_TRUE(i >= 0 && i < 4) << i;
  }
  SampleDistinctIndices(4, 4, indices);
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3}));

  SampleDistinctIndices(1, 1, indices);
  EXPECT_EQ(indices, std::vector<int>{0});
  SampleDistinctIndices(0, 5, indices);
  EXPECT_TRUE(indices.empty());
}

TEST(SampleDistinctIndices, RoundsSixteenRandomBitsOntoTheRange) {
  // round(u * (n - 1)) gives the two end indices half the share of the others.
  SeedLibraryRandomGenerator(11u);
  const int n = 11;
  std::vector<int> counts(n, 0), index;
  const int draws = 200000;
  for (int i = 0; i < draws; ++i) {
    SampleDistinctIndices(1, n, index);
    ++counts[index[0]];
  }
  const double inner = draws / double(n - 1);
  for (int i = 1; i < n - 1; ++i) EXPECT_NEAR(counts[i], inner, 0.03 * inner) << i;
  EXPECT_NEAR(counts[0], inner / 2, 0.03 * inner);
  EXPECT_NEAR(counts[n - 1], inner / 2, 0.03 * inner);

  // The first draw is the engine's next output mapped by the rule.
  SeedLibraryRandomGenerator(99u);
  std::mt19937 reference(99u);
  SampleDistinctIndices(1, 1000, index);
  EXPECT_EQ(index[0], int(std::floor(float(reference() & 0xFFFFu) / 65535.0f * 999.0f + 0.5f)));
}

TEST(SampleDistinctIndices, RefusesMoreIndicesThanTheRangeHolds) {
  std::vector<int> indices;
  EXPECT_THROW(SampleDistinctIndices(3, 2, indices), std::invalid_argument);
  EXPECT_THROW(SampleDistinctIndices(-1, 2, indices), std::invalid_argument);
}

}  // namespace
}  // namespace zqcal

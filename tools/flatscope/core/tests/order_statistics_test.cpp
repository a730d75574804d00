#include "flatscope/order_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using kv2::flatscope::kth_smallest;
using kv2::flatscope::median;

TEST(OrderStatistics, EveryRankMatchesSortedOrder) {
  std::mt19937 rng(3);
  std::normal_distribution<float> wide(0.f, 1000.f);
  std::uniform_int_distribution<int> level(-3, 3);
  struct Case {
    const char* name;
    std::vector<float> values;
  };
  std::vector<Case> cases = {{"single", {4.5f}}, {"ties and signs", {2, -1, 2, 0, -0.f, 2, -7.5f, 1e-30f, -1e30f}}};
  Case spread{"spread", {}}, levels{"few levels", {}};
  for (int i = 0; i < 3001; ++i) {
    spread.values.push_back(wide(rng));
    levels.values.push_back(1.f + 0.001f * float(level(rng)));
  }
  cases.push_back(spread);
  cases.push_back(levels);
  for (const auto& c : cases) {
    std::vector<float> sorted = c.values;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); k += 1 + sorted.size() / 97) {
      EXPECT_EQ(kth_smallest(c.values, k), sorted[k]) << c.name << " rank " << k;
      const size_t other = sorted.size() - 1 - k;
      const auto [a, b] = kth_smallest(c.values, k, other);
      EXPECT_EQ(a, sorted[k]) << c.name;
      EXPECT_EQ(b, sorted[other]) << c.name;
    }
  }
}

TEST(OrderStatistics, MedianOfOddAndEvenCounts) {
  EXPECT_EQ(median({3, 1, 2}), 2.0);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median({0, 0, 5}), 0.0);
  EXPECT_THROW(kth_smallest({1, 2}, 2), std::out_of_range);
}

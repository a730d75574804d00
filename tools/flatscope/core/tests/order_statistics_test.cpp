/*
 * Checks rank selection and medians on float lists, counting of 16-bit keys, and the conversion of
 * float depths to such keys. A sorted copy of the input serves as the reference for ranks and
 * counts. For key_counts, count() comes first and the queries by rank or key follow on the same
 * object. Large inputs come from seeded generators and are checked at evenly spaced ranks.
 */
#include "flatscope/order_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  // 0 and -0.f compare equal, so either may come back for the other's rank.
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
    // Short lists are checked at each rank; 3001 values give a step of 31.
    for (size_t k = 0; k < sorted.size(); k += 1 + sorted.size() / 97) {
      EXPECT_EQ(kth_smallest(c.values, k), sorted[k]) << c.name << " rank " << k;
      // The mirrored rank reaches the top end that the step may miss (k = 0 gives 3000). Past the
      // middle it is smaller than k, so pairs are asked in both orders, and a single value asks
      // for the same rank twice.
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
  // Zeros count as ordinary values here and are not skipped as missing depth.
  EXPECT_EQ(median({0, 0, 5}), 0.0);
  // Ranks start at 0, so a list of two has no rank 2.
  EXPECT_THROW(kth_smallest({1, 2}, 2), std::out_of_range);
}

TEST(KeyCounts, EveryRankAndCountMatchesSortedOrder) {
  std::mt19937 rng(5);
  struct Case {
    const char* name;
    size_t size;
    int low, high;  // keys drawn from [low, high]
  };
  const Case cases[] = {{"single", 1, 700, 700},     {"even count of two", 2, 0, 1},
                        {"all zeros", 64, 0, 0},     {"ties around a wall", 4000, 990, 1010},
                        {"zeros and depths", 1001, 0, 3}, {"full key range", 5000, 0, 65535}};
  for (const auto& c : cases) {
    std::uniform_int_distribution<int> key(c.low, c.high);
    std::vector<uint16_t> keys(c.size);
    for (auto& k : keys) k = uint16_t(key(rng));
    std::vector<uint16_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    kv2::flatscope::key_counts counts;
    counts.count(keys);
    for (size_t k = 0; k < sorted.size(); k += 1 + sorted.size() / 101) {
      const uint16_t v = counts.kth_smallest(k);
      ASSERT_EQ(v, sorted[k]) << c.name << " rank " << k;
      // below() leaves out keys equal to v, as lower_bound does, and above() does the same through
      // upper_bound. For keys 0, 0, 3 and v = 0 they give 0 and 1.
      EXPECT_EQ(counts.below(v), size_t(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin())) << c.name;
      EXPECT_EQ(counts.above(v), size_t(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), v))) << c.name;
    }
    EXPECT_EQ(counts.below(0), 0u) << c.name;
    EXPECT_EQ(counts.above(65535), 0u) << c.name;
    EXPECT_THROW(counts.kth_smallest(c.size), std::out_of_range) << c.name;
  }
}

TEST(KeyCounts, UnitKeysOnlyForWholeMultiples) {
  using kv2::flatscope::to_unit_keys;
  std::vector<uint16_t> keys;
  // Depths of a camera with 0.1 mm units, as the analysis computes them.
  const float unit = 0.0001f;
  std::vector<float> depths;
  // These products are rounded to float, so the conversion has to tolerate small rounding errors
  // and still return the raw numbers.
  for (int raw : {0, 1, 9999, 10000, 10001, 65535}) depths.push_back(float(raw) * unit);
  ASSERT_TRUE(to_unit_keys(depths.data(), depths.size(), 1, unit, keys));
  EXPECT_EQ(keys, (std::vector<uint16_t>{0, 1, 9999, 10000, 10001, 65535}));

  // Every other value of a packed x, y, z list.
  const std::vector<float> packed = {5.f, 0.002f, 7.f, 0.001f};
  // Starting at index 1 with a stride of 2 reads 0.002 and 0.001 and skips 5 and 7. The six keys
  // of the previous call are replaced, not appended to.
  ASSERT_TRUE(to_unit_keys(packed.data() + 1, 2, 2, 0.001f, keys));
  EXPECT_EQ(keys, (std::vector<uint16_t>{2, 1}));

  struct Case {
    const char* name;
    float value, unit;
  };
  // 0.00105 is 1.05 units, and 65.536 is 65536 units, one more than a 16-bit key can hold.
  const Case rejected[] = {{"between two units", 0.00105f, 0.001f}, {"beyond 65535 units", 65.536f, 0.001f},
                           {"negative", -0.001f, 0.001f},          {"not a number", NAN, 0.001f},
                           {"infinite", INFINITY, 0.001f},         {"zero unit", 1.f, 0.f}};
  for (const auto& c : rejected) {
    // The first value converts well with the 0.001 unit, so one bad value is enough to reject the
    // whole list.
    const float values[] = {0.001f, c.value};
    EXPECT_FALSE(to_unit_keys(values, 2, 1, c.unit, keys)) << c.name;
  }
}

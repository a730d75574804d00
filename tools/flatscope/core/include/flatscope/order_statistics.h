#pragma once
// Order statistics of large lists in linear time: a two-pass radix
// selection over the ordered bit patterns of floats, and a one-pass counting
// selection over 16-bit keys (depths in the camera's units).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv2::flatscope {

// The value that would stand at index `k` (0-based) if `values` were sorted
// ascending; NaN sorts after +infinity. `values` must not be empty and k
// must be below its size. The list is left unchanged.
float kth_smallest(const std::vector<float>& values, size_t k);

// Two order statistics at once (ranks k1 and k2), sharing the passes.
std::pair<float, float> kth_smallest(const std::vector<float>& values, size_t k1, size_t k2);

// The median: the middle value of an odd count, the mean of the two middle
// values of an even one.
double median(const std::vector<float>& values);

// The keys' counts over the span from the lowest to the highest key, so the
// ranks of a list of 16-bit keys come from one counting pass.
class key_counts {
 public:
  // Counts `keys`, which must not be empty.
  void count(const std::vector<uint16_t>& keys);

  // The key at rank k (0-based, below the count) in ascending order.
  uint16_t kth_smallest(size_t k) const;
  // How many keys lie below / above `key`.
  size_t below(uint16_t key) const;
  size_t above(uint16_t key) const;

 private:
  size_t count_below(size_t key) const;

  uint32_t low_ = 0;
  std::vector<uint32_t> counts_;  // from key low_ on
  std::vector<uint32_t> lanes_;   // four interleaved partial counts, while counting
  size_t total_ = 0;
};

// The values (`count` of them, `stride` floats apart) as whole multiples of
// `unit`, into `keys`. False when one is not such a multiple between 0 and
// 65535 (or not finite, or the unit is not a normal positive number); the
// keys are then unspecified. The keys keep the values' order and equality:
// k x unit rounds to distinct, increasing floats for k up to 65535.
bool to_unit_keys(const float* values, size_t count, size_t stride, float unit, std::vector<uint16_t>& keys);

}  // namespace kv2::flatscope

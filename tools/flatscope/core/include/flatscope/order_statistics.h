#pragma once
// Order statistics of large float lists in linear time: a two-pass radix
// selection over the values' ordered bit patterns.
#include <cstddef>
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

}  // namespace kv2::flatscope

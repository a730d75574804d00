#include "flatscope/order_statistics.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kv2::flatscope {
namespace {

// Maps a float to an unsigned key with the same order.
inline uint32_t ordered_key(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

inline float from_key(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Finds the bucket holding rank `k`; leaves in `k` the rank inside it.
uint32_t bucket_of(const std::vector<uint32_t>& histogram, size_t& k) {
  for (uint32_t b = 0; b < histogram.size(); ++b) {
    if (k < histogram[b]) return b;
    k -= histogram[b];
  }
  throw std::logic_error("rank beyond the histogram");
}

}  // namespace

std::pair<float, float> kth_smallest(const std::vector<float>& values, size_t k1, size_t k2) {
  if (k1 >= values.size() || k2 >= values.size()) throw std::out_of_range("kth_smallest: rank out of range");
  // The histograms are reused across calls: fresh ones cost more in page
  // faults than the passes themselves.
  thread_local std::vector<uint32_t> high_histogram, low1, low2;
  // Pass 1: the high 16 bits of each rank.
  high_histogram.assign(1u << 16, 0);
  for (float v : values) ++high_histogram[ordered_key(v) >> 16];
  const uint32_t high1 = bucket_of(high_histogram, k1);
  const uint32_t high2 = bucket_of(high_histogram, k2);

  // Pass 2: the low 16 bits within those buckets.
  low1.assign(1u << 16, 0);
  if (high2 != high1) low2.assign(1u << 16, 0);
  std::vector<uint32_t>& second = high2 == high1 ? low1 : low2;
  for (float v : values) {
    const uint32_t key = ordered_key(v);
    const uint32_t high = key >> 16;
    if (high == high1) {
      ++low1[key & 0xFFFFu];
    } else if (high == high2) {
      ++second[key & 0xFFFFu];
    }
  }
  return {from_key(high1 << 16 | bucket_of(low1, k1)), from_key(high2 << 16 | bucket_of(second, k2))};
}

float kth_smallest(const std::vector<float>& values, size_t k) { return kth_smallest(values, k, k).first; }

double median(const std::vector<float>& values) {
  const size_t n = values.size();
  const auto [lower, upper] = kth_smallest(values, (n - 1) / 2, n / 2);
  return (double(lower) + double(upper)) * 0.5;
}

}  // namespace kv2::flatscope

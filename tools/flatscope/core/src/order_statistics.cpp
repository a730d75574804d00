#include "flatscope/order_statistics.h"

#include <algorithm>
#include <cmath>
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

namespace kv2::flatscope {

void key_counts::count(const std::vector<uint16_t>& keys) {
  if (keys.empty()) throw std::invalid_argument("key_counts: no keys");
  uint16_t lo = 0xFFFF, hi = 0;
  for (uint16_t k : keys) {
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  low_ = lo;
  const size_t span = size_t(hi) - lo + 1;
  // Neighbouring pixels mostly share a depth: four partial counts taken in
  // turn keep one counter's increments from waiting on each other.
  lanes_.assign(4 * span, 0);
  uint32_t* lane[4] = {lanes_.data(), lanes_.data() + span, lanes_.data() + 2 * span, lanes_.data() + 3 * span};
  const size_t n = keys.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (size_t l = 0; l < 4; ++l) ++lane[l][keys[i + l] - lo];
  for (; i < n; ++i) ++lane[0][keys[i] - lo];
  counts_.resize(span);
  for (size_t b = 0; b < span; ++b) counts_[b] = lane[0][b] + lane[1][b] + lane[2][b] + lane[3][b];
  total_ = n;
}

uint16_t key_counts::kth_smallest(size_t k) const {
  if (k >= total_) throw std::out_of_range("key_counts: rank out of range");
  size_t b = 0;
  for (; k >= counts_[b]; ++b) k -= counts_[b];
  return uint16_t(low_ + b);
}

size_t key_counts::below(uint16_t key) const { return count_below(key); }

size_t key_counts::above(uint16_t key) const { return total_ - count_below(size_t(key) + 1); }

size_t key_counts::count_below(size_t key) const {
  const size_t end = std::min(key > low_ ? key - low_ : 0, counts_.size());
  size_t sum = 0;
  for (size_t b = 0; b < end; ++b) sum += counts_[b];
  return sum;
}

bool to_unit_keys(const float* values, size_t count, size_t stride, float unit, std::vector<uint16_t>& keys) {
  if (!std::isnormal(unit) || unit < 0 || !std::isfinite(unit * 65535.f)) return false;
  keys.resize(count);
  const float per_unit = 1.f / unit;
  bool inexact = false;
  for (size_t i = 0; i < count; ++i) {
    const float v = values[i * stride];
    // Clamped before the conversion, NaN included (it fails the check below).
    float scaled = v * per_unit + 0.5f;
    scaled = scaled > 0.f ? scaled : 0.f;
    scaled = scaled < 65535.f ? scaled : 65535.f;
    const uint16_t key = uint16_t(int32_t(scaled));
    keys[i] = key;
    inexact |= float(key) * unit != v;
  }
  return !inexact;
}

}  // namespace kv2::flatscope

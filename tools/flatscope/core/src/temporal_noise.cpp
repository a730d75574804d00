#include "flatscope/temporal_noise.h"

#include "flatscope/order_statistics.h"

#include <algorithm>
#include <cmath>

namespace kv2::flatscope {

struct temporal_noise_history::cell {
  uint64_t sum_squares = 0;
  uint32_t sum = 0;
  uint16_t count = 0;
  uint16_t sorted[window];  // the non-zero depths of the window, ascending

  // Takes out one `old_depth` (when not 0; it is present) and puts in
  // `new_depth` (when not 0): one insertion-sort step from the freed index,
  // usually a short way since a pixel's depth changes little.
  void replace(uint16_t old_depth, uint16_t new_depth) {
    uint16_t* s = sorted;
    uint32_t n = count;
    uint32_t at;  // the free index
    if (old_depth) {
      at = uint32_t(std::lower_bound(s, s + n, old_depth) - s);
      sum -= old_depth;
      sum_squares -= uint64_t(old_depth) * old_depth;
      if (!new_depth) {
        std::copy(s + at + 1, s + n, s + at);
        count = uint16_t(n - 1);
        return;
      }
    } else {
      at = n++;
      count = uint16_t(n);
    }
    while (at > 0 && s[at - 1] > new_depth) {
      s[at] = s[at - 1];
      --at;
    }
    while (at + 1 < n && s[at + 1] < new_depth) {
      s[at] = s[at + 1];
      ++at;
    }
    s[at] = new_depth;
    sum += new_depth;
    sum_squares += uint64_t(new_depth) * new_depth;
  }
};

temporal_noise_history::temporal_noise_history() = default;
temporal_noise_history::~temporal_noise_history() = default;

void temporal_noise_history::clear() {
  cells_.clear();
  ring_.clear();
  ratios_.clear();
  roi_ = {};
  added_ = 0;
}

void temporal_noise_history::reshape(const kv2::region_of_interest& roi) {
  const size_t w = size_t(roi.width()), h = size_t(roi.height());
  const size_t old_count = cells_.size(), count = w * h;
  std::vector<cell> cells(count);
  std::vector<uint16_t> ring(size_t(window) * count, 0);
  // Keep the stored frames where the old and the new region overlap.
  const int x0 = std::max(roi.min_x, roi_.min_x), x1 = std::min(roi.max_x, roi_.max_x);
  const int y0 = std::max(roi.min_y, roi_.min_y), y1 = std::min(roi.max_y, roi_.max_y);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t to = size_t(y - roi.min_y) * w + size_t(x - roi.min_x);
      const size_t from = size_t(y - roi_.min_y) * size_t(roi_.width()) + size_t(x - roi_.min_x);
      cells[to] = cells_[from];
      for (size_t s = 0; s < size_t(window); ++s) ring[s * count + to] = ring_[s * old_count + from];
    }
  cells_ = std::move(cells);
  ring_ = std::move(ring);
  ratios_.resize(count);
  for (size_t i = 0; i < count; ++i) ratios_[i] = squared_ratio(cells_[i]);
  roi_ = roi;
}

float temporal_noise_history::squared_ratio(const cell& c) {
  // (deviation / median)^2 = n^2 var / (n median)^2, where n^2 var =
  // n sum(v^2) - (sum v)^2 is exact in integers. Squares keep the order of
  // the ratios, so the median over the region is taken on them.
  const uint64_t n = c.count;
  if (n == 0) return 0.f;
  const uint16_t* s = c.sorted;
  const uint64_t spread = n * c.sum_squares - uint64_t(c.sum) * uint64_t(c.sum);
  // n x median, doubled for an even count (the middle values are summed).
  const double scaled_median = (n & 1) ? double(n) * 2.0 * s[n / 2] : double(n) * (double(s[n / 2 - 1]) + s[n / 2]);
  return float(4.0 * double(spread) / (scaled_median * scaled_median));
}

std::optional<float> temporal_noise_history::add_frame(const std::vector<kvutils::number::float3>& points,
                                                       const kv2::region_of_interest& roi, float depth_unit) {
  if (clear_requested_.exchange(false, std::memory_order_acq_rel)) clear();
  if (roi.width() <= 0 || roi.height() <= 0 || !(depth_unit > 0)) return std::nullopt;
  if (roi != roi_ || cells_.empty()) reshape(roi);

  const size_t w = size_t(roi.width()), count = cells_.size();
  frame_.assign(count, 0);
  const double steps_per_metre = 1.0 / double(depth_unit);
  for (const auto& p : points) {
    const int px = int(p.x), py = int(p.y);
    if (px < roi.min_x || px >= roi.max_x || py < roi.min_y || py >= roi.max_y) continue;
    const double steps = double(p.z) * steps_per_metre + 0.5;  // rounded to the nearest step below
    uint16_t depth = 0;
    if (steps >= 65535.0) {
      depth = 65535;
    } else if (steps >= 1.0) {  // also false for NaN
      depth = uint16_t(steps);
    }
    frame_[size_t(py - roi.min_y) * w + size_t(px - roi.min_x)] = depth;
  }

  uint16_t* slot = ring_.data() + size_t(added_ % window) * count;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t old_depth = slot[i], new_depth = frame_[i];
    if (old_depth == new_depth) continue;
    slot[i] = new_depth;
    cells_[i].replace(old_depth, new_depth);
    ratios_[i] = squared_ratio(cells_[i]);
  }
  ++added_;
  if (added_ < uint64_t(first_value_frame)) return std::nullopt;
  // The median of the ratios from the median of their squares.
  const size_t n = ratios_.size();
  const auto [lower, upper] = kth_smallest(ratios_, (n - 1) / 2, n / 2);
  return float((std::sqrt(double(lower)) + std::sqrt(double(upper))) * 0.5 * 100.0);
}

}  // namespace kv2::flatscope

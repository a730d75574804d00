#include "flatscope/temporal_noise.h"

#include "flatscope/order_statistics.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv2::flatscope {

namespace {

constexpr uint8_t wide_marker = 0xFF;  // the count of a cell whose depths are in the pool
constexpr int narrow_span = 255;       // the widest spread of depths that offsets hold

// Sorted-window edits on the `n` ascending values at `s`.
template <class T>
void sorted_erase(T* s, uint32_t n, T value) {
  const uint32_t at = uint32_t(std::lower_bound(s, s + n, value) - s);
  std::copy(s + at + 1, s + n, s + at);
}

template <class T>
void sorted_insert(T* s, uint32_t n, T value) {
  uint32_t at = n;
  while (at > 0 && s[at - 1] > value) {
    s[at] = s[at - 1];
    --at;
  }
  s[at] = value;
}

// Replaces one `old_value` (present) by `value`: one insertion-sort step from
// the freed index, usually a short way since a pixel's depth changes little.
template <class T>
void sorted_replace(T* s, uint32_t n, T old_value, T value) {
  uint32_t at = uint32_t(std::lower_bound(s, s + n, old_value) - s);
  while (at > 0 && s[at - 1] > value) {
    s[at] = s[at - 1];
    --at;
  }
  while (at + 1 < n && s[at + 1] < value) {
    s[at] = s[at + 1];
    ++at;
  }
  s[at] = value;
}


// Takes one `removed` (present) out of and puts `inserted` into the sorted
// offsets at `s` (a cell's first 39 bytes; the slots past the count hold
// 255), without branches: with r the list after the removal,
//   r[k]   = s[k] < removed ? s[k] : s[k + 1],
//   out[k] = min(max(inserted, r[k - 1]), r[k])   (r[-1] = 0, r past the end = 255).
inline void edit_offsets(uint8_t* s, bool remove, uint8_t removed, bool insert, uint8_t inserted) {
#if defined(__SSE2__)
  // Bytes 39 to 47 of the cell are not offsets: read as 255, written back as they were.
  const __m128i tail = _mm_set_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0);
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i raw2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
  __m128i v2 = _mm_or_si128(raw2, tail);
  if (remove) {
    const __m128i a = _mm_set1_epi8(char(removed));
    const __m128i n0 = _mm_or_si128(_mm_srli_si128(v0, 1), _mm_slli_si128(v1, 15));
    const __m128i n1 = _mm_or_si128(_mm_srli_si128(v1, 1), _mm_slli_si128(v2, 15));
    const __m128i n2 = _mm_or_si128(_mm_srli_si128(v2, 1), _mm_slli_si128(ones, 15));
    // s < a exactly where a - s (saturating) is not 0.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ge0 = _mm_cmpeq_epi8(_mm_subs_epu8(a, v0), zero);
    const __m128i ge1 = _mm_cmpeq_epi8(_mm_subs_epu8(a, v1), zero);
    const __m128i ge2 = _mm_cmpeq_epi8(_mm_subs_epu8(a, v2), zero);
    v0 = _mm_or_si128(_mm_andnot_si128(ge0, v0), _mm_and_si128(ge0, n0));
    v1 = _mm_or_si128(_mm_andnot_si128(ge1, v1), _mm_and_si128(ge1, n1));
    v2 = _mm_or_si128(_mm_andnot_si128(ge2, v2), _mm_and_si128(ge2, n2));
  }
  if (insert) {
    const __m128i b = _mm_set1_epi8(char(inserted));
    const __m128i p0 = _mm_slli_si128(v0, 1);
    const __m128i p1 = _mm_or_si128(_mm_slli_si128(v1, 1), _mm_srli_si128(v0, 15));
    const __m128i p2 = _mm_or_si128(_mm_slli_si128(v2, 1), _mm_srli_si128(v1, 15));
    v0 = _mm_min_epu8(_mm_max_epu8(b, p0), v0);
    v1 = _mm_min_epu8(_mm_max_epu8(b, p1), v1);
    v2 = _mm_min_epu8(_mm_max_epu8(b, p2), v2);
  }
  v2 = _mm_or_si128(_mm_andnot_si128(tail, v2), _mm_and_si128(tail, raw2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), v0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 16), v1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 32), v2);
#else
  constexpr int n = temporal_noise_history::window;
  uint8_t r[n + 1];
  for (int k = 0; k < n; ++k) r[k] = (remove && s[k] >= removed) ? (k + 1 < n ? s[k + 1] : 0xFF) : s[k];
  if (!insert) {
    std::copy(r, r + n, s);
    return;
  }
  uint8_t previous = 0;
  for (int k = 0; k < n; ++k) {
    s[k] = std::min(std::max(inserted, previous), r[k]);
    previous = r[k];
  }
#endif
}

}  // namespace

struct temporal_noise_history::cell {
  uint8_t offsets[window];   // depth - base, ascending; 255 past the count
  uint8_t count = 0;         // the non-zero depths of the window, or wide_marker
  uint16_t base = 0;         // the depth of offset 0
  uint16_t sum = 0;          // of the offsets (at most 39 x 255)
  uint32_t sum_squares = 0;  // of the offsets; for a wide cell its pool index

  cell() { std::fill(offsets, offsets + window, uint8_t(0xFF)); }
  bool wide() const { return count == wide_marker; }
};

struct temporal_noise_history::wide_cell {
  uint64_t sum_squares = 0;
  uint32_t sum = 0;
  uint16_t count = 0;
  uint16_t sorted[window];  // the non-zero depths of the window, ascending

  void replace(uint16_t old_depth, uint16_t new_depth) {
    if (old_depth) {
      sum -= old_depth;
      sum_squares -= uint64_t(old_depth) * old_depth;
    }
    if (new_depth) {
      sum += new_depth;
      sum_squares += uint64_t(new_depth) * new_depth;
    }
    if (old_depth && new_depth) {
      sorted_replace(sorted, count, old_depth, new_depth);
    } else if (old_depth) {
      sorted_erase(sorted, count--, old_depth);
    } else if (new_depth) {
      sorted_insert(sorted, count++, new_depth);
    }
  }
};

namespace {

// Sets a narrow cell to the `n` ascending depths at `depths` (spread within
// narrow_span), with the lowest as its base.
template <class Cell, class T>
void set_narrow(Cell& c, const T* depths, uint32_t n, uint16_t base) {
  c.base = base;
  c.count = uint8_t(n);
  uint32_t sum = 0, squares = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t o = uint32_t(depths[i] - base);
    c.offsets[i] = uint8_t(o);
    sum += o;
    squares += o * o;
  }
  std::fill(c.offsets + n, c.offsets + temporal_noise_history::window, uint8_t(0xFF));
  c.sum = uint16_t(sum);
  c.sum_squares = squares;
}

}  // namespace

uint32_t temporal_noise_history::take_wide() {
  if (!free_wide_.empty()) {
    const uint32_t index = free_wide_.back();
    free_wide_.pop_back();
    return index;
  }
  wide_.emplace_back();
  return uint32_t(wide_.size() - 1);
}

void temporal_noise_history::replace(cell& c, uint16_t old_depth, uint16_t new_depth) {
  static_assert(sizeof(cell) == 48, "a cell is 48 bytes");
  if (c.wide()) {
    const uint32_t index = c.sum_squares;
    wide_cell& w = wide_[index];
    w.replace(old_depth, new_depth);
    if (w.count == 0 || w.sorted[w.count - 1] - w.sorted[0] <= narrow_span) {
      set_narrow(c, w.sorted, w.count, w.count ? w.sorted[0] : uint16_t(0));
      free_wide_.push_back(index);
    }
    return;
  }
  const uint32_t n = c.count;
  const bool fits = new_depth >= c.base && new_depth - c.base <= narrow_span;
  if (new_depth && n - (old_depth != 0) == 0) {  // the only depth: it becomes the base
    c.offsets[0] = 0;
    c.base = new_depth;
    c.sum = 0;
    c.sum_squares = 0;
    c.count = 1;
    return;
  }
  if (!new_depth || fits) {
    const uint32_t o_old = old_depth ? uint32_t(old_depth - c.base) : 0;
    const uint32_t o_new = new_depth ? uint32_t(new_depth - c.base) : 0;
    edit_offsets(c.offsets, old_depth != 0, uint8_t(o_old), new_depth != 0, uint8_t(o_new));
    c.sum = uint16_t(c.sum - o_old + o_new);
    c.sum_squares = c.sum_squares - o_old * o_old + o_new * o_new;
    c.count = uint8_t(n - (old_depth != 0) + (new_depth != 0));
    return;
  }
  // The new depth lies outside the offsets' reach: rebase, or move to the pool.
  uint16_t depths[window];
  uint32_t m = 0;
  bool removed = old_depth == 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t d = uint16_t(c.base + c.offsets[i]);
    if (!removed && d == old_depth) {
      removed = true;
      continue;
    }
    depths[m++] = d;
  }
  const uint16_t low = std::min(new_depth, depths[0]), high = std::max(new_depth, depths[m - 1]);
  if (high - low > narrow_span) {
    const uint32_t index = take_wide();
    wide_cell& w = wide_[index];
    w.count = uint16_t(m);
    w.sum = 0;
    w.sum_squares = 0;
    for (uint32_t i = 0; i < m; ++i) {
      w.sorted[i] = depths[i];
      w.sum += depths[i];
      w.sum_squares += uint64_t(depths[i]) * depths[i];
    }
    w.replace(0, new_depth);
    c.count = wide_marker;
    c.sum_squares = index;
    return;
  }
  set_narrow(c, depths, m, low);
  const uint32_t o = uint32_t(new_depth - c.base);
  edit_offsets(c.offsets, false, 0, true, uint8_t(o));
  c.sum = uint16_t(c.sum + o);
  c.sum_squares += o * o;
  c.count = uint8_t(m + 1);
}

temporal_noise_history::temporal_noise_history() = default;
temporal_noise_history::~temporal_noise_history() = default;

void temporal_noise_history::clear() {
  cells_.clear();
  wide_.clear();
  free_wide_.clear();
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
  std::vector<wide_cell> wide;
  // Keep the stored frames where the old and the new region overlap.
  const int x0 = std::max(roi.min_x, roi_.min_x), x1 = std::min(roi.max_x, roi_.max_x);
  const int y0 = std::max(roi.min_y, roi_.min_y), y1 = std::min(roi.max_y, roi_.max_y);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t to = size_t(y - roi.min_y) * w + size_t(x - roi.min_x);
      const size_t from = size_t(y - roi_.min_y) * size_t(roi_.width()) + size_t(x - roi_.min_x);
      cells[to] = cells_[from];
      if (cells[to].wide()) {  // into the new pool
        wide.push_back(wide_[cells[to].sum_squares]);
        cells[to].sum_squares = uint32_t(wide.size() - 1);
      }
      for (size_t s = 0; s < size_t(window); ++s) ring[s * count + to] = ring_[s * old_count + from];
    }
  cells_ = std::move(cells);
  wide_ = std::move(wide);
  free_wide_.clear();
  ring_ = std::move(ring);
  ratios_.resize(count);
  for (size_t i = 0; i < count; ++i) ratios_[i] = squared_ratio(cells_[i]);
  roi_ = roi;
}

inline float temporal_noise_history::squared_ratio(const cell& c) const {
  // (deviation / median)^2 = n^2 var / (n median)^2, where n^2 var =
  // n sum(v^2) - (sum v)^2 is exact in integers and the same for the offsets
  // as for the depths. Squares keep the order of the ratios, so the median
  // over the region is taken on them.
  uint64_t n, spread;
  double lower, upper;  // the two middle depths (the same one for an odd count)
  if (c.wide()) {
    const wide_cell& w = wide_[c.sum_squares];
    n = w.count;
    spread = n * w.sum_squares - uint64_t(w.sum) * uint64_t(w.sum);
    lower = w.sorted[(n - 1) / 2];
    upper = w.sorted[n / 2];
  } else {
    n = c.count;
    if (n == 0) return 0.f;
    spread = n * uint64_t(c.sum_squares) - uint64_t(c.sum) * uint64_t(c.sum);
    lower = double(c.base + c.offsets[(n - 1) / 2]);
    upper = double(c.base + c.offsets[n / 2]);
  }
  // n x median, doubled for an even count (the middle values are summed).
  const double scaled_median = (n & 1) ? double(n) * 2.0 * upper : double(n) * (lower + upper);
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
    replace(cells_[i], old_depth, new_depth);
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

#pragma once
// Temporal noise: for every pixel of the region, the spread of its depth
// over the last 39 frames relative to its median; the metric is the median
// of that ratio over the region, in percent.
//
// The history is kept in flat buffers: a ring of the last 39 depth images of
// the region (one 16-bit depth step per pixel, 0 for no depth), and per
// pixel the non-zero depths of the window in ascending order with their sum
// and sum of squares. A frame then costs one removal and one insertion per
// pixel instead of rebuilding a pixels x frames tensor, and the sums are
// exact. Depths are held in steps of the depth unit, in which the camera
// measures them; the ratio does not depend on the unit.
//
// A pixel's depths over 39 frames nearly always lie within 255 steps of each
// other, so a pixel keeps them as 8-bit offsets from a base depth in 48
// bytes; a pixel whose window spreads wider (an edge that flickers between
// near and far) moves its depths to a side pool of 16-bit windows until they
// fit again.
#include "flatscope/analysis_result.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv2::flatscope {

class temporal_noise_history {
 public:
  temporal_noise_history();
  ~temporal_noise_history();
  temporal_noise_history(const temporal_noise_history&) = delete;
  temporal_noise_history& operator=(const temporal_noise_history&) = delete;

  static constexpr int window = 39;             // frames in the statistic
  static constexpr int first_value_frame = 40;  // the first frame that yields a value

  // Adds one frame's region pixels (pixel x, pixel y, depth in metres;
  // pixels outside `roi` are ignored), with depths taken in steps of
  // `depth_unit` metres. From the 40th frame on returns the noise over the
  // latest 39 frames in percent. A region that differs from the last one
  // keeps the stored frames where the two regions overlap.
  std::optional<float> add_frame(const std::vector<kvutils::number::float3>& points,
                                 const kv2::region_of_interest& roi, float depth_unit = 0.001f);

  // Forgets every frame at the next add_frame; may be called from any thread.
  void request_clear() { clear_requested_.store(true, std::memory_order_release); }

  // Frames added since the last clear.
  uint64_t frames_added() const { return added_; }

 private:
  struct cell;       // the sorted depths of one pixel as offsets, with their sums
  struct wide_cell;  // the same in full 16-bit depths

  void clear();
  void reshape(const kv2::region_of_interest& roi);
  void replace(cell& c, uint16_t old_depth, uint16_t new_depth);
  float squared_ratio(const cell& c) const;
  uint32_t take_wide();

  kv2::region_of_interest roi_;
  std::vector<cell> cells_;
  std::vector<wide_cell> wide_;       // the pool of wide windows
  std::vector<uint32_t> free_wide_;  // unused pool entries
  std::vector<uint16_t> ring_;  // [slot][cell]: the depth images of the window
  std::vector<uint16_t> frame_;
  std::vector<float> ratios_;  // squared ratio per cell, kept current
  uint64_t added_ = 0;
  std::atomic<bool> clear_requested_{false};
};

}  // namespace kv2::flatscope

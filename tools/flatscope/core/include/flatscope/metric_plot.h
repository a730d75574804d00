#pragma once
// One metric as the user sees it: the last 200 values in a ring, the
// current value with its units, a trend arrow, and a validity window that
// hides the plot while the plane fit it needs is not valid. The analysis
// thread adds values; the UI thread feeds the validity window and draws
// (metric_plot_view.h).
#include "core/clock.h"
#include "core/event_ratio_window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kv2::flatscope {

class metric_plot : public std::enable_shared_from_this<metric_plot> {
 public:
  static constexpr size_t ring_size = 200;

  metric_plot(std::string name, float min, float max, std::string units, std::string description,
              bool requires_plane_fit, const clock_source& clock = clock_source::steady());

  // Stores the value in the next ring slot, overwriting the oldest. A value
  // that is not finite is not plotted.
  void add_value(float value);

  // A change restarts the validity window, so a re-enabled plot stays
  // hidden for the window's length.
  void set_enabled(bool enabled);

  // One sample of the validity window (fed once per window frame).
  void add_validity_sample(bool plane_fit_valid);

  // More than 44 of the 101 values before the latest 10 are farther from 0
  // (positive: the metric is getting closer to 0) or nearer to 0 (negative)
  // than 0.8 times the latest values' mean distance from 0, or the reverse.
  bool is_trending(bool positive) const;

  // What one window frame draws, taken under the plot's mutex. Feeds the
  // trend windows, so call it once per drawn frame.
  struct frame_view {
    bool visible = false;  // the validity window's ratio is above 0.5
    float latest = 0;
    std::string text;  // "Fill-Rate = 97.52 %"; "Fill-Rate = -" before the first value
    std::array<float, ring_size> values{};  // oldest first
    size_t filled = 0;                      // the newest slots that hold a value
    bool trend_up = false, trend_down = false;
    float pulse = 0;  // alpha of the trend arrow, 0..1
  };
  frame_view take_frame_view();

  const std::string& name() const { return name_; }
  const std::string& id() const { return id_; }        // "##" + name
  const std::string& label() const { return label_; }  // name + " = "
  const std::string& units() const { return units_; }
  const std::string& description() const { return description_; }
  float min() const { return min_; }
  float max() const { return max_; }
  bool requires_plane_fit() const { return requires_plane_fit_; }
  bool enabled() const;
  // The value in the newest slot and the ring oldest first.
  float latest() const;
  std::array<float, ring_size> values() const;

  // Text of a value as the plot shows it.
  std::string value_text(float value) const;

 private:
  bool is_trending_locked(bool positive) const;
  std::array<float, ring_size> values_locked() const;

  mutable std::mutex mutex_;
  uint64_t head_ = 0;
  bool has_value_ = false;  // a finite value was added
  size_t filled_ = 0;       // slots written, up to ring_size
  std::array<float, ring_size> values_{};
  float min_, max_;
  std::string id_, label_, units_, name_, description_;
  bool enabled_ = true;
  bool requires_plane_fit_;
  const clock_source* clock_;
  clock_source::time_point created_;
  event_ratio_window trend_up_, trend_down_, validity_;
};

}  // namespace kv2::flatscope

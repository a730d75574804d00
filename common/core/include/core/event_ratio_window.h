#pragma once
// A time window of true/false samples whose share of true samples smooths
// hover, liveness, validity and hint decisions. The share is 0 until the
// window's length has passed since it started.
#include "core/clock.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kv2 {

class event_ratio_window {
 public:
  using duration = clock_source::duration;

  explicit event_ratio_window(duration window, const clock_source& clock = clock_source::steady());
  template <class Rep, class Period>
  explicit event_ratio_window(std::chrono::duration<Rep, Period> window, const clock_source& clock = clock_source::steady())
      : event_ratio_window(std::chrono::duration_cast<duration>(window), clock) {}

  // Appends (now, value).
  void add_value(bool value);

  // 0 before the window has elapsed since the start; afterwards the share
  // of true samples among those not older than the window (older ones are
  // dropped), 0 when none is left.
  float ratio();

  // Starts the window again: start = now, no samples.
  void reset();

  duration length() const { return window_; }

 private:
  std::mutex mutex_;
  const clock_source* clock_;
  duration window_;
  std::vector<std::pair<clock_source::time_point, bool>> samples_;
  clock_source::time_point start_;
};

}  // namespace kv2

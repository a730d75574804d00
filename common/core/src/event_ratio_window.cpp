#include "core/event_ratio_window.h"

#include <algorithm>

namespace kv2 {

event_ratio_window::event_ratio_window(duration window, const clock_source& clock)
    : clock_(&clock), window_(window), start_(clock.now()) {}

void event_ratio_window::add_value(bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.emplace_back(clock_->now(), value);
}

float event_ratio_window::ratio() {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = clock_->now();
  if (now - start_ < window_) return 0.f;
  // Samples are in time order: drop the leading ones older than the window.
  const auto first_recent = std::find_if(samples_.begin(), samples_.end(),
                                         [&](const auto& s) { return !(now - s.first > window_); });
  samples_.erase(samples_.begin(), first_recent);
  if (samples_.empty()) return 0.f;
  const auto trues = std::count_if(samples_.begin(), samples_.end(), [](const auto& s) { return s.second; });
  return float(trues) / float(samples_.size());
}

void event_ratio_window::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = clock_->now();
  samples_.clear();
}

}  // namespace kv2

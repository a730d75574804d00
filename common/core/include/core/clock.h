#pragma once
// The time source of time-driven rules (ratio windows, validity and hint
// windows, capture times). Programs use the steady clock; tests drive a
// manual clock.
#include <atomic>
#include <chrono>

namespace kv2 {

class clock_source {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~clock_source() = default;
  virtual time_point now() const = 0;

  // The process's steady clock.
  static const clock_source& steady();
};

// A clock that moves only when told to; safe to read from any thread.
class manual_clock final : public clock_source {
 public:
  explicit manual_clock(time_point start = time_point(std::chrono::hours(1))) : ticks_(start.time_since_epoch().count()) {}

  time_point now() const override { return time_point(duration(ticks_.load(std::memory_order_acquire))); }
  void advance(duration d) { ticks_.fetch_add(d.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<duration::rep> ticks_;
};

}  // namespace kv2

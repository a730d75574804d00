// An integer that eases from a start value to a target value over a
// duration, on a clock of 100-ns ticks.
#pragma once

#include <chrono>
#include <cstdint>

namespace kv2 {

class animated_int {
public:
    using ticks = int64_t;  // 100 ns

    animated_int() = default;
    animated_int(int start_value, int target_value, ticks start, ticks duration)
        : start_value_(start_value), target_value_(target_value), start_(start), duration_(duration) {}

    // Restarts from the current value towards `target_value`.
    void animate_to(int target_value, ticks duration);

    int get() const { return get(now()); }
    // The value at time `at`: smoothstep from start to target; a duration
    // under 10 ticks counts as finished.
    int get(ticks at) const;

    int target() const { return target_value_; }
    static ticks now();

private:
    int start_value_ = 0;
    int target_value_ = 0;
    ticks start_ = 0;
    ticks duration_ = 0;
};

}  // namespace kv2

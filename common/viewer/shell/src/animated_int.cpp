/*
 * Moves an integer from its current value to a target along a smoothstep curve, computed from the
 * clock time whenever it is read.
 */
#include "viewer/shell/animated_int.h"

#include <algorithm>

namespace kv2 {

animated_int::ticks animated_int::now() {
    using namespace std::chrono;
    return duration_cast<duration<ticks, std::ratio<1, 10000000>>>(
               steady_clock::now().time_since_epoch())
        .count();
}

void animated_int::animate_to(int target_value, ticks duration) {
    const ticks t = now();
    // Sampled before the fields below change, so a retarget in mid-flight starts from the value
    // reached so far.
    start_value_ = get(t);
    target_value_ = target_value;
    start_ = t;
    duration_ = duration;
}

int animated_int::get(ticks at) const {
    const ticks span = duration_ / 10;
    if (span <= 0) return target_value_;
    double t = static_cast<double>((at - start_) / 10) / static_cast<double>(span);
    t = std::clamp(t, 0.0, 1.0);
    // A quarter of the way from 0 to 100, s is 0.15625 and the result truncates to 15.
    const double s = std::clamp(t * t * (3.0 - 2.0 * t), 0.0, 1.0);
    return static_cast<int>((1.0 - s) * start_value_ + s * target_value_);
}

}  // namespace kv2

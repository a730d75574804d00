/*
 * Estimates reflectivity from a window of recent depth samples, and steadies a series of values by
 * majority. Samples become distances along the viewing ray as they arrive; the estimate then
 * blends a figure based on infrared signal and noise with one based on the scatter of the
 * distances, and maps the blend to a fixed level. The second type keeps its reported value until
 * another is frequent enough or the old one has left its window, with a mutex around its state.
 */
#include "viewer/blocks/reflectivity.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace kv2 {

reflectivity::reflectivity() : history_(history_size, 0.0f) {}

void reflectivity::add_depth_sample(float depth, int x, int y) {
    // A negative coordinate turns into a huge unsigned number, so one comparison per axis rejects
    // both ends.
    if (static_cast<unsigned>(x) > 639u || static_cast<unsigned>(y) > 479u) return;
    const float ty = std::tan(std::abs(240 - y) * 0.479966f / 240);
    const float tx = std::tan(std::abs(320 - x) * 0.610865f / 320);
    // Ratio of ray length to depth, sqrt(tx² + ty² + 1): exactly 1 at pixel (320, 240) and larger
    // towards the edges.
    const float g = std::sqrt(((2 * tx) * (2 * tx) + (2 * ty) * (2 * ty)) * 0.25f + 1);
    const float h = std::round(depth * 16000.0f / 65536.0f);
    if (history_.size() >= history_size) history_.pop_front();
    history_.push_back(g * h);
    if (count_ < history_size) ++count_;
}

void reflectivity::reset_history() {
    if (count_ == 0) return;
    history_.assign(history_size, 0.0f);
    count_ = 0;
}

float reflectivity::get_reflectivity(float raw_noise_estimate, float max_usable_range, float ir_value) const {
    double sum = 0;
    size_t n = 0;
    // Zeros are the filler of unused slots, so they count neither in the mean nor in n.
    for (float v : history_)
        if (std::fabs(v) >= FLT_EPSILON) {
            sum += v;
            ++n;
        }
    if (n == 0) throw std::logic_error("reflectivity N/A, not enough data was collected");
    const double mean = sum / static_cast<double>(n);
    // With fewer than 95 real samples this value stays outside the 1.5 to 10 band below, which
    // switches the scatter estimate off.
    double spread = 9999;
    if (n >= 95) {
        double squares = 0;
        for (float v : history_)
            if (std::fabs(v) >= FLT_EPSILON) squares += (v - mean) * (v - mean);
        spread = std::sqrt(squares / static_cast<double>(n));
    }
    const double m = mean / 1000;
    const double noise = raw_noise_estimate * 0.0625;
    const double signal = ir_value > noise ? std::sqrt(double(ir_value) * ir_value - noise * noise) : 0.0;
    const double factor = 0.85f;

    double a = 0, A = 0;
    if (noise <= 149) {
        a = signal < 70 ? 0.5 : 1;
        const double L = 6.75 * std::exp(-0.012 * signal) * max_usable_range / 9;
        if (L > 0) {
            // With signal 0, range 9 and m = 3, L is 6.75 and A is 0.85 * (3 / 6.75)², about 0.17,
            // at weight 0.5.
            A = factor * (m / L) * (m / L);
            if (A > 0.95) {
                A = 0.95;
                a = 0.75;
            }
        } else {
            a = 0;
        }
    }
    double b = 0, B = 0;
    if (spread >= 1.5 && spread <= 10) {
        b = spread > 2.5 ? 0.5 : 1;
        const double K = m > 0 ? (2.25 * std::log(spread) + 1.56) * max_usable_range / 9 : 0;
        if (m > 0 && K > 0) {
            B = factor * (m / K) * (m / K);
            if (B > 0.95) {
                B = 0.95;
                b *= 0.75;
            }
        } else {
            b = 0;
        }
    }
    // Both weights are zero when neither estimate applies; this check also keeps the division
    // below from dividing by zero.
    if (std::fabs(a + b) < FLT_EPSILON) throw std::logic_error("reflectivity N/A");
    const double r = (B * b + A * a) / (a + b);
    // The first level not above r wins: 0.6 gives 0.55, and anything under 0.25 gives 0.1.
    for (float level : {0.85f, 0.7f, 0.55f, 0.4f, 0.25f})
        if (r >= level) return level;
    return 0.1f;
}

void stabilized_value::add(float v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.empty()) {
        stable_ = v;
        // Neither 100 nor the 0 below is a share get() accepts, so the next get() has to recount.
        last_share_ = 100;
    } else {
        if (values_.size() >= history_) values_.pop_front();
        last_share_ = 0;
    }
    values_.push_back(v);
}

float stabilized_value::get(float share) {
    if (share <= 0 || share > 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", share);
        throw std::runtime_error(std::string("illegal stabilization percentage ") + text);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.empty()) throw std::runtime_error("history is empty; no stable value");
    if (share == last_share_) return stable_;
    last_share_ = share;
    std::map<float, int> counts;  // -0 and +0 compare equal
    float candidate = values_.front();
    int best = 0;
    bool stable_present = false;
    for (float v : values_) {
        const int c = ++counts[v];
        if (c > best) {
            best = c;
            candidate = v;
        }
        stable_present |= v == stable_;
    }
    // In the window 1, 1, 2, 2 the value 1 reaches two first, so a share of 0.5 picks 1; a share
    // of 0.6 keeps the old value if it is still in the window.
    if (share <= static_cast<float>(best) / static_cast<float>(values_.size()) || !stable_present) stable_ = candidate;
    return stable_;
}

void stabilized_value::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // stable_ may stay behind: get() throws while the window is empty, and the next add() seeds it
    // afresh.
    values_.clear();
}

}  // namespace kv2

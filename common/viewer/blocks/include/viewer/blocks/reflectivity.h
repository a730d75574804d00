// The target reflectivity estimate of the pixel under the cursor: a history
// of its depth samples, weighed with its IR intensity, the sensor's noise
// estimate and its maximum usable range, quantised to six classes; and the
// stabiliser that shows a class only once it holds among the last readings.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace kv2 {

class reflectivity {
public:
    static constexpr size_t history_size = 100;

    reflectivity();
    // Adds the depth value (Z16 units) of pixel (x, y) of a 640 x 480 image;
    // other pixels are ignored.
    void add_depth_sample(float depth, int x, int y);
    // The quantised reflectivity (0.1 to 0.85); raises std::logic_error
    // when the samples or the reliabilities do not allow one.
    float get_reflectivity(float raw_noise_estimate, float max_usable_range, float ir_value) const;
    float get_samples_ratio() const { return static_cast<float>(count_) / history_size; }
    bool is_history_full() const { return count_ == history_size; }
    void reset_history();

private:
    std::deque<float> history_;
    uint64_t count_ = 0;
};

// The most frequent of the last values once it holds the asked share.
class stabilized_value {
public:
    explicit stabilized_value(size_t history) : history_(history) {}
    void add(float v);
    // Raises std::runtime_error for a share outside (0, 1] or an empty history.
    float get(float share);
    void clear();

private:
    size_t history_;
    std::deque<float> values_;
    float stable_ = 0;
    float last_share_ = 0;
    std::mutex mutex_;
};

}  // namespace kv2

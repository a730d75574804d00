#pragma once
// HDR mode of the depth module: while option 76 is on, the frames cycle
// through a sequence of two steps, each with its own exposure and gain. The
// exposure and gain options show and set the step that option 79 selects;
// each frame carries its step in its metadata (sequence id, size and name).
// The whole sequence also travels as the device JSON's "hdr-preset": an id,
// and per step the frames it lasts and either its gain and exposure or, in
// auto mode, deltas to the auto-exposure values.
#include <korvane2/kv2_types.h>

#include <array>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "frame.h"
#include "option_set.h"

namespace kv2sim {

class hdr_sequence {
public:
    static constexpr int kSteps = 2;

    // Adds options 76 to 79 to a sensor that has exposure and gain options.
    void attach(option_set& options, float short_exposure, float short_gain);
    // The step of a frame, or -1 when HDR is off.
    int step(const kv2_frame& f) const;
    float exposure(int step) const;
    float gain(int step) const;
    // Writes the sequence metadata of a frame of HDR mode.
    void tag(kv2_frame& f) const;

    // The sequence as an "hdr-preset" object (every value a text).
    nlohmann::json preset() const;
    // Takes a preset: one item per step, values within the options' ranges;
    // anything else is an invalid-value error and changes nothing.
    void load_preset(const nlohmann::json& preset);

private:
    void show(int step);

    option_set* options_ = nullptr;
    mutable std::mutex mutex_;
    int shown_ = 0;  // the step whose values the exposure and gain options hold
    std::array<float, kSteps> exposure_{}, gain_{};
    std::array<int, kSteps> frames_{1, 1};  // frames per pass of each step
    bool auto_ = false;                      // steps are deltas to the auto-exposure values
    std::array<int, kSteps> exposure_delta_{}, gain_delta_{};
    float ae_exposure_ = 0, ae_gain_ = 0;
    std::string id_ = "0";
    int iterations_ = 0;
};

}  // namespace kv2sim

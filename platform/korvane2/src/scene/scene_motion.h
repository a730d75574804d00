#pragma once
// Motion of the scene on the camera's clock: a path of the wall and boxes
// (shift and turn, as a hand-held camera sweeps over them) and a sequence of
// poses of the printed target (as a user holds it at one place after the
// other). Each list holds each of its steps for its own time and starts
// again after the last.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "scene_target.h"

namespace kv2sim {

struct scene;

class scene_motion {
public:
    // The motion of a "motion" member; null for null or {}. Target poses
    // are the members of `base` (the scene's target) with those of each
    // pose laid over them. Throws invalid_value errors on bad values.
    static std::shared_ptr<const scene_motion> parse(const nlohmann::json& j, const scene_target& base);

    // Lays the steps in force `seconds` after the motion began over `s`.
    // Returns the number of steps begun by then: it grows with every change
    // the motion makes, so it tells the scenes of a motion apart.
    uint64_t apply(double seconds, scene& s) const;
    // When (seconds after the motion began) the next step after `seconds`
    // begins, in either list.
    double next_change(double seconds) const;
    // The time (seconds) in which each list runs through all its steps.
    double period() const { return std::max(path_period_, poses_period_); }

private:
    struct path_step {
        double hold_s = 0;
        std::optional<std::array<double, 2>> shift_mm;
        std::optional<std::array<double, 3>> turn_deg;
    };
    struct pose_step {
        double hold_s = 0;
        scene_target target;
    };
    // Index of the step of a list in force at `seconds`, and the steps begun.
    // The end of the step of a list in force at `seconds`.
    template <class Step>
    static double end_of_step(const std::vector<Step>& steps, double period, double seconds);
    template <class Step>
    static size_t step_at(const std::vector<Step>& steps, double period, double seconds, uint64_t& begun);

    std::vector<path_step> path_;
    std::vector<pose_step> poses_;
    double path_period_ = 0, poses_period_ = 0;
};

}  // namespace kv2sim

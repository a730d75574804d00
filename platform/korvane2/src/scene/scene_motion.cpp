/*
 * Turns the "motion" JSON into two looping lists of timed steps and finds which steps are in force
 * at a given time. parse() does all the checking and builds an object that is const from then on.
 * apply() and next_change() derive everything from the time they are given, so they may be called
 * for times in any order. The two lists loop independently, each with its own period.
 */
#include "scene_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "api_guard.h"
#include "scene.h"

namespace kv2sim {

namespace {

double hold_seconds(const nlohmann::json& step, const char* list) {
    if (!step.is_object()) throw_invalid_value(std::string("a step of motion ") + list + " must be a JSON object");
    if (!step.contains("hold_ms") || !step["hold_ms"].is_number())
        throw_invalid_value(std::string("a step of motion ") + list + " needs hold_ms");
    const double ms = step["hold_ms"].get<double>();
    // The lower bound also matters further on: each step lasts at least 0.001 s, so the period of
    // a list with steps is above zero and can be divided by.
    if (!(ms >= 1 && ms <= 3600000)) throw_invalid_value("hold_ms must lie between 1 and 3600000");
    return ms / 1000.0;
}

const nlohmann::json& list_member(const nlohmann::json& j, const char* key) {
    // The key must be present, since operator[] on a const JSON object does not add a missing one;
    // parse() asks contains() first. The reference returned points into j.
    const nlohmann::json& l = j[key];
    if (!l.is_array()) throw_invalid_value(std::string("motion ") + key + " must be a list of steps");
    if (l.size() > 1000) throw_invalid_value(std::string("motion ") + key + " holds at most 1000 steps");
    return l;
}

}  // namespace

std::shared_ptr<const scene_motion> scene_motion::parse(const nlohmann::json& j, const scene_target& base) {
    if (j.is_null() || (j.is_object() && j.empty())) return nullptr;
    if (!j.is_object()) throw_invalid_value("motion must be a JSON object");
    auto m = std::make_shared<scene_motion>();
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "path" && it.key() != "target_poses")
            throw_invalid_value("unknown motion member \"" + it.key() + "\"");
    if (j.contains("path"))
        for (const auto& step : list_member(j, "path")) {
            path_step p;
            p.hold_s = hold_seconds(step, "path");
            scene_objects check;  // the scene's own rules for the values
            for (auto it = step.begin(); it != step.end(); ++it) {
                if (it.key() == "hold_ms") continue;
                // apply_member() would also accept "boxes" and "target", so the members a path
                // step may have are checked before it is called.
                if (it.key() != "shift_mm" && it.key() != "turn_deg")
                    throw_invalid_value("unknown member \"" + it.key() + "\" of a motion path step");
                check.apply_member(it.key(), *it);
                if (it.key() == "shift_mm") p.shift_mm = std::array<double, 2>{check.shift_x_mm, check.shift_y_mm};
                else p.turn_deg = std::array<double, 3>{check.turn_deg[0], check.turn_deg[1], check.turn_deg[2]};
            }
            m->path_period_ += p.hold_s;
            m->path_.push_back(p);
        }
    if (j.contains("target_poses"))
        for (const auto& step : list_member(j, "target_poses")) {
            pose_step p;
            p.hold_s = hold_seconds(step, "target_poses");
            nlohmann::json pose = step;
            pose.erase("hold_ms");
            // Each pose starts from the base again, so members set by one pose do not carry over
            // into the next.
            p.target = base;
            // A pose of hold_ms alone holds the scene's target as it is.
            p.target.apply(pose.empty() ? nlohmann::json::object({{"distance_mm", base.distance_mm}}) : pose);
            m->poses_period_ += p.hold_s;
            m->poses_.push_back(p);
        }
    if (m->path_.empty() && m->poses_.empty()) return nullptr;
    return m;
}

template <class Step>
size_t scene_motion::step_at(const std::vector<Step>& steps, double period, double seconds, uint64_t& begun) {
    // Steps of 2 s and 3 s at 12 s: 2 loops of 5 s leave 2 s, which is not below the first hold,
    // so index 1 is in force and 2 * 2 + 1 + 1 = 6 steps have begun. A time on a boundary belongs
    // to the step that starts there.
    const double loops = std::floor(seconds / period);
    double into = seconds - loops * period;
    size_t i = 0;
    while (i + 1 < steps.size() && into >= steps[i].hold_s) into -= steps[i++].hold_s;
    begun += static_cast<uint64_t>(loops) * steps.size() + i + 1;
    return i;
}

template <class Step>
double scene_motion::end_of_step(const std::vector<Step>& steps, double period, double seconds) {
    const double loops = std::floor(seconds / period);
    const double into = seconds - loops * period;
    double end = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        end += steps[i].hold_s;
        // The same 2 s and 3 s steps at 12 s stop here with end = 5, giving 2 * 5 + 5 = 15 s as
        // the next change.
        if (into < end) break;
    }
    return loops * period + std::min(end, period);
}

double scene_motion::next_change(double seconds) const {
    if (!(seconds > 0)) seconds = 0;
    double next = std::numeric_limits<double>::infinity();
    if (!path_.empty()) next = std::min(next, end_of_step(path_, path_period_, seconds));
    if (!poses_.empty()) next = std::min(next, end_of_step(poses_, poses_period_, seconds));
    return next;
}

uint64_t scene_motion::apply(double seconds, scene& s) const {
    // Negative times and NaN both count as the start of the motion.
    if (!(seconds > 0)) seconds = 0;
    uint64_t begun = 0;
    if (!path_.empty()) {
        const path_step& p = path_[step_at(path_, path_period_, seconds, begun)];
        // A step without this member leaves the value found in s, so s should come in with the
        // scene's own values rather than those of an earlier step.
        if (p.shift_mm) {
            s.objects.shift_x_mm = (*p.shift_mm)[0];
            s.objects.shift_y_mm = (*p.shift_mm)[1];
        }
        if (p.turn_deg)
            for (int k = 0; k < 3; ++k) s.objects.turn_deg[k] = (*p.turn_deg)[k];
    }
    // Adds to the same count as the path, so a new step in either list raises the result.
    if (!poses_.empty()) s.objects.target = poses_[step_at(poses_, poses_period_, seconds, begun)].target;
    return begun;
}

}  // namespace kv2sim

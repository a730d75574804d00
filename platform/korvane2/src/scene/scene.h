#pragma once
// What the simulated cameras look at: a flat, slightly tilted wall with a
// printed pattern, lit by the room and by the camera's dot projector.
#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geometry.h"
#include "scene_motion.h"
#include "scene_objects.h"

namespace kv2sim {

struct scene {
    double distance_mm = 1000.0;     // along the depth camera's axis
    double tilt_x_deg = 1.0;         // about the camera's x axis
    double tilt_y_deg = 2.0;         // about the camera's y axis
    double disparity_noise_px = 0.08;
    double hole_fraction = 0.01;
    double dot_density = 0.85;       // share of projector cells that hold a dot
    double albedo = 0.6;
    double ambient = 0.15;           // room light on the infrared imagers
    scene_objects objects;           // boxes in front of the wall, sideways shift (scene_objects.h)
    std::shared_ptr<const scene_motion> motion;  // null: the scene stands still
    // When the motion began; none: when the camera started.
    std::optional<std::chrono::steady_clock::time_point> motion_start;

    // Members of `j` replace those of this scene; unknown keys are refused.
    // A "motion" member starts at `now`, its target poses taking the
    // target members in force after the other members of `j`.
    void apply(const nlohmann::json& j,
               std::optional<std::chrono::steady_clock::time_point> now = std::nullopt);

    // The wall's plane: centre, unit normal (towards the camera) and its own axes.
    struct plane {
        vec3 centre, normal, s_axis, t_axis;
        double hit(vec3 origin, vec3 dir) const {
            double den = dot(normal, dir);
            if (den > -1e-12 && den < 1e-12) return -1;
            return dot(normal, centre - origin) / den;
        }
        void coordinates(vec3 p, double& s, double& t) const {
            vec3 d = p - centre;
            s = dot(d, s_axis);
            t = dot(d, t_axis);
        }
    };
    plane wall() const;

    vec3 normal() const;             // unit normal, towards the camera
    vec3 centre() const { return {0, 0, distance_mm / 1000.0}; }
    // Distance along the ray origin + t * dir to the wall, or a value <= 0
    // when the ray does not meet it.
    double hit(vec3 origin, vec3 dir) const;
    // Coordinates of a wall point in the wall's own axes (metres).
    void wall_coordinates(vec3 p, double& s, double& t) const;
    // Reflectance of the printed pattern at wall coordinates (0..1).
    double print(double s, double t) const;
    // Colour of the print (linear RGB, 0..1).
    vec3 print_color(double s, double t) const;
};

// The projector's dot pattern, fixed in the projector's angular coordinates
// (tangents x/z and y/z of the direction from the emitter): the brightness
// (0..1) it casts on a surface point seen from the emitter.
double dot_pattern(double tx, double ty, double density);

}  // namespace kv2sim

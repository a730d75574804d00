/*
 * Checks and stores a scene's settings and answers what a ray caster asks of the wall. The plane
 * is derived from distance and tilts at each call, so nothing needs refreshing after a change. A
 * distance from hit() gives a point, wall_coordinates() puts it in wall axes, and print() and
 * print_color() read the pattern there. dot_pattern() depends on its arguments alone.
 */
#include "scene.h"

#include <nlohmann/json.hpp>

#include "api_guard.h"
#include "noise.h"

namespace kv2sim {

void scene::apply(const nlohmann::json& j, std::optional<std::chrono::steady_clock::time_point> now) {
    if (!j.is_object()) throw_invalid_value("a scene must be a JSON object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "motion") continue;
        // True means the objects knew the member and took it, so lists such as "boxes" never reach
        // the number check below.
        if (objects.apply_member(it.key(), *it)) continue;
        if (!it->is_number()) throw_invalid_value("scene member \"" + it.key() + "\" must be a number");
        double v = it->get<double>();
        const std::string& k = it.key();
        if (k == "distance_mm") {
            if (!(v > 10 && v < 100000)) throw_invalid_value("distance_mm must lie between 10 and 100000");
            distance_mm = v;
        } else if (k == "tilt_x_deg" || k == "tilt_y_deg") {
            if (!(std::fabs(v) < 80)) throw_invalid_value(k + " must lie between -80 and 80");
            (k == "tilt_x_deg" ? tilt_x_deg : tilt_y_deg) = v;
        } else if (k == "disparity_noise_px") {
            if (!(v >= 0 && v < 10)) throw_invalid_value("disparity_noise_px must lie between 0 and 10");
            disparity_noise_px = v;
        } else if (k == "hole_fraction" || k == "dot_density" || k == "albedo" || k == "ambient") {
            if (!(v >= 0 && v <= 1)) throw_invalid_value(k + " must lie between 0 and 1");
            (k == "hole_fraction" ? hole_fraction : k == "dot_density" ? dot_density : k == "albedo" ? albedo : ambient) = v;
        } else {
            throw_invalid_value("unknown scene member \"" + k + "\"");
        }
    }
    if (j.contains("motion")) {
        // Runs after the loop because the poses copy objects.target as it stands then, wherever
        // "motion" comes in the JSON. Without this member, a motion already set keeps its start.
        motion = scene_motion::parse(j["motion"], objects.target);
        motion_start = now;
    }
}

scene::plane scene::wall() const {
    mat3 r = rotation_xyz(radians(tilt_x_deg), radians(tilt_y_deg), 0);
    return {centre(), r * vec3{0, 0, -1}, r * vec3{1, 0, 0}, r * vec3{0, 1, 0}};
}

vec3 scene::normal() const {
    mat3 r = rotation_xyz(radians(tilt_x_deg), radians(tilt_y_deg), 0);
    return r * vec3{0, 0, -1};
}

double scene::hit(vec3 origin, vec3 dir) const {
    vec3 n = normal();
    double den = dot(n, dir);
    if (std::fabs(den) < 1e-12) return -1;
    // An untilted wall 1 m ahead and dir {0, 0, 1} from the origin give -1 / -1 = 1. The result
    // counts in lengths of dir, which need not be a unit vector.
    return dot(n, centre() - origin) / den;
}

void scene::wall_coordinates(vec3 p, double& s, double& t) const {
    mat3 r = rotation_xyz(radians(tilt_x_deg), radians(tilt_y_deg), 0);
    vec3 d = p - centre();
    s = dot(d, r * vec3{1, 0, 0});
    t = dot(d, r * vec3{0, 1, 0});
}

double scene::print(double s, double t) const {
    // 80 mm tiles of two shades with a fine speckle, so that surfaces carry
    // texture even where the projector is off.
    long is = static_cast<long>(std::floor(s / 0.08)), it = static_cast<long>(std::floor(t / 0.08));
    // floor keeps the tiles alternating across zero: with t = 0.03, s = -0.01 gives the odd sum -1
    // and s = 0.01 the even sum 0.
    double tile = ((is + it) & 1) ? 1.0 : 0.82;
    // The 1e6 offset keeps cell numbers down to -4000 m from being negative at the unsigned cast.
    uint64_t h = mix64(static_cast<uint64_t>(std::floor(s / 0.004) + 1e6) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(std::floor(t / 0.004) + 1e6));
    double speckle = 0.9 + 0.2 * unit(h);
    return albedo * tile * speckle;
}

vec3 scene::print_color(double s, double t) const {
    long is = static_cast<long>(std::floor(s / 0.08)), it = static_cast<long>(std::floor(t / 0.08));
    double p = print(s, t) / albedo;
    vec3 warm{0.86, 0.74, 0.58}, cool{0.52, 0.66, 0.80};
    return p * (((is + it) & 1) ? warm : cool);
}

double dot_pattern(double tx, double ty, double density) {
    constexpr double pitch = 0.0075;   // cell size in tangent units
    constexpr double sigma = 0.0011;   // dot radius, about 0.7 pixel at native focal length
    constexpr double reach2 = (3 * sigma) * (3 * sigma);
    double cx = tx / pitch, cy = ty / pitch;
    long ix = static_cast<long>(std::floor(cx)), iy = static_cast<long>(std::floor(cy));
    double sum = 0;
    // A dot reaches 3 sigma = 0.0033, less than one cell of 0.0075, so only the point's own cell
    // and its eight neighbours can light it.
    for (long y = iy - 1; y <= iy + 1; ++y)
        for (long x = ix - 1; x <= ix + 1; ++x) {
            uint64_t h = mix64((static_cast<uint64_t>(x) * 0xD6E8FEB86659FD93ull) ^ static_cast<uint64_t>(y) ^
                               0x5851F42D4C957F2Dull);
            // The hash does not depend on the density, so raising the density adds dots and leaves
            // those already there in place.
            if (unit(h) >= density) continue;
            double dx = (x + unit(mix64(h + 1))) * pitch - tx;
            double dy = (y + unit(mix64(h + 2))) * pitch - ty;
            double d2 = dx * dx + dy * dy;
            if (d2 > reach2) continue;
            double amplitude = 0.6 + 0.4 * unit(mix64(h + 3));
            sum += amplitude * std::exp(-d2 / (2 * sigma * sigma));
        }
    return sum > 1 ? 1 : sum;
}

}  // namespace kv2sim

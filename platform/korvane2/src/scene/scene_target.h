#pragma once
// The printed calibration target a test holds in front of the camera: a
// flat white panel with a row of dark bars, each as wide as the gaps between
// them, the pattern continuing in the opposite phase beyond both bar ends so
// that every bar corner is a checkerboard junction. Bars are 10 mm wide with
// a 20 mm period and 100 mm long. Pixels near the pattern's edges are
// supersampled through the lens blur, so that its corners land in the images
// to a few hundredths of a pixel.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "geometry.h"

namespace kv2sim {

struct scene_target {
    bool present = false;
    int bars = 6;
    double distance_mm = 500;     // pattern centre along the depth camera's axis
    double offset_mm[2] = {0, 0}; // pattern centre across the axis (x right, y down)
    double tilt_deg = 0;          // about the camera's x axis
    double pan_deg = 0;           // about its y axis
    double turn_deg = 0;          // about the viewing axis; 90 gives horizontal bars
    double end_strip_mm = 15;     // opposite-phase strip beyond both bar ends
    double margin_mm = 25;        // white panel around the pattern
    double dark = 0.1, light = 1.0; // reflectance, as a share of the scene's albedo
    double blur_px = 0.8;         // lens blur (Gaussian sigma, pixels)
    static constexpr double kGrey = 0.85; // colour of the white panel (linear RGB)

    // Takes the members of "target" (null or {} removes the target).
    void apply(const nlohmann::json& j);
    std::string key() const;

    // Distance along origin + t * dir (metres) to the panel, or <= 0.
    double hit(vec3 origin, vec3 dir) const;
    // Reflectance share at a panel point (metres, depth camera frame).
    double reflectance(vec3 p) const;

private:
    void place();
    vec3 centre_, u_axis_, v_axis_, normal_;   // metres; pattern axes on the panel
};

}  // namespace kv2sim

#pragma once
// What stands between the camera and the wall: boxes at several depths with
// a textured surface, so that stereo features come from a range of
// distances, and a sideways shift of the whole scene that stands in for a
// camera moved parallel to the wall between frames.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geometry.h"

namespace kv2sim {

struct scene;

struct scene_box {
    vec3 centre;           // metres, depth camera frame
    vec3 half;             // half extents along the box's own axes (metres)
    double yaw_deg = 0;    // turned about the camera's y axis
};

struct scene_objects {
    std::vector<scene_box> boxes;
    double shift_x_mm = 0, shift_y_mm = 0;

    // Takes the members this part of the scene owns ("boxes", "shift_mm");
    // false for any other key. Throws invalid_value errors on bad values.
    bool apply_member(const std::string& key, const nlohmann::json& value);
    // Text that identifies the objects, for caches of rendered views.
    std::string key() const;
};

// The surface a ray meets first, with what it looks like there.
struct surface_hit {
    bool valid = false;
    double t = 0;          // origin + t * dir
    double reflectance = 0; // infrared, as scene::print gives it
    vec3 color;            // linear RGB
};

// Nearest of the wall and the boxes along origin + t * dir (t > 0).
surface_hit trace_surface(const scene& s, vec3 origin, vec3 dir);

}  // namespace kv2sim

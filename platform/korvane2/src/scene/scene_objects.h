#pragma once
// What stands between the camera and the wall: boxes at several depths with
// a textured surface, so that stereo features come from a range of
// distances, and a sideways shift and a turn of the whole scene that stand
// in for a camera moved parallel to the wall or turned between frames.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geometry.h"
#include "scene_target.h"

namespace kv2sim {

struct scene_box {
    vec3 centre;           // metres, depth camera frame
    vec3 half;             // half extents along the box's own axes (metres)
    double yaw_deg = 0;    // turned about the camera's y axis
    double texture_mm = 36; // tile size of its print
    mat3 to_box;           // camera axes to the box's own (the inverse yaw)
};

struct scene_objects {
    std::vector<scene_box> boxes;
    double shift_x_mm = 0, shift_y_mm = 0;
    double turn_deg[3] = {0, 0, 0};  // the wall and the boxes turned about the depth camera (x, y, z)
    scene_target target;   // the printed calibration target, nearest of all

    // Takes the members this part of the scene owns ("boxes", "shift_mm", "turn_deg", "target");
    // false for any other key. Throws invalid_value errors on bad values.
    bool apply_member(const std::string& key, const nlohmann::json& value);
    // Text that identifies the objects, for caches of rendered views.
    std::string key() const;
};

}  // namespace kv2sim

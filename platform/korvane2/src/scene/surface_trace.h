#pragma once
// Ray casting into the scene: the wall and the boxes in front of it.
#include "geometry.h"
#include "scene.h"

namespace kv2sim {

// The surface a ray meets first, with what it looks like there.
struct surface_hit {
    bool valid = false;
    double t = 0;            // origin + t * dir
    double reflectance = 0;  // infrared, as scene::print gives it
    vec3 color;              // linear RGB
};

// Nearest of the wall (s.wall(), made once per view by the caller) and the
// boxes along origin + t * dir, t > 0.
surface_hit trace_surface(const scene& s, const scene::plane& wall, vec3 origin, vec3 dir);

}  // namespace kv2sim

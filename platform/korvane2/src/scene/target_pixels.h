#pragma once
// The printed target (scene_target.h) in one view: each pixel the panel
// covers gets the pattern's mean over the pixel's area, blurred by the lens,
// in place of the scene's few samples per pixel.
#include "camera_model.h"
#include "scene.h"

namespace kv2sim {

struct view_layers;

void render_target(const camera_model& model, const scene& s, viewpoint v, view_layers& out);

}  // namespace kv2sim

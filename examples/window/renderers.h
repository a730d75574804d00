// Renderings of frames that carry no image: a motion sample as an arrow in
// an axes gizmo, a pose as text.
#pragma once

#include <string>

#include <kvwrap/kvwrap.h>

#include "example_window.h"

namespace examples {

void render_motion_frame(const kv2::frame& frame, const view_rect& r);
void render_pose_frame(const kv2::frame& frame, const view_rect& r);

void draw_axes(float axis_size, float axis_width);
void draw_circle(float xx, float xy, float xz, float yx, float yy, float yz, float radius, float cx, float cy,
                 float cz, float grey);
// Text in white where the direction (x, y, z) lands under the matrices.
void print_text_at_point(float x, float y, float z, const std::string& text, bool centred, const float model[16],
                         const float proj[16], float scale);
// The width in pixels of a text in the examples' font.
int text_width(const std::string& text);

// The texts the renderers draw, for a motion sample and a pose.
std::string motion_vector_label(float x, float y, float z);
std::string motion_length_label(float n);
std::string pose_title(const kv2::stream_profile& profile);

}  // namespace examples

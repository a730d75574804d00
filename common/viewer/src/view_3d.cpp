// The 3D view's camera placement and the drawing of the point cloud of the
// chosen depth source, textured by the chosen texture source.
#include "viewer/viewer_model.h"

#include "viewer/ux_window.h"
#include "viewer/view_math.h"

#include <core/quad.h>
#include <epoxy/gl.h>

#include <cmath>

namespace kv2 {

namespace {

float3 sub(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids dividing by zero.
float3 normalized(const float3& v) {
    const float n = std::sqrt(dot(v, v));
    return n > 0 ? float3{v.x / n, v.y / n, v.z / n} : v;
}

// Column-major, as glLoadMatrixf expects. The factor pi / 360 turns the full angle in degrees into
// half of it in radians, so 60 degrees gives f = 1 / tan(30 degrees), about 1.732. The -1 in m[11]
// copies the negated eye depth into w for the perspective divide.
gl::matrix4 perspective(float fovy_degrees, float aspect, float near_plane, float far_plane) {
    const float f = 1.f / std::tan(fovy_degrees * 3.14159265f / 360.f);
    gl::matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far_plane + near_plane) / (near_plane - far_plane);
    m[11] = -1;
    m[14] = 2 * far_plane * near_plane / (near_plane - far_plane);
    return m;
}

constexpr gl::matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The region of interest on its plane as a 4 x 4 grid of sand-yellow lines,
// drawn when its corners form a usable quadrilateral.
void draw_region_grid(const std::array<float3, 4>& quad, const gl::matrix4& camera, float aspect) {
    // The validity check takes its own vector type, so the corners are copied over first.
    std::array<kvutils::number::float3, 4> corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {quad[i].x, quad[i].y, quad[i].z};
    if (!is_valid_quad(corners)) return;
    auto at = [&](float u, float v) {  // bilinear point of the quad
        float3 p;
        // The weights sum to 1 and follow the corners around the quad: (0, 0) is corner 0, (1, 0)
        // corner 1, (1, 1) corner 2 and (0, 1) corner 3.
        const float w[4] = {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v};
        for (size_t i = 0; i < 4; ++i) {
            p.x += w[i] * quad[i].x;
            p.y += w[i] * quad[i].y;
            p.z += w[i] * quad[i].z;
        }
        return p;
    };
    const gl::matrix4 projection = perspective(60, aspect, 0.001f, 100.f);
    // Both matrix stacks and the line state are saved here and restored below, leaving modelview
    // as the current mode for later drawing.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(camera.data());
    glPushAttrib(GL_LINE_BIT | GL_CURRENT_BIT);
    glLineWidth(2);
    glColor4f(229 / 255.f, 195 / 255.f, 101 / 255.f, 1.f);
    glBegin(GL_LINES);
    // Five lines each way bound four cells; t = 0 and t = 1 are the outer edges.
    for (int i = 0; i <= 4; ++i) {
        const float t = i / 4.f;
        for (const auto& [a, b] : {std::pair{at(t, 0), at(t, 1)}, std::pair{at(0, t), at(1, t)}}) {
            glVertex3f(a.x, a.y, a.z);
            glVertex3f(b.x, b.y, b.z);
        }
    }
    glEnd();
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace

// The double cross product is the part of +Y at right angles to the view direction, and its
// negation becomes up, since -Y is up in this scene. From (0, 0, -1) the direction is (0, 0, 1),
// the product (0, 1, 0) and up (0, -1, 0). On the Y axis or at the origin the product is zero, so
// a fixed up is used.
void viewer_model::look_at_origin_from(float3 p) {
    camera_position = p;
    camera_target = {0, 0, 0};
    const float3 d = normalized(sub(camera_target, p));
    const float3 u = cross(cross(d, {0, 1, 0}), d);
    const float n = std::sqrt(dot(u, u));
    camera_up = n > 0 ? float3{-u.x / n, -u.y / n, -u.z / n} : float3{0, -1, 0};
}

void viewer_model::update_3d_camera(ux_window&, const rect&, bool) {
    if (fixed_up) camera_up = {0, -1, 0};
    // The second argument is a direction, not the target point.
    look_at_matrix(camera_position, sub(camera_target, camera_position), camera_up, view_matrix);
}

void viewer_model::render_3d_view(const rect& viewport, ux_window& window, std::shared_ptr<texture_buffer> texture,
                                  const points& pts, uint64_t points_count) {
    // The last cloud and texture are kept, so a call that brings no new ones draws the previous
    // ones again. They are stored before the early returns, so data arriving while the view has no
    // area is not lost.
    if (pts) {
        last_points = pts;
        last_points_count = points_count;
    }
    if (texture) last_texture = texture;

    // The rectangle counts from the top, GL from the bottom.
    const GLint x = static_cast<GLint>(viewport.x), w = static_cast<GLint>(viewport.w),
                h = static_cast<GLint>(viewport.h);
    // With a framebuffer 1000 high, a rectangle at 100 from the top and 600 high starts at 300
    // from the bottom.
    const GLint y = static_cast<GLint>(window.framebuf_height() - viewport.y - viewport.h);
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    // glClear ignores the viewport; without the scissor it would wipe the whole window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(0.036f, 0.044f, 0.051f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (!last_points || last_points_count == 0) return;

    gl::matrix4 camera{};
    std::copy(view_matrix.begin(), view_matrix.end(), camera.begin());
    pointcloud_renderer.set_matrix(KV2_GL_MATRIX_PROJECTION,
                                   perspective(60, static_cast<float>(w) / static_cast<float>(h), 0.001f, 100.f));
    pointcloud_renderer.set_matrix(KV2_GL_MATRIX_CAMERA, camera);
    pointcloud_renderer.set_matrix(KV2_GL_MATRIX_TRANSFORMATION, identity);
    pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_SCALE_FACTOR), window.get_scale_factor());

    const GLuint name = last_texture ? last_texture->current_texture_id() : 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // Wrapping belongs to the bound texture, so it is set after the bind.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texture_wrapping);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texture_wrapping);
    glEnable(GL_DEPTH_TEST);
    pointcloud_renderer.process(last_points);
    // Depth testing ends before the grid is drawn, so its lines show over the cloud.
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (draw_roi_quad && !paused) draw_region_grid(roi_quad, camera, static_cast<float>(w) / static_cast<float>(h));

    // Back to the whole window for the panels drawn after the view.
    glViewport(0, 0, window.framebuf_width(), window.framebuf_height());
}

}  // namespace kv2

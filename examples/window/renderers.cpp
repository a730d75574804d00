/*
 * Draws frames without an image through fixed-function OpenGL, and builds the label strings for
 * them. Both frame renderers first call set_viewport_ortho, so text positions are pixels from the
 * top-left corner of the given rectangle. The motion path then swaps in its own projection for the
 * gizmo, reads the matrices back to place labels beside the arrow, and restores the pixel
 * projection at the end. Line width and current colour are shared GL state that the drawing
 * helpers change and leave changed.
 */
#include "renderers.h"

#include <epoxy/gl.h>

#include <stb_easy_font.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace examples {

// Each arrowhead is two triangles crossed at right angles, so it does not vanish when one of them
// is seen edge-on. Heads run from axis_size to 1.1 times that length.
void draw_axes(float axis_size, float axis_width) {
    const float L = axis_size, t = 0.05f * L, tip = 1.1f * L;
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex3f(tip, 0, 0); glVertex3f(L, -t, 0); glVertex3f(L, t, 0);
    glVertex3f(tip, 0, 0); glVertex3f(L, 0, -t); glVertex3f(L, 0, t);
    glColor3f(0, 1, 0);
    glVertex3f(0, tip, 0); glVertex3f(0, L, -t); glVertex3f(0, L, t);
    glVertex3f(0, tip, 0); glVertex3f(-t, L, 0); glVertex3f(t, L, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, tip); glVertex3f(0, -t, L); glVertex3f(0, t, L);
    glVertex3f(0, 0, tip); glVertex3f(-t, 0, L); glVertex3f(t, 0, L);
    glEnd();
    glLineWidth(axis_width);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0); glVertex3f(0, 0, 0); glVertex3f(L, 0, 0);
    glColor3f(0, 1, 0); glVertex3f(0, 0, 0); glVertex3f(0, L, 0);
    glColor3f(0, 0, 1); glVertex3f(0, 0, 0); glVertex3f(0, 0, L);
    glEnd();
}

// Each point is centre + radius * (cos t * X + sin t * Y), so X and Y must be perpendicular unit
// vectors to give a true circle.
void draw_circle(float xx, float xy, float xz, float yx, float yy, float yz, float radius, float cx, float cy,
                 float cz, float grey) {
    const int segments = 50;
    glColor3f(grey, grey, grey);
    glLineWidth(2);
    glBegin(GL_LINE_STRIP);
    // The inclusive bound repeats the starting point at i = 50, which closes the strip.
    for (int i = 0; i <= segments; ++i) {
        const double t = i * 2 * M_PI / segments;
        const float c = static_cast<float>(std::cos(t)), s = static_cast<float>(std::sin(t));
        glVertex3f((c * xx + s * yx) * radius + cx, (c * xy + s * yy) * radius + cy, (c * xz + s * yz) * radius + cz);
    }
    glEnd();
}

int text_width(const std::string& text) {
    return stb_easy_font_width(const_cast<char*>(text.c_str()));
}

void print_text_at_point(float x, float y, float z, const std::string& text, bool centred, const float m[16],
                         const float p[16], float scale) {
    // The point as a direction under the column-major model-view matrix.
    float q[4];
    for (int r = 0; r < 4; ++r) q[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z;
    float sx = 230 * scale * (p[0] * q[0] + p[4] * q[1] + p[8] * q[2] + p[12] * q[3]);
    // The text's projection turns y over (text rows grow downward), so the
    // point's y is turned over too: the label lands where the point is drawn.
    const float sy = -230 * scale * (p[1] * q[0] + p[5] * q[1] + p[9] * q[2] + p[13] * q[3]);
    // The width is already in the label's pixel units, so it is subtracted after scaling.
    if (centred) sx -= static_cast<float>(text_width(text) / 2);
    glColor3f(1, 1, 1);
    print_text(static_cast<int>(sx), static_cast<int>(sy), text);
}

std::string motion_vector_label(float x, float y, float z) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(3) << "(" << x << "," << y << "," << z << ")";
    return s.str();
}

// Without std::fixed the precision counts significant digits, not decimals: 9.80665 gives 9.81 and
// 12.345 gives 12.3.
std::string motion_length_label(float n) {
    std::ostringstream s;
    s << std::setprecision(3) << n;
    return s.str();
}

std::string pose_title(const kv2::stream_profile& profile) {
    std::string t = profile.stream_name();
    // Index 0 adds no suffix; index 2 appends "2" to the name.
    if (profile.stream_index() != 0) t += std::to_string(profile.stream_index());
    return t;
}

void render_motion_frame(const kv2::frame& frame, const view_rect& r) {
    set_viewport_ortho(r);
    // The title needs the pixel projection, so it is drawn before that is replaced below.
    print_text(static_cast<int>(r.w * 0.05f), static_cast<int>(r.h * 0.05f), frame.get_profile().stream_name());
    const kv2_vector v = kv2::motion_frame(frame).get_motion_data();
    const float x = v.x, y = v.y, z = v.z;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-2.8, 2.8, -2.4, 2.4, -7, 7);
    // Each call multiplies on the right, so vertices meet these transforms in reverse order, the
    // last rotation first. Reordering them changes the view.
    glRotatef(25, 1.0f, 0.0f, 0.0f);
    glTranslatef(0, -0.33f, -1.f);
    glRotatef(-135, 0.0f, 1.0f, 0.0f);
    glRotatef(180, 0.0f, 0.0f, 1.0f);
    glRotatef(-90, 0.0f, 1.0f, 0.0f);

    draw_axes(1, 2);
    // Radius 1.1 makes the circles in the xy, yz and xz planes pass through the arrowhead tips.
    draw_circle(1, 0, 0, 0, 1, 0, 1.1f, 0, 0, 0, 0.5f);
    draw_circle(0, 1, 0, 0, 0, 1, 1.1f, 0, 0, 0, 0.5f);
    draw_circle(1, 0, 0, 0, 0, 1, 1.1f, 0, 0, 0, 0.5f);

    // The threshold below also keeps a zero-length sample out of the divisions by n.
    const float n = std::sqrt(x * x + y * y + z * z);
    if (n < 0.01f) {
        // No direction to show: a white dot at the origin.
        glColor3f(1, 1, 1);
        glBegin(GL_POLYGON);
        glVertex2f(0.05f, 0);
        for (int i = 0; i < 100; ++i) {
            // 0.062832 is about 2 * pi / 100, so 100 steps go round once.
            const double t = i * 0.062832;
            glVertex2f(static_cast<float>(0.05 * std::cos(t)), static_cast<float>(0.05 * std::sin(t)));
        }
        glEnd();
    } else {
        glLineWidth(3);
        glColor3f(1, 1, 1);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        // The arrow has unit length whatever the sample's size; only the label tells the
        // magnitude.
        glVertex3f(x / n, y / n, z / n);
        glEnd();
        float model[16], proj[16];
        // Both matrices must be read before glLoadIdentity discards the gizmo's projection.
        glGetFloatv(GL_MODELVIEW_MATRIX, model);
        glGetFloatv(GL_PROJECTION_MATRIX, proj);
        glLoadIdentity();
        // The 230 half-extent matches the factor in print_text_at_point: a projected y of 0.5
        // becomes -115 there, and the half turn about x brings it back to 0.5.
        glOrtho(-230, 230, -230, 230, -1, 1);
        glRotatef(180, 1.0f, 0.0f, 0.0f);
        print_text_at_point(x, y, z, motion_vector_label(x, y, z), false, model, proj, 1 / n);
        // Half the sample scaled by 1 / n is the arrow's midpoint: (0, -9.8, 0) puts this label at
        // (0, -0.5, 0) and the vector label at (0, -1, 0).
        print_text_at_point(x / 2, y / 2, z / 2, motion_length_label(n), true, model, proj, 1 / n);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}

void render_pose_frame(const kv2::frame& frame, const view_rect& r) {
    set_viewport_ortho(r);
    const auto profile = frame.get_profile();
    print_text(static_cast<int>(r.w * 0.05f), static_cast<int>(r.h * 0.05f), pose_title(profile));
    const kv2_pose p = kv2::pose_frame(frame).get_pose_data();
    // y_share is the text's height as a fraction of the rectangle: 0.5 in a 400-pixel-high one
    // gives y = 200. The separator starts empty, so commas fall only between values.
    const auto line = [&](float y_share, const std::string& label, std::initializer_list<float> values) {
        std::ostringstream s;
        s << std::fixed << std::setprecision(2) << label;
        const char* sep = "";
        for (float v : values) s << sep << v, sep = ", ";
        print_text(static_cast<int>(r.w * 0.05f), static_cast<int>(r.h * y_share), s.str());
    };
    line(0.2f, "Pos (meter): \t\t", {p.translation.x, p.translation.y, p.translation.z});
    line(0.3f, "Orient (quaternion): \t", {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w});
    line(0.4f, "Lin Velocity (m/sec): \t", {p.velocity.x, p.velocity.y, p.velocity.z});
    line(0.5f, "Ang. Velocity (rad/sec): \t", {p.angular_velocity.x, p.angular_velocity.y, p.angular_velocity.z});
}

}  // namespace examples

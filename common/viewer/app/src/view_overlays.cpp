// Overlays of the 2D and 3D views: the safety zones a safety camera reports
// in its frames' metadata, a colour per zone, and the labelled point cloud
// with its per-label colours.
#include "viewer/app/viewer_model.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/view_math.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kv2 {

namespace {

// Returns the first of eight consecutive metadata ids holding a zone's corner values, so the first
// zone covers 106 to 113 and the second starts at 114. A value outside the enum gives -1, which
// init_zone turns into a log entry and an empty list.
int base_id(viewer_model::zone kind) {
    switch (kind) {
    case viewer_model::zone::first: return 106;
    case viewer_model::zone::second: return 114;
    case viewer_model::zone::third: return 122;
    }
    return -1;
}

}  // namespace

// Reads the eight values in id order and lets zone_quad turn them into four corners multiplied by
// `scale`. The result holds either four corners or none, so the drawing loops need no check of
// their own.
std::vector<float3> viewer_model::init_zone(zone kind, const frame& f, float scale) {
    const int base = base_id(kind);
    if (base < 0) {
        notifications->add_log("Invalid zone, got: " + std::to_string(static_cast<int32_t>(kind)), 3);
        return {};
    }
    std::array<long long, 8> values;
    for (int i = 0; i < 8; ++i) values[i] = f.get_frame_metadata(static_cast<kv2_frame_metadata_value>(base + i));
    const std::array<float3, 4> q = zone_quad(values, scale);
    return {q.begin(), q.end()};
}

// An unknown kind is logged and leaves the current GL colour as it was.
void viewer_model::set_polygon_color(zone kind) {
    switch (kind) {
    case zone::first: glColor3f(red.x, red.y, red.z); return;
    case zone::second: glColor3f(sand_yellow.x, sand_yellow.y, sand_yellow.z); return;
    case zone::third: glColor3f(blue.x, blue.y, blue.z); return;
    }
    notifications->add_log("Invalid zone, got: " + std::to_string(static_cast<int32_t>(kind)), 3);
}

void viewer_model::draw_zone_2d(zone kind, const rect& view, const frame& f) {
    // The line width has to be set before glBegin, since GL rejects the call between glBegin and
    // glEnd. Both zone functions put the width back to 1 for whatever is drawn next.
    glLineWidth(3);
    glBegin(GL_LINE_LOOP);
    const std::vector<float3> corners = init_zone(kind, f, 0.1f);
    set_polygon_color(kind);
    // The zone's axes are turned to fit the picture: y from -256 to 256 runs from the right edge
    // to the left, and x from 0 to 640 runs from the bottom edge to the top. The corner (320, 0)
    // therefore lands in the middle of `view`.
    for (const float3& v : corners)
        glVertex2f((1 - (v.y + 256) / 512) * view.w + view.x, (1 - v.x / 640) * view.h + view.y);
    glEnd();
    glLineWidth(1);
}

// Corners lie in the z = 0 plane of the current matrix, so the caller must have set up the
// transform first. The scale is a hundredth of the one used in 2D.
void viewer_model::draw_zone_3d(zone kind, const frame& f) {
    glLineWidth(4);
    glBegin(GL_LINE_LOOP);
    const std::vector<float3> corners = init_zone(kind, f, 0.001f);
    set_polygon_color(kind);
    for (const float3& v : corners) glVertex3f(v.x, v.y, 0);
    glEnd();
    glLineWidth(1);
}

void viewer_model::draw_labeled_pointcloud(const rect& viewport, const frame& f) {
    const video_stream_profile profile = f.get_profile().as<video_stream_profile>();
    if (!profile || profile.width() < 1) throw std::runtime_error("Profile width must be greater than 0.");
    // Point size grows with the square root of the screen pixels per image column: a 1280 wide
    // viewport over a 320 wide profile gives 2. Setting 1 makes that 6, setting 2 makes it 10, and
    // other settings leave it at 2.
    float size = std::sqrt(viewport.w / static_cast<float>(profile.width()));
    if (lpc_point_size == 1) size *= 3;
    if (lpc_point_size == 2) size *= 5;
    glPointSize(size);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texture_wrapping);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texture_wrapping);

    // Throws std::out_of_range when the frame's stream has no entry in `streams`.
    const kv2_extrinsics e = streams.at(profile.unique_id()).sensor_model->mapping_extrinsics;
    // Points are drawn as R^T (p - t).
    const float m[16] = {e.rotation[0], e.rotation[3], e.rotation[6], 0, e.rotation[1], e.rotation[4], e.rotation[7],
                         0, e.rotation[2], e.rotation[5], e.rotation[8], 0, 0, 0, 0, 1};
    // GL applies the last transform to a vertex first, so the rotation must be multiplied in
    // before the translation to get p - t rotated. GL reads `m` column by column, which is why
    // rotation elements 0, 3 and 6 stand together at its start.
    glMultMatrixf(m);
    glTranslatef(-e.translation[0], -e.translation[1], -e.translation[2]);

    // Zones are drawn after the transform is set, so they share the coordinate system of the
    // points.
    if (show_zones_3d)
        for (zone kind : {zone::first, zone::second, zone::third}) draw_zone_3d(kind, f);

    const labeled_points lp(f);
    const auto* vertices = lp.get_vertices();
    const uint8_t* labels = lp.get_labels();
    std::map<int, float3> colours = make_id_color_table();
    glBegin(GL_POINTS);
    for (uint64_t i = 0; i < last_labeled_points_count; ++i) {
        // A label missing from the table is drawn black and added to this call's map, so further
        // points with it are found at once.
        auto it = colours.find(labels[i]);
        if (it == colours.end()) it = colours.emplace(labels[i], float3{0, 0, 0}).first;
        glColor3f(it->second.x, it->second.y, it->second.z);
        glVertex3f(vertices[i].x, vertices[i].y, vertices[i].z);
    }
    glEnd();
    // Back to opaque white, so that later drawing is not tinted by the last point's label colour.
    glColor4f(1, 1, 1, 1);
    check_gl_error("common/viewer", __LINE__);
}

}  // namespace kv2

namespace kv2 {

// Draws a vertical scale at the right edge of `r`: a gradient strip 20 pixels wide and, to its
// right, a strip of the same width with the numbers. `stops` is taken by value, so sorting it
// leaves the caller's list alone.
void viewer_model::draw_color_ruler(const float2& mouse, const stream_model& view, const rect& r,
                                    std::vector<colour_stop> stops, float maximum, const std::string& unit) {
    // The later code relies on both checks: front() and back() need at least one stop, and a
    // positive maximum rounds up to 1 or more, so neither `m` nor the divisions by it meet zero.
    if (stops.empty() || maximum <= 0) return;
    const float m = std::ceil(maximum);
    std::sort(stops.begin(), stops.end(), [](const colour_stop& a, const colour_stop& b) { return a.value < b.value; });

    const float right = r.x + r.w;
    const float bottom = r.y + r.h - 10;
    // With the stream details open the ruler starts 10 pixels below them, otherwise 50 pixels
    // below the top of the view.
    const float top = view.details_visible ? view.details_rect.y + view.details_height.get() + 10 : r.y + 50;
    const float height = bottom - top;
    const float per_unit = height / m;

    float outline_alpha = 0.6f, background_alpha = 0.6f;
    // The hover area spans both strips. The mouse height is turned back into a value: with 400
    // pixels for a maximum of 4, a pointer 150 pixels above the bottom reads 1.50. The classic
    // locale keeps the decimal separator a dot.
    if (mouse.x >= right - 55 && mouse.x <= right - 15 && mouse.y >= top && mouse.y <= bottom) {
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s << std::fixed << std::setprecision(2) << (bottom - mouse.y) / per_unit << unit;
        show_tooltip_format("%s", s.str().c_str());
        outline_alpha = 1;
        background_alpha = 0.8f;
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0, 0, background_alpha);
    glBegin(GL_POLYGON);
    glVertex2f(right - 35, top);
    glVertex2f(right - 15, top);
    glVertex2f(right - 15, bottom);
    glVertex2f(right - 35, bottom);
    glEnd();

    for (const ruler_label& label : ruler_labels(maximum, top, bottom, ImGui::GetTextLineHeight())) {
        ImGui::SetCursorScreenPos({right - 31, label.y});
        ImGui::Text("%d", label.value);
    }

    // The bar from the bottom up, skipping stops within 1 % of the range.
    const float range = stops.back().value - stops.front().value;
    // The first stop's colour starts at the bottom whatever its value is. A single stop draws no
    // gradient, because the loop starts at the second.
    colour_stop previous = stops.front();
    float previous_y = bottom;
    glBegin(GL_QUADS);
    for (size_t i = 1; i < stops.size(); ++i) {
        const colour_stop& s = stops[i];
        const bool last = i + 1 == stops.size();
        // The distance is measured from the last stop drawn, not from the neighbour in the list,
        // so a run of close stops still yields one as soon as it has moved far enough. For stops
        // from 0 to 4 the step is 0.04. The last stop is exempt, so the strip reaches the top.
        if (!last && s.value < previous.value + 0.01f * range) continue;
        // A stop beyond the rounded maximum is pinned to the top instead of leaving the ruler:
        // with `m` at 4, a value of 4.5 rounds up to 5 and is clamped, while 3.9 keeps its own
        // height.
        const float yi = (last || std::ceil(s.value) > m) ? top : bottom - per_unit * s.value;
        // The lower two corners take the previous colour and the upper two the new one, and GL
        // blends between them across the quad.
        glColor3f(previous.r, previous.g, previous.b);
        glVertex2f(right - 55, previous_y);
        glVertex2f(right - 35, previous_y);
        glColor3f(s.r, s.g, s.b);
        glVertex2f(right - 35, yi);
        glVertex2f(right - 55, yi);
        previous = s;
        previous_y = yi;
    }
    glEnd();

    glColor4f(0, 0, 0, outline_alpha);
    glBegin(GL_LINE_LOOP);
    glVertex2f(right - 55.5f, top - 0.5f);
    glVertex2f(right - 15 + 0.125f, top - 0.5f);
    glVertex2f(right - 15 + 0.125f, bottom + 0.5f);
    glVertex2f(right - 55.5f, bottom + 0.5f);
    glEnd();
    // Blending is switched off and the colour set to white, so the ruler's translucent black does
    // not carry over into later drawing.
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

}  // namespace kv2

/*
 * Turns pointer input and surface hits into a measuring overlay of points, edges and closed loops,
 * drawn with immediate-mode OpenGL and ImGui labels. Within a frame, update_input comes first and
 * detects presses and clicks, on_hover then supplies the surface hit and places a point if there
 * was a click, and draw renders and handles dragging. Hover results found by draw are kept for the
 * next frame's on_hover and add_point. Edges and loops hold indices into the point list, so the
 * three must change together. Snapshots of that state form the undo history.
 */
#include "viewer/blocks/measurement.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/opengl3.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/config_file.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <queue>
#include <sstream>

namespace kv2 {

namespace {

constexpr float pi = 3.14159265358979f;
constexpr size_t max_history = 100;
constexpr float header_height = 60;
constexpr float hover_radius = 15;

float3 operator+(const float3& a, const float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 operator-(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float3 operator*(const float3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const float3& a) { return std::sqrt(dot(a, a)); }
float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back as zero instead of being divided by its zero length.
float3 unit(const float3& v) {
    const float n = length(v);
    return n > 0 ? v * (1.f / n) : float3{};
}
float distance2d(float2 a, float2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Without std::fixed the precision counts significant digits, not decimals, so 1.234 with 3 digits
// gives 1.23. The classic locale keeps the decimal point a dot whatever the user's locale.
std::string significant(float value, int digits) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << std::setprecision(digits) << value;
    return s.str();
}

void colour(const float4& c, float alpha) { glColor4f(c.x, c.y, c.z, alpha); }
void vertex(const float3& p) { glVertex3f(p.x, p.y, p.z); }

// Builds the sphere from latitude bands, each one quad strip. The caller sets the colour first and
// must not have a glBegin open.
void draw_sphere(const float3& centre, float radius) {
    constexpr int bands = 20, segments = 20;
    for (int i = 0; i < bands; ++i) {
        const float lat0 = pi * (-0.5f + static_cast<float>(i) / bands);
        const float lat1 = pi * (-0.5f + static_cast<float>(i + 1) / bands);
        glBegin(GL_QUAD_STRIP);
        // The inclusive bound repeats the first meridian at the end, which closes the seam of the
        // strip.
        for (int j = 0; j <= segments; ++j) {
            const float lng = 2 * pi * static_cast<float>(j) / segments;
            for (float lat : {lat0, lat1}) {
                // On a unit sphere the direction from the centre is also the surface normal, so n
                // serves for both lighting and position.
                const float3 n{std::cos(lng) * std::cos(lat), std::sin(lat), std::sin(lng) * std::cos(lat)};
                glNormal3f(n.x, n.y, n.z);
                vertex(centre + n * radius);
            }
        }
        glEnd();
    }
}

}  // namespace

// Takes metres and picks the unit by size. Metric: 0.005 gives 5 mm, 0.25 gives 25 cm, 1.5 gives
// 1.5 m. Otherwise, lengths under an inch still read in millimetres, then come inches, feet from
// 0.3048 and yards from 0.9144, so 0.5 gives 1.64 ft.
std::string length_to_string(float d, bool metric) {
    if (metric) {
        if (d < 0.01f) return significant(d * 1000, 3) + " mm";
        if (d < 1.f) return significant(d * 100, 3) + " cm";
        return significant(d, 3) + " m";
    }
    if (d < 0.0254f) return significant(d * 1000, 3) + " mm";
    if (d < 0.3048f) return significant(d / 0.0254f, 3) + " in";
    if (d < 0.9144f) return significant(d / 0.3048f, 3) + " ft";
    return significant(d / 0.9144f, 3) + " yd";
}

// The text ends at the plain m because draw_label draws the exponent as a separate, raised-looking
// piece of text.
std::string area_to_string(float a) { return significant(a, 2) + " m"; }

measurement_input measurement_input::from(ux_window& window) {
    measurement_input in;
    const mouse_info& mouse = window.get_mouse();
    in.cursor = mouse.cursor;
    in.left = mouse.mouse_down[0];
    in.right = mouse.mouse_down[1];
    GLFWwindow* w = window.get_window();
    // A null window handle counts as shift not held, and the short circuit keeps it away from
    // glfwGetKey.
    in.shift = w && (glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS ||
                     glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS);
    // Ignored while a text field has the keyboard, so typing a z there does not undo. The true
    // argument lets a held key repeat, stepping back through several states.
    in.undo_key = !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(GLFW_KEY_Z, true);
    in.fb_height = window.framebuf_height();
    in.now = glfwGetTime();
    in.large_font = window.get_large_font();
    return in;
}

// Positions match within 1 mm, while edges and loops must match exactly and in the same order.
// Normals are not compared. undo relies on this to tell a real change from a repeated snapshot.
bool measurement::state::operator==(const state& other) const {
    if (points.size() != other.points.size()) return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (length(points[i].pos - other.points[i].pos) >= 0.001f) return false;
    return edges == other.edges && polygons == other.polygons;
}

void measurement::enable() {
    enabled_ = true;
    config_file::instance().set("viewer_model.is_measuring", true);
}

// Edges and loops would index missing points if they outlived the point list, so all three are
// emptied.
void measurement::disable() {
    state_.points.clear();
    state_.edges.clear();
    state_.polygons.clear();
    enabled_ = false;
    config_file::instance().set("viewer_model.is_measuring", false);
}

// Runs from 0 at the click to 1 a tenth of a second later and then stays there; 0.05 s after the
// click it is 0.5. It drives the marker's pulse and holds off dragging right after a click.
float measurement::click_fade(double now) const {
    return std::clamp(static_cast<float>((now - click_time_) * 10), 0.f, 1.f);
}

void measurement::update_input(ux_window& window, const rect& panel) {
    update_input(measurement_input::from(window), panel);
}

// Must run once per frame before on_hover and draw: it clears the per-frame flags that they set or
// read, and restarts the label numbering.
void measurement::update_input(const measurement_input& in, const rect& panel) {
    label_counter_ = 0;
    surface_hovered_ = false;  // until the view's pick says otherwise
    now_ = in.now;
    shift_ = in.shift;
    hand_cursor_ = cross_cursor_ = false;
    if (in.undo_key) undo();
    // Keeps last frame's button state before it is updated below; draw compares it with the
    // current button to find the moment of a press.
    prev_button_down_ = button_down_;
    click_ = false;
    if (in.left && !button_down_) {
        button_down_ = true;
        down_pos_ = in.cursor;
        down_time_ = in.now;
    } else if (button_down_ && !in.left) {
        button_down_ = false;
        // A click is recognised on release: held under half a second, moved less than 100 pixels
        // and let go inside the panel's content. That content starts header_height below the
        // panel's top, so a panel with y 0 and h 500 accepts y from 60 up to, but not including,
        // 560.
        const bool quick = in.now - down_time_ < 0.5;
        const bool still = distance2d(in.cursor, down_pos_) < 100;
        const bool inside = in.cursor.x >= panel.x && in.cursor.x < panel.x + panel.w &&
                            in.cursor.y >= panel.y + header_height &&
                            in.cursor.y < panel.y + header_height + panel.h;
        if (quick && still && inside) {
            click_ = true;
            click_time_ = in.now;
        }
    }
}

void measurement::on_hover(const float3& position, const float3& normal) {
    hover_position_ = position;
    hover_normal_ = normal;
    surface_hovered_ = true;
    // Records whether the button was up. Both the marker and the tooltip need a ratio above one
    // half.
    hover_window_.add_value(!button_down_);
    // click_ lasts one frame, so a click during which no surface hit is reported places nothing.
    if (click_) add_point({position, normal}, shift_);
    // The hovered point and edge are those found by the last draw.
    if (enabled_ && hovered_point_ < 0 && hovered_edge_ == -1) cross_cursor_ = true;
}

// Adds a point, or reuses the hovered one, and joins it to the previous point. With two or more
// points present, a click without shift starts a new measurement, while shift extends the current
// one.
void measurement::add_point(const interest_point& q, bool shift) {
    if (!enabled_) return;
    // Saves the state before the change, and the call at the end saves it after, so undo can
    // return to either side.
    commit_state();
    if (state_.points.size() >= 2 && !shift) {
        state_.points.clear();
        state_.edges.clear();
        state_.polygons.clear();
        hovered_point_ = -1;
        last_point_ = -1;
    }
    int added;
    // Clicking an existing point links to it instead of stacking a duplicate, which is how a loop
    // gets closed.
    if (valid(hovered_point_)) {
        added = hovered_point_;
    } else {
        state_.points.push_back(q);
        added = static_cast<int>(state_.points.size()) - 1;
    }
    const int previous = valid(last_point_) ? last_point_ : added - 1;
    if (!state_.edges.empty()) {
        // The search must run before the new edge is stored, otherwise it would find that edge as
        // the shortest route. With edges 0-1 and 1-2, linking 2 back to 0 finds the path 0, 1, 2,
        // and the new edge completes the triangle.
        std::vector<int> path = find_path(previous, added);
        if (!path.empty()) {
            const float area = polygon_area(path);
            state_.polygons.push_back(std::move(path));
            on_log("Measured area of " + area_to_string(area));
        }
    }
    if (state_.points.size() >= 2) {
        state_.edges.emplace_back(added, previous);
        on_log("Measured distance of " + length_to_string(edge_length(state_.edges.back()), is_metric()));
    }
    last_point_ = static_cast<int>(state_.points.size()) - 1;
    commit_state();
}

void measurement::commit_state() {
    history_.push_back(state_);
    // Drops the oldest snapshot, so at most max_history of them are held.
    if (history_.size() > max_history) history_.pop_front();
}

// Pops snapshots until one differs from the current state. After the first point is placed, the
// history ends with the empty state and the one-point state: the latter equals the current state
// and is skipped, the former is restored. If nothing differs, the state stays in effect as it was.
void measurement::undo() {
    state restored = state_;
    while (!history_.empty() && restored == state_) {
        restored = history_.back();
        history_.pop_back();
    }
    state_ = std::move(restored);
    // The restored list may be shorter, so remembered indices have to be checked again. Hover
    // results belong to the old state and are dropped until the next draw.
    if (!valid(last_point_)) last_point_ = -1;
    if (!valid(selected_point_)) selected_point_ = -1;
    hovered_point_ = -1;
    hovered_edge_ = -1;
}

float measurement::edge_length(const std::pair<int, int>& e) const {
    return length(state_.points[e.first].pos - state_.points[e.second].pos);
}

// Breadth-first search over the undirected edges, so the path has the fewest edges. It runs from
// the target back to the start, both included, and is empty if they are not connected. Both
// arguments must be valid point indices.
std::vector<int> measurement::find_path(int from, int to) const {
    std::vector<int> parent(state_.points.size(), -1);
    std::queue<int> queue;
    queue.push(from);
    while (!queue.empty()) {
        const int d = queue.front();
        queue.pop();
        for (const auto& [a, b] : state_.edges) {
            int other = -1;
            if (a == d) other = b;
            else if (b == d) other = a;
            // A parent of -1 doubles as the mark for not yet visited.
            if (other >= 0 && parent[other] == -1) {
                parent[other] = d;
                queue.push(other);
            }
        }
    }
    // The start can be given a parent by one of its own neighbours. Resetting it makes a search
    // from a point to itself return an empty path.
    parent[from] = -1;
    std::vector<int> path;
    if (parent[to] == -1) return path;
    for (int i = to; i != from; i = parent[i]) path.push_back(i);
    path.push_back(from);
    return path;
}

// Sums the cross products of consecutive corners and projects the sum on the plane's normal, taken
// from the first three corners; half its size is the area. For the unit square (0,0), (1,0),
// (1,1), (0,1) at z 0 the products add up to 2 along z, giving 1. The absolute value makes the
// winding direction irrelevant.
float measurement::polygon_area(const std::vector<int>& loop) const {
    if (loop.size() < 3) return 0;
    // The modulo wraps the index, so the last corner is paired with the first.
    auto p = [&](size_t i) { return state_.points[loop[i % loop.size()]].pos; };
    const float3 n = unit(cross(p(1) - p(0), p(2) - p(0)));
    float3 sum;
    for (size_t i = 0; i < loop.size(); ++i) sum = sum + cross(p(i), p(i + 1));
    return std::fabs(dot(sum, n)) / 2;
}

// Maps a point to window pixels with the OpenGL matrices and viewport current at the time of the
// call, so the view's own must be loaded. The result has its origin at the bottom left, so callers
// flip y against the cursor or ImGui.
float2 measurement::project(const float3& p) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    KV2_CHECK_GL_ERROR();
    GLfloat modelview[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    float eye[4], clip[4];
    const float in[4] = {p.x, p.y, p.z, 1};
    for (int r = 0; r < 4; ++r) {
        eye[r] = 0;
        // OpenGL stores matrices by column, hence the element at row r and column c is at 4 * c +
        // r.
        for (int c = 0; c < 4; ++c) eye[r] += modelview[4 * c + r] * in[c];
    }
    for (int r = 0; r < 4; ++r) {
        clip[r] = 0;
        for (int c = 0; c < 4; ++c) clip[r] += projection[4 * c + r] * eye[c];
    }
    float x = clip[0], y = clip[1];
    if (std::fabs(clip[3]) > 0) {
        x /= clip[3];
        y /= clip[3];
    }
    // Points outside the view are pinned to its border. With a viewport of 800 by 600 at the
    // origin, x 0 maps to 400 and anything beyond 1 maps to 800.
    x = std::clamp(x, -1.f, 1.f);
    y = std::clamp(y, -1.f, 1.f);
    return {static_cast<float>(viewport[0] + std::lround((x + 1) / 2 * viewport[2])),
            static_cast<float>(viewport[1] + std::lround((y + 1) / 2 * viewport[3]))};
}

// Where several points lie within the radius, the one with the lowest index wins, not the nearest.
int measurement::find_hovered_point(const measurement_input& in) const {
    const float h = static_cast<float>(in.fb_height);
    for (size_t i = 0; i < state_.points.size(); ++i) {
        const float2 s = project(state_.points[i].pos);
        if (distance2d({s.x, h - s.y}, in.cursor) < hover_radius) return static_cast<int>(i);
    }
    return -1;
}

int measurement::find_hovered_edge(const measurement_input& in) const {
    const float2 c{in.cursor.x, static_cast<float>(in.fb_height) - in.cursor.y};
    for (size_t i = 0; i < state_.edges.size(); ++i) {
        const float2 a = project(state_.points[state_.edges[i].first].pos);
        const float2 b = project(state_.points[state_.edges[i].second].pos);
        const float2 ab{b.x - a.x, b.y - a.y};
        const float len2 = ab.x * ab.x + ab.y * ab.y;
        float d;
        // Both ends can fall on the same pixel, and the projection below would then divide by
        // zero.
        if (len2 == 0) {
            d = distance2d(c, a);
        } else {
            // t is the closest place along the segment, clamped so that the ends count but the
            // line beyond them does not. For an edge from (0,0) to (100,0) and a cursor at
            // (50,10), t is 0.5 and the distance 10, which is a hit.
            const float t = std::clamp((ab.x * (c.x - a.x) + ab.y * (c.y - a.y)) / len2, 0.f, 1.f);
            d = distance2d({a.x + t * ab.x, a.y + t * ab.y}, c);
        }
        if (d < hover_radius) return static_cast<int>(i);
    }
    return -1;
}

void measurement::draw_label(const measurement_input& in, const float3& p, float value, bool area) {
    const float2 s = project(p);
    const std::string text = area ? area_to_string(value) : length_to_string(value, is_metric());
    ImFont* large = in.large_font ? in.large_font : ImGui::GetFont();
    // The size must be measured in the font the text is drawn with, or the label would be off
    // centre.
    if (area) ImGui::PushFont(large);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    if (area) ImGui::PopFont();
    // ImGui identifies windows by name, so each label in a frame needs its own. As the counter
    // restarts every frame, the same names are used again.
    const std::string name = "measurement_" + std::to_string(label_counter_++);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(area ? white : blue));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, static_cast<ImVec4>(area ? transparent : light_grey));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::SetNextWindowPos(ImVec2(s.x - size.x / 2, static_cast<float>(in.fb_height) - s.y - size.y / 2 - 5));
    ImGui::SetNextWindowSize(ImVec2(size.x + 20, size.y - 15));
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    if (area) {
        ImGui::PushFont(large);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopFont();
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() - 7);
        // The exponent is drawn after the large font has been popped, so it uses the surrounding
        // font.
        ImGui::TextUnformatted("2");
    } else {
        ImGui::TextUnformatted(text.c_str());
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

// Draws a line in segments of alternating colour so that its length can be read off. Mode 0 is
// faint, 1 is normal, and 2 is opaque with a length label.
void measurement::draw_ruler(const measurement_input& in, const float3& a, const float3& b, int mode) {
    const bool metric = is_metric();
    const float len = length(b - a);
    // Segments are 1 cm or 1 inch, growing to 10 cm or a tenth of a foot above half a metre.
    float step = metric ? 0.01f : 0.0254f;
    if (len > 0.5f) step = metric ? 0.1f : 0.03048f;
    std::vector<float3> ticks;
    const float n = len / step;
    // A metric length of 0.255 gives n as 25.5, so 26 ticks plus the end point make 26 segments,
    // the last half as long. A zero length adds no tick here, which avoids dividing by zero, and
    // draws no segment.
    for (int k = 0; static_cast<float>(k) < n; ++k) ticks.push_back(a + (b - a) * (static_cast<float>(k) / n));
    ticks.push_back(b);
    const float alpha = mode == 0 ? 0.4f : mode == 1 ? 0.9f : 1.f;
    glLineWidth(3);
    glBegin(GL_LINES);
    for (size_t i = 0; i + 1 < ticks.size(); ++i) {
        colour(i % 2 == 0 ? white : light_blue, alpha);
        vertex(ticks[i]);
        vertex(ticks[i + 1]);
    }
    glEnd();
    if (mode == 2) draw_label(in, (a + b) * 0.5f, len, false);
}

void measurement::draw(ux_window& window) {
    const measurement_input in = measurement_input::from(window);
    draw(in);
    // Has to follow the drawing, which decides on the hand cursor. The hand takes precedence over
    // the cross set in on_hover.
    if (hand_cursor_) window.request_hand_cursor();
    else if (cross_cursor_) window.request_cross_cursor();
}

void measurement::draw(const measurement_input& in) {
    now_ = in.now;
    const bool shift = in.shift;
    const float fade = click_fade(in.now);
    int h = find_hovered_point(in);
    // Snaps the marker to a point under the cursor, but not while the button is held: a dragged
    // point takes hover_position_, and snapping would pin it to where it already is.
    if (h >= 0 && !in.left) {
        hover_position_ = state_.points[h].pos;
        hover_normal_ = state_.points[h].normal;
    }

    // The window's samples only say that the pointer rested on the surface
    // lately; the marker needs something under the pointer now.
    if (enabled_ && (surface_hovered_ || h >= 0) && hover_window_.ratio() > 0.5f) {
        glDisable(GL_DEPTH_TEST);
        glLineWidth(2);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Scaling by z makes the marker grow with distance. At z 1 the radius is 0.03, or 0.02
        // while the button is down.
        float s = 0.03f * hover_position_.z;
        glBegin(GL_LINES);
        colour(white, 1);
        vertex(hover_position_);
        vertex(hover_position_ + hover_normal_ * (0.3f * s));
        glEnd();
        if (button_down_) s -= 0.01f * hover_position_.z;
        // One pulse per click: nothing is added at fade 0 and 1, and the full 0.01 times z at fade
        // 0.5.
        s += (std::sin(fade * 2 * pi - pi / 2) + 1) / 2 * 0.01f * hover_position_.z;
        const float3 u = unit(cross(hover_normal_, {0, 1, 0}));
        const float3 v = unit(cross(hover_normal_, u));
        auto ring = [&](float t, float radius) {
            return hover_position_ + (u * std::cos(t) + v * std::sin(t)) * radius;
        };
        glBegin(GL_TRIANGLES);
        // Each step is two triangles forming a piece of the ring between half the radius and the
        // full radius, more opaque on the inside.
        for (int i = 0; i < 50; ++i) {
            const float a = 2 * pi * i / 50, b = 2 * pi * (i + 1) / 50;
            colour(white, 0.5f), vertex(ring(a, s));
            colour(white, 0.8f), vertex(ring(a, s / 2)), vertex(ring(b, s / 2));
            colour(white, 0.5f), vertex(ring(a, s)), vertex(ring(b, s));
            colour(white, 0.8f), vertex(ring(b, s / 2));
        }
        glEnd();
        // Previews the edge that a click would add, from the pointer to the point it would join.
        if (state_.points.size() == 1 || (shift && !state_.points.empty())) {
            const int anchor = valid(last_point_) ? last_point_ : static_cast<int>(state_.points.size()) - 1;
            draw_ruler(in, hover_position_, state_.points[anchor].pos, 2);
        }
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Found before the rulers are drawn, since it decides which one is highlighted and which are
    // dimmed.
    hovered_edge_ = find_hovered_edge(in);

    for (const auto& loop : state_.polygons) {
        glDisable(GL_DEPTH_TEST);
        colour(light_blue, 0.3f);
        glBegin(GL_TRIANGLES);
        // Draws the loop as a triangle fan around its first corner.
        for (size_t i = 1; i + 1 < loop.size(); ++i) {
            vertex(state_.points[loop[0]].pos);
            vertex(state_.points[loop[i]].pos);
            vertex(state_.points[loop[i + 1]].pos);
        }
        glEnd();
        glEnable(GL_DEPTH_TEST);
        float3 centre;
        for (int i : loop) centre = centre + state_.points[i].pos;
        centre = centre * (1.f / static_cast<float>(loop.size()));
        draw_label(in, centre, polygon_area(loop), true);
    }

    for (size_t i = 0; i < state_.edges.size(); ++i) {
        glDisable(GL_DEPTH_TEST);
        const int mode = hovered_edge_ == -1 ? 1 : hovered_edge_ == static_cast<int>(i) ? 2 : 0;
        // An edge stores the added point first and the earlier one second, so passing them in
        // reverse makes the ruler count from the earlier point.
        draw_ruler(in, state_.points[state_.edges[i].second].pos, state_.points[state_.edges[i].first].pos, mode);
        glEnable(GL_DEPTH_TEST);
    }

    // One clear per press of the right button.
    if (in.right && !right_was_down_) {
        // Saved before clearing, so undo can bring the measurement back.
        commit_state();
        state_.points.clear();
        state_.edges.clear();
        state_.polygons.clear();
        last_point_ = selected_point_ = -1;
        dragging_ = false;
    }
    right_was_down_ = in.right;

    colour(light_blue, 0.9f);
    // Points are drawn twice: this pass comes before the depth test is switched off, and the white
    // one below ignores depth, so points behind a surface still show.
    for (const auto& p : state_.points) draw_sphere(p.pos, 0.011f);

    glDisable(GL_DEPTH_TEST);
    hovered_point_ = -1;
    point_grabbed_ = false;
    // Searched again because the right button may just have emptied the list, leaving the earlier
    // index stale.
    h = find_hovered_point(in);
    if (h >= 0) {
        // Pointing at a point makes it the start of the next edge. With shift held the start is
        // kept, so that a click can link it to the point under the cursor.
        if (!shift) last_point_ = h;
        hovered_point_ = h;
        // True just in the frame where the button goes down, so sliding onto a point with the
        // button already held does not grab it.
        if (!prev_button_down_ && in.left) {
            selected_point_ = h;
            point_grabbed_ = true;
            if (fade > 0.5f) dragging_ = true;
        }
    }
    for (size_t j = 0; j < state_.points.size(); ++j) {
        const bool selected = static_cast<int>(j) == selected_point_;
        colour(white, point_grabbed_ ? (selected ? 0.8f : 0.1f) : 0.6f);
        draw_sphere(state_.points[j].pos, selected ? 0.012f : 0.008f);
    }
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    // A released button ends a drag, whatever the number of points.
    if (!in.left || fade < 0.5f) {
        if (dragging_) {
            dragging_ = false;
            // Puts the last click far in the past, so fade is back at 1 and the next drag is not
            // held off.
            click_time_ = 0;
            if (valid(selected_point_)) {
                for (const auto& e : state_.edges)
                    if (e.first == selected_point_ || e.second == selected_point_)
                        on_log("Adjusted measurement to " + length_to_string(edge_length(e), is_metric()));
                for (const auto& loop : state_.polygons)
                    if (std::find(loop.begin(), loop.end(), selected_point_) != loop.end())
                        on_log("Adjusted area of " + significant(polygon_area(loop), 2) + " m");
            }
            // Stores the whole drag as one undo step; the positions in between are not saved.
            commit_state();
        }
        selected_point_ = -1;
    }
    // Comes after the release check, so the frame that ends a drag no longer moves the point.
    if (dragging_ && valid(selected_point_)) state_.points[selected_point_].pos = hover_position_;
    if (hovered_point_ >= 0 || hovered_edge_ >= 0) hand_cursor_ = true;
}

// Shows the pointer's coordinates, but gives way where a ruler or a grabbed point is the focus:
// with a single point placed, draw already shows a live length at the pointer.
void measurement::show_tooltip(bool viewer_hovered) {
    if (!surface_hovered_ || hover_window_.ratio() <= 0.5f || !viewer_hovered) return;
    if (enabled_ && state_.points.size() == 1) return;
    if (point_grabbed_ || hovered_edge_ >= 0) return;
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << std::fixed << std::setprecision(3) << hover_position_.x << ", " << hover_position_.y << ", "
      << hover_position_.z << " meters";
    // Sized for this frame's text: an automatic size follows a frame late,
    // and the readout's width changes with its digits.
    const std::string text = s.str();
    push_tooltip_style();
    const ImVec2 padding = ImGui::GetStyle().WindowPadding, size = ImGui::CalcTextSize(text.c_str());
    ImGui::SetNextWindowSize({size.x + 2 * padding.x, size.y + 2 * padding.y});
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.c_str());
    ImGui::EndTooltip();
    pop_tooltip_style();
}

}  // namespace kv2

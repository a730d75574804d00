// Distance and area measurement on the 3D view's point cloud: clicked
// points joined by rulers, closed loops filled and labelled with their
// area, points dragged along the surface, right-click clears, Z undoes.
// UI thread; draws with GL immediate mode inside the 3D view's matrices and
// ImGui windows for its labels.
#pragma once

#include "viewer/shell/float_types.h"

#include <core/event_ratio_window.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ImFont;

namespace kv2 {

class ux_window;

// "1.64 ft", "25 cm": three significant digits in the unit that fits.
std::string length_to_string(float meters, bool metric);
// Two significant digits and " m" (the label draws the superscript).
std::string area_to_string(float square_meters);

// What the tool reads from the window in one frame.
struct measurement_input {
    float2 cursor;          // logical window coordinates, y down
    bool left = false;      // left button held
    bool right = false;     // right button held
    bool shift = false;     // either Shift key held
    bool undo_key = false;  // Z pressed (or repeated) this frame
    int fb_height = 0;
    double now = 0;  // seconds
    ImFont* large_font = nullptr;

    // From the window, the GLFW clock and ImGui's key state; Z is ignored
    // while a text field has the keyboard.
    static measurement_input from(ux_window& window);
};

class measurement {
public:
    struct interest_point {
        float3 pos;
        float3 normal;
    };
    struct state {
        std::vector<interest_point> points;
        std::vector<std::pair<int, int>> edges;  // (newer point, point it joins)
        std::vector<std::vector<int>> polygons;  // closed loops of point indices
        // Positions within 1 mm, identical edges and polygons.
        bool operator==(const state& other) const;
        bool operator!=(const state& other) const { return !(*this == other); }
    };

    std::function<void(const std::string&)> on_log = [](const std::string&) {};
    std::function<bool()> is_metric = [] { return true; };

    void enable();
    void disable();
    bool is_enabled() const { return enabled_; }
    bool is_dragging() const { return dragging_; }

    // Once per frame before the 3D view; `panel` is the 3D panel below its
    // 60-pixel header.
    void update_input(const measurement_input& in, const rect& panel);
    void update_input(ux_window& window, const rect& panel);
    // A surface point lies under the cursor this frame; without this call
    // between update_input and the drawing nothing is hovered.
    void on_hover(const float3& position, const float3& normal);
    // Inside the 3D view with its matrices current.
    void draw(const measurement_input& in);
    void draw(ux_window& window);
    void show_tooltip(bool viewer_hovered);

    // The cursor the tool asks for in this frame.
    bool wants_hand_cursor() const { return hand_cursor_; }
    bool wants_cross_cursor() const { return cross_cursor_; }

    const state& current() const { return state_; }
    size_t history_size() const { return history_.size(); }
    int hovered_point() const { return hovered_point_; }
    int hovered_edge() const { return hovered_edge_; }

    // Window pixels (y up) of a point under the current GL matrices and
    // viewport; throws on a pending GL error.
    static float2 project(const float3& p);

private:
    void add_point(const interest_point& q, bool shift);
    void commit_state();
    void undo();
    float click_fade(double now) const;
    int find_hovered_point(const measurement_input& in) const;
    int find_hovered_edge(const measurement_input& in) const;
    std::vector<int> find_path(int from, int to) const;
    float polygon_area(const std::vector<int>& loop) const;
    float edge_length(const std::pair<int, int>& e) const;
    void draw_ruler(const measurement_input& in, const float3& a, const float3& b, int mode);
    void draw_label(const measurement_input& in, const float3& p, float value, bool area);
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(state_.points.size()); }

    state state_;
    std::deque<state> history_;
    bool enabled_ = false;
    bool dragging_ = false;
    int selected_point_ = -1;
    bool point_grabbed_ = false;
    int hovered_edge_ = -1;
    int last_point_ = -1;
    int hovered_point_ = -1;
    event_ratio_window hover_window_{std::chrono::seconds(1)};
    bool surface_hovered_ = false;  // on_hover came in this frame
    float3 hover_normal_;
    float3 hover_position_;
    bool button_down_ = false, prev_button_down_ = false, click_ = false;
    bool right_was_down_ = false;
    bool shift_ = false;
    double down_time_ = 0;
    float2 down_pos_;
    double click_time_ = 0;
    double now_ = 0;
    int label_counter_ = 0;
    bool hand_cursor_ = false, cross_cursor_ = false;
};

}  // namespace kv2

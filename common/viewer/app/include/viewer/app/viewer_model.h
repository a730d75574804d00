// The shared state of the viewer: the stream views keyed by stream profile,
// the 2D and 3D view state, the point cloud and its renderers, the
// post-processing record, the syncer, notification and update models, the
// error popups and the settings the viewer reads at start. One per program;
// every panel gets it by reference. UI thread, except where noted.
#pragma once

#include "viewer/blocks/measurement.h"
#include "viewer/blocks/skybox.h"
#include "viewer/blocks/syncer_model.h"
#include "viewer/blocks/texture_buffer.h"
#include "viewer/core/viewer_state.h"
#include "viewer/flows/issue_report.h"
#include "viewer/flows/updates_model.h"
#include "viewer/shell/float_types.h"
#include "viewer/shell/gl_blocks.h"
#include "viewer/shell/stream_tiling.h"
#include "viewer/toasts/error_popup.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <core/event_ratio_window.h>
#include <kvwrap/kvwrap.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kv2 {

class ux_window;
class viewer_model;

// The pause icon (U+F04C) in white with its top left at (x, y), screen
// coordinates, in `font`; inside an ImGui window.
void draw_pause_marker(ImFont* font, float x, float y);
// An icon text at (x, y), screen coordinates, with its tooltip when hovered.
void draw_overlay_icon(ImFont* font, const std::string& icon, float x, float y, const ImVec4& colour,
                       const std::string& tooltip);
// A warning and a marquee naming the format, centred on the view.
void draw_unsupported_format_notice(ImFont* font, float x, float y, float width, float height, int format);
// Width of a 3D header button: 3.8 font sizes.
float header_button_width(const ux_window& window);
// The settings copy the PLY export dialog edits; one per process.
config_file& ply_settings_snapshot();

enum class export_kind { ply = 0 };

struct exporter_info {
    std::string name;
    std::string extension;
    std::string filters;  // description, NUL, pattern, NUL, NUL
    std::map<int, bool> options;
};

// Pairs the newest raw frame of the 3D view's texture with each frame it
// receives, so that an exporter gets depth and texture together.
class frameset_allocator : public filter {
public:
    explicit frameset_allocator(viewer_model* viewer);

private:
    static void combine(viewer_model* viewer, frame f, const frame_source& source);
    viewer_model* owner_;
};

// Element [i][j] = sum over k of a[i][k] * b[k][j], element [i][j] at 4i + j.
std::array<float, 16> mat4_multiply(const std::array<float, 16>& a, const std::array<float, 16>& b);

class viewer_model : public viewer_state {
public:
    viewer_model(kv2::context& ctx, bool log_set_by_command_line);
    ~viewer_model() override;
    viewer_model(const viewer_model&) = delete;
    viewer_model& operator=(const viewer_model&) = delete;

    // Stream views and frame hand-off.
    void add_stream_view(std::shared_ptr<subdevice_model> dev, const stream_profile& profile) override;
    void drop_inactive_streams();
    // The first frame of a frameset (or the frame itself) that feeds the
    // point cloud; empty when none does. Worker thread.
    frame pick_depth_source(frame f) override;
    // The first frame that textures the point cloud; empty when none does.
    frame pick_texture_source(frame f) override;
    bool accepts_as_texture(frame f);
    // Uploads a processed frame into the view that shows its stream.
    std::shared_ptr<texture_buffer> upload_to_origin_view(frame f);

    // Once per window frame: routes the processed frames to the views, the
    // dashboards and the 3D view, draws the viewer area and the popups, and
    // returns the last frame polled.
    frame process_ready_frames(const rect& viewer_rect, ux_window& window, bool show_hint,
                               std::string& error_message);
    void draw(const rect& viewer_rect, ux_window& window, bool show_hint, std::string& error_message,
              std::shared_ptr<texture_buffer> texture, const points& pts, uint64_t points_count,
              const frame& labeled, uint64_t labeled_count);

    // Layout of the 2D view.
    stream_layout calc_layout(const rect& area);
    stream_layout generate_layout(const rect& area, float header, int columns,
                                  const std::vector<stream_model*>& visible,
                                  const std::map<stream_model*, int>& ids);
    stream_layout blend_layout(const rect& area, const stream_layout& next);
    stream_layout blend_layout(const rect& area, const stream_layout& next,
                               std::chrono::steady_clock::time_point now);
    void render_2d_view(const rect& view_rect, ux_window& window, int output_height, ImFont* font,
                        ImFont* large_font, bool show_hint, float2 mouse, std::string& error_message);
    void render_3d_view(const rect& viewport, ux_window& window, std::shared_ptr<texture_buffer> texture,
                        const points& pts, uint64_t points_count, const frame& labeled = frame(),
                        uint64_t labeled_count = 0);
    // The 3D view's header bar over the top 60 pixels of `view`.
    void draw_3d_header(ux_window& window, const rect& view, bool& paused_flag, std::string& error_message);
    bool draw_toolbar_button(bool& active, ux_window& window, float x, float y, const char* icon, const char* label,
                             bool drop_down, bool enabled, const std::string& tooltip, const ImVec4& normal);
    void list_depth_sources(int& selected, std::vector<std::string>& names, std::vector<int>& uids);
    // This frame's texture candidates with their names; picks the texture
    // source automatically. `selected` is the chosen candidate's position.
    void choose_texture_source(std::vector<std::string>& names, std::vector<int>& candidates, int& selected);

    // Safety zones and overlays.
    enum class zone : int32_t { first = 0, second = 1, third = 2 };
    std::vector<float3> init_zone(zone kind, const frame& f, float scale);
    void set_polygon_color(zone kind);
    void draw_zone_2d(zone kind, const rect& view, const frame& f);
    void draw_zone_3d(zone kind, const frame& f);
    void draw_labeled_pointcloud(const rect& viewport, const frame& labeled);
    // A stop of the colour-map ruler: a value in the ruler's unit and its colour.
    struct colour_stop {
        float value, r, g, b;
    };
    // The colour map of a depth view as a bar at its right edge, labelled
    // from 0 to ceil(maximum); the value under the mouse as a tooltip.
    void draw_color_ruler(const float2& mouse, const stream_model& view, const rect& view_rect,
                          std::vector<colour_stop> stops, float maximum, const std::string& unit);
    void update_3d_camera(ux_window& window, const rect& viewer_rect, bool force = false);
    void look_at_origin_from(float3 position);

    // The toolbar right of the device panel, its menu and the settings and
    // About windows; `devices` feed the issue report.
    void show_toolbar_and_settings(ux_window& window, const rect& view_rect,
                                   const std::vector<device_info_list>& devices);

    void add_error_popup(ux_window& window, const std::string& message);
    void reload_settings(const config_file* source = nullptr);
    void disable_measurement() override { measurement.disable(); }

    bool log_set_by_command_line;
    float panel_width = 340;
    float panel_y = 50;
    int ground_truth_mm = 1200;
    std::map<export_kind, exporter_info> exporters;
    kv2::frameset_allocator frameset_allocator;
    // What the empty 2D view tells the user to do; programs without the
    // sensor toggle (U+F204) name their own way back to streaming.
    std::string no_streams_hint = "Nothing is streaming! Toggle \xef\x88\x84 to start";
    std::array<float3, 4> roi_quad{};
    bool draw_roi_quad = false;
    bool show_frustum = true;
    bool sync_toggle_enabled = true;
    // Read by the post-processing worker and the metrics recorder.
    std::atomic<int> selected_depth_source_uid{-1};
    int selected_labeled_source_uid = -1;
    std::atomic<int> selected_texture_source_uid{-1};
    std::vector<int> texture_source_candidates;
    double last_texture_source_change = 0;
    int shading_mode = 2;
    int lpc_point_size = 0;
    bool show_zones_3d = true;
    bool continue_with_current_fw = false;
    bool source_popup_open = false;
    bool texture_popup_open = false;
    bool shading_popup_open = false;
    bool glsl_for_rendering = false;
    bool notification_expanded = false;
    bool lpc_draw_popup = false;
    std::vector<popup> popups;
    stream_layout layout;
    stream_layout previous_layout;
    std::chrono::steady_clock::time_point layout_change_time{};
    float3 camera_position{0, 0, -0.5f};
    float3 camera_target{0, 0, 0};
    float3 camera_up{0, -1, 0};
    bool fixed_up = true;
    std::array<float, 16> view_matrix{};
    int texture_wrapping = 33071;  // GL_CLAMP_TO_EDGE
    points last_points;
    uint64_t last_points_count = 0;
    std::shared_ptr<texture_buffer> last_texture;
    frame last_labeled_points;
    uint64_t last_labeled_points_count = 0;
    bool mouse_dragging = false;
    float2 drag_offset{0, 0};
    gl::camera_renderer camera_renderer;
    gl::pointcloud_renderer pointcloud_renderer;
    bool selection_highlight = false;
    event_ratio_window highlight_window{std::chrono::seconds(3)};
    // "performance.show_skybox": the stored value, else the registered
    // (graphics-card) default, else this; the settings window reads it alike.
    static constexpr bool show_skybox_fallback = true;
    bool show_skybox = show_skybox_fallback;
    kv2::skybox skybox;
    kv2::measurement measurement;

private:
    // The depth-source and texture-source tests of one frame.
    bool is_depth_source(const frame& f);
    bool is_texture_source(const frame& f);
    int origin_of(int uid, int missing);

    bool blink_ = true;
    object_palette object_colours_;
    std::chrono::steady_clock::time_point blink_time_ = std::chrono::steady_clock::now();
};

}  // namespace kv2

// The 3D view: the scene around the point cloud of the chosen depth source
// (skybox, region grid, floor grid, axes, frustum, cloud, camera model,
// labelled points, measurement marks) and the camera's motion from input.
#include "viewer/app/viewer_model.h"

#include "viewer/shell/opengl3.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/shell/view_math.h"

#include <core/quad.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <cmath>
#include <stdexcept>

namespace kv2 {

namespace {

// The small vector helpers return new values and leave their arguments alone, so calls can be
// nested, as in add(scaled(a, k), scaled(b, 1 - k)) for a weighted mean.
float3 sub(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float3 add(const float3& a, const float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 scaled(const float3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: cross of (0, 0, 1) and (0, 1, 0) is (-1, 0, 0), and
// swapping them gives (1, 0, 0). look_at_origin_from depends on this.
float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of length zero comes back unchanged instead of being divided by zero, so a caller that
// needs a unit vector must handle that case itself.
float3 normalized(const float3& v) {
    const float n = std::sqrt(dot(v, v));
    return n > 0 ? float3{v.x / n, v.y / n, v.z / n} : v;
}

// The line comes from the caller's __LINE__, so a reported error points at the check that found
// it. GL errors stay pending until they are read, so the failing call lies somewhere between the
// previous check and this one.
void check_gl(unsigned line) { check_gl_error("common/viewer", line); }

// The region of interest as a 4 x 4 grid of sand-yellow cells.
void draw_region_grid(const std::array<float3, 4>& quad) {
    // The quad is copied into the number type that is_valid_quad takes; subdivide_quad below works
    // on the original.
    std::array<kvutils::number::float3, 4> corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {quad[i].x, quad[i].y, quad[i].z};
    // Saves the line width so that the wider lines here don't reach the grids and rays drawn
    // later. The matching glPopAttrib stands outside the validity test, so the attribute stack
    // stays balanced when the quad is rejected and nothing is drawn.
    glPushAttrib(GL_LINE_BIT);
    glLineWidth(2);
    if (is_valid_quad(corners)) {
        glColor4f(sand_yellow.x, sand_yellow.y, sand_yellow.z, 1.f);
        glBegin(GL_LINES);
        for (const quad3& cell : subdivide_quad(quad, 4))
            for (size_t i = 0; i < 4; ++i) {
                const float3& a = cell[i];
                // The modulo closes the outline: corner 3 joins back to corner 0. Edges shared by
                // neighbouring cells are drawn once for each cell.
                const float3& b = cell[(i + 1) % 4];
                glVertex3f(a.x, a.y, a.z);
                glVertex3f(b.x, b.y, b.z);
            }
        glEnd();
    }
    glPopAttrib();
}

// Lines every metre (or foot) over 24 m in the plane y = 1.
void draw_floor_grid(bool metric) {
    // This shift multiplies the current matrix and is not undone here. Whatever is drawn
    // afterwards in camera space must load the camera matrix again, as render_3d_view does before
    // the axes.
    glTranslatef(0, 0, -1);
    glLineWidth(1);
    // 78.74016 feet are 24 m, so both unit systems cover the same floor. The vertices are in
    // metres either way: in feet, half is 39.37008 and u is 39.37008 * 0.3048, about 12, the same
    // as the metric half.
    const float size = metric ? 24.f : 78.74016f;
    const float half = size / 2;
    const int count = static_cast<int>(std::ceil(size));
    const float u = metric ? half : half * 0.3048f;
    glBegin(GL_LINES);
    for (int i = 0; i <= count; ++i) {
        const float grey = static_cast<float>(i) == half ? 0.7f : 0.4f;
        glColor4f(grey, grey, grey, 1.f);
        const float x = metric ? static_cast<float>(i) : static_cast<float>(i) * 0.3048f;
        // Each step draws two lines, one along z and one along x, which together make the squares.
        // The height is +1 because y points down in this scene (the camera's up is 0, -1, 0), so
        // the floor lies one metre below the origin.
        glVertex3f(x - u, 1, -u);
        glVertex3f(x - u, 1, u);
        glVertex3f(-u, 1, x - u);
        glVertex3f(u, 1, x - u);
    }
    glEnd();
}

// Rays from the camera through the picture's corners at 1, 3 and 5 m.
void draw_frustum(const points& pts) {
    const video_stream_profile profile = pts.get_profile().as<video_stream_profile>();
    // A profile that isn't a video profile has no intrinsics to project with, so no frustum is
    // drawn for it.
    if (!profile) return;
    const kv2_intrinsics intrinsics = profile.get_intrinsics();
    glLineWidth(1);
    glColor4f(dark_blue_grey.x, dark_blue_grey.y, dark_blue_grey.z, 0.5f);
    const float w = static_cast<float>(intrinsics.width), h = static_cast<float>(intrinsics.height);
    // The corners go round the picture in order, so that joining each one to the next below gives
    // a rectangle and not a crossed figure.
    const float pixels[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    glBegin(GL_LINES);
    for (float depth : {1.f, 3.f, 5.f}) {
        float corners[4][3];
        // All four corners of one depth are worked out before any is drawn, because each edge
        // needs the following corner as well.
        for (int i = 0; i < 4; ++i) kv2_deproject_pixel_to_point(corners[i], &intrinsics, pixels[i], depth);
        for (int i = 0; i < 4; ++i) {
            // Four vertices make two line segments: the ray from the camera at the origin to the
            // corner, and the edge from this corner to the next. The three depths together give
            // nested pyramids with a common tip.
            glVertex3f(0, 0, 0);
            glVertex3fv(corners[i]);
            glVertex3fv(corners[i]);
            glVertex3fv(corners[(i + 1) % 4]);
        }
    }
    glEnd();
    // The current colour is GL state that outlives this function. Without the return to opaque
    // white, the half-transparent frustum colour would still be set for whatever is drawn next.
    glColor4f(1, 1, 1, 1);
}

// Field of view 45 degrees vertically, OpenGL's perspective.
gl::matrix4 perspective(float aspect) {
    const float near_plane = 0.001f, far_plane = 100.f;
    // 45 * pi / 360 is half of the 45 degree angle in radians, so f is 1 / tan(22.5 degrees),
    // about 2.414. For a 16:9 view m[0] is then about 1.358, which keeps a square square on the
    // screen.
    const float f = 1.f / std::tan(45.f * 3.14159265f / 360.f);
    gl::matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far_plane + near_plane) / (near_plane - far_plane);
    // Copies -z into w, so the division by w makes distant things smaller. With m[10] and m[14], a
    // point at z = -0.001 lands on depth -1 and one at z = -100 on depth +1.
    m[11] = -1;
    m[14] = 2 * far_plane * near_plane / (near_plane - far_plane);
    return m;
}

}  // namespace

// Puts the camera at p, looking at the origin, with an up vector at right angles to the view. The
// start pose, the Reset button and the R key's pose are all p = (0, 0, -1).
void viewer_model::look_at_origin_from(float3 p) {
    camera_position = p;
    camera_target = {0, 0, 0};
    const float3 d = normalized(sub(camera_target, p));
    // The double cross product is the part of +y that stands at right angles to the view
    // direction. For p = (0, 0, -1), d is (0, 0, 1), the inner product is (-1, 0, 0) and u is (0,
    // 1, 0); negated below, it gives up = (0, -1, 0), since y points down.
    const float3 u = cross(cross(d, {0, 1, 0}), d);
    const float n = std::sqrt(dot(u, u));
    // u is zero when p is the origin or lies straight above or below it. The fixed up vector then
    // stands in, which avoids a division by zero.
    camera_up = n > 0 ? float3{-u.x / n, -u.y / n, -u.z / n} : float3{0, -1, 0};
}

void viewer_model::update_3d_camera(ux_window& window, const rect& viewer_rect, bool force) {
    using clock = std::chrono::steady_clock;
    // Being static, both times are shared by every call and every view in the program, not kept
    // per object.
    static clock::time_point last_update = clock::now();
    static clock::time_point last_wheel = clock::now();

    // While a measurement point is dragged, the mouse belongs to the measurement, and while any
    // popup is open it belongs to the popup. The camera leaves both alone, keyboard movement
    // included.
    if (measurement.is_dragging()) return;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;

    const clock::time_point now = clock::now();
    // Nanoseconds over 1e6 and then over 1000 give seconds: a frame of 16 ms makes t = 0.016 and k
    // = 0.0048.
    const float t =
        static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_update).count()) / 1e6f /
        1000.f;
    last_update = now;
    const float k = 0.3f * t;

    // With the up direction fixed, any tilt that the last step left in camera_up is thrown away
    // before the new one is worked out.
    if (fixed_up) camera_up = {0, -1, 0};

    const bool text_input = ImGui::GetIO().WantTextInput;
    const float3 d = sub(camera_target, camera_position);
    const float3& up = camera_up;
    const float3 side{up.z * d.y - up.y * d.z, up.z * d.x - up.x * d.z, up.y * d.x - up.x * d.y};
    // Camera and target shift by the same vector, so the view's direction and the distance to the
    // target stay as they were. The vectors passed in are not unit length but grow with that
    // distance: W covers about 30% of it per second, so movement is quick far away and fine close
    // up.
    const auto move = [&](const float3& v, float amount) {
        camera_position = add(camera_position, scaled(v, amount));
        camera_target = add(camera_target, scaled(v, amount));
    };
    // Letters typed into a text field must not fly the camera.
    if (!text_input) {
        if (ImGui::IsKeyDown(GLFW_KEY_W)) move(d, k);
        if (ImGui::IsKeyDown(GLFW_KEY_S)) move(d, -k);
        if (ImGui::IsKeyDown(GLFW_KEY_D)) move(side, k);
        if (ImGui::IsKeyDown(GLFW_KEY_A)) move(side, -k);
    }

    mouse_info& mouse = window.get_mouse();
    GLFWwindow* w = window.get_window();
    const bool left = mouse.mouse_down[0], right = mouse.mouse_down[1];
    const bool middle = w && glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS;
    const bool ctrl = w && glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS;
    const float2 cursor = mouse.cursor;
    const bool inside = cursor.x >= viewer_rect.x && cursor.x < viewer_rect.x + viewer_rect.w &&
                        cursor.y >= viewer_rect.y && cursor.y < viewer_rect.y + viewer_rect.h;
    // force lets a caller steer the camera with the cursor outside the view.
    if (inside || force) {
        // The offset makes up for cursor wraps done further down. Added to both the present and
        // the previous position, it leaves their difference alone and keeps the coordinates
        // running on past the edge of the view.
        const float2 c{cursor.x + drag_offset.x, cursor.y + drag_offset.y};
        const float2 p{mouse.prev_cursor.x + drag_offset.x, mouse.prev_cursor.y + drag_offset.y};
        float zoom = 0.2f;
        if (mouse.ui_wheel != 0) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_wheel).count();
            // Quick turns of the wheel zoom in larger steps: under 50 ms since the last one gives
            // 0.4, up to 500 ms gives 0.2, and a slower one 0.1.
            zoom = since < 50 ? 0.4f : since < 501 ? 0.2f : 0.1f;
            last_wheel = now;
        }
        // A jump of 200 pixels or more on either axis in one update is not treated as a drag, so
        // the camera doesn't swing round when the cursor suddenly turns up elsewhere.
        if (std::fabs(c.x - p.x) < 200 && std::fabs(c.y - p.y) < 200) {
            camera_input in;
            in.dt = t;
            in.zoom_step = zoom;
            in.width = static_cast<int>(viewer_rect.w);
            in.height = static_cast<int>(viewer_rect.h);
            in.prev_x = static_cast<int>(p.x);
            in.x = static_cast<int>(c.x);
            in.prev_y = static_cast<int>(p.y);
            in.y = static_cast<int>(c.y);
            // Left drag rotates, while left with the control key joins the middle and right
            // buttons in panning. The control key thus keeps rotate and the left button's pan from
            // being set together.
            in.rotate = left && !ctrl;
            in.pan = middle || right || (left && ctrl);
            in.wheel = mouse.ui_wheel;
            camera_controller_step(camera_position, camera_target, camera_up, view_matrix, in);
        }
        if (left || right || middle) mouse_dragging = true;
    }

    // A drag that leaves the view wraps the cursor to its other side.
    const float band_w = viewer_rect.w - 10;
    const bool in_band = cursor.x >= viewer_rect.x && cursor.x < viewer_rect.x + band_w &&
                         cursor.y >= viewer_rect.y && cursor.y < viewer_rect.y + viewer_rect.h;
    if (mouse_dragging && !in_band) {
        // The buttons were let go outside the band, so the drag is over. Taking the present cursor
        // as the previous one stops the next update from seeing the way back as movement.
        if (!left && !right && !middle) {
            mouse_dragging = false;
            drag_offset = {0, 0};
            mouse.prev_cursor = cursor;
            return;
        }
        float2 moved = cursor;
        if (cursor.x < viewer_rect.x) {
            // The cursor goes one band width across and the offset takes the opposite amount, so
            // their sum doesn't change. With the view at x = 0 and a band of 800, a cursor at 805
            // moves to 5 and the offset grows by 800: 5 + 800 is still 805.
            moved.x += band_w;
            drag_offset.x -= band_w;
        } else if (cursor.x >= viewer_rect.x + band_w) {
            moved.x -= band_w;
            drag_offset.x += band_w;
        }
        if (cursor.y < viewer_rect.y) {
            moved.y += viewer_rect.h;
            drag_offset.y -= viewer_rect.h;
        } else if (cursor.y >= viewer_rect.y + viewer_rect.h) {
            moved.y -= viewer_rect.h;
            drag_offset.y += viewer_rect.h;
        }
        if (w) glfwSetCursorPos(w, moved.x, moved.y);
        // Both stored positions follow the warp. Otherwise the next difference would span the
        // whole view, and code that reads the cursor later in this frame, such as the picking in
        // render_3d_view, would use the old place.
        mouse.cursor = moved;
        mouse.prev_cursor = moved;
        return;
    }
    // Reached on updates that did not wrap, so an offset lasts only until the first update that
    // ends inside the band.
    drag_offset = {0, 0};
    mouse.prev_cursor = cursor;
}

void viewer_model::render_3d_view(const rect& viewport, ux_window& window, std::shared_ptr<texture_buffer> texture,
                                  const points& pts, uint64_t points_count, const frame& labeled,
                                  uint64_t labeled_count) {
    // Inputs that are empty leave the last good ones in place, so the view goes on drawing the
    // same cloud while paused or between frames.
    if (pts) {
        last_points = pts;
        last_points_count = points_count;
    }
    if (texture) last_texture = texture;
    if (labeled) {
        last_labeled_points = labeled;
        last_labeled_points_count = labeled_count;
    }

    const int fb_height = window.framebuf_height();
    const GLint vx = std::max(static_cast<GLint>(viewport.x), 0);
    // GL counts rows from the bottom, the rectangle from the top. With a framebuffer 1080 high and
    // a view at y = 100 of height 900, vy is 80; the 60 rows taken off the height are therefore
    // missing at the top, where the header is.
    const GLint vy = std::max(static_cast<GLint>(fb_height - viewport.y - viewport.h), 0);
    const GLint vw = std::max(static_cast<GLint>(viewport.w), 0);
    const GLint vh = std::max(static_cast<GLint>(viewport.h - 60), 0);
    glViewport(vx, vy, vw, vh);
    glClearColor(0, 0, 0, 1);
    // glClear is not limited by glViewport, so this can wipe more than the view. It has to come
    // before anything else that should stay visible in the frame.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // An empty view leaves here, before any matrix is pushed, so only the viewport has to be put
    // back. It also keeps a zero height out of the aspect ratio.
    if (vw <= 0 || vh <= 0) {
        glViewport(0, 0, window.framebuf_width(), fb_height);
        return;
    }

    const gl::matrix4 projection = perspective(static_cast<float>(vw) / static_cast<float>(vh));
    // A copy for this frame: the GL matrix stack and both renderers below get the same camera,
    // even though picking may move the camera's position and target meanwhile.
    gl::matrix4 camera{};
    std::copy(view_matrix.begin(), view_matrix.end(), camera.begin());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(camera.data());
    check_gl(__LINE__);

    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // The skybox is drawn without writing depth, so everything drawn after it covers it, however
    // near its faces are.
    glDepthMask(GL_FALSE);
    if (show_skybox) skybox.render(camera_position);
    glDepthMask(GL_TRUE);

    if (draw_roi_quad) draw_region_grid(roi_quad);  // its owner keeps it still while paused

    draw_floor_grid(metric_system);
    check_gl(__LINE__);

    // draw_floor_grid has left the matrix shifted, so the camera's own is loaded again for the
    // axes.
    glPushMatrix();
    glLoadMatrixf(camera.data());
    draw_axes(0.4f, 1);
    glPopMatrix();
    check_gl(__LINE__);
    glColor4f(1, 1, 1, 1);
    // This level stays in place for the frustum, the cloud, the labelled points and the
    // measurement, and is the first to be popped at the end.
    glPushMatrix();
    glLoadMatrixf(camera.data());

    if (show_frustum && last_points) {
        draw_frustum(last_points);
        check_gl(__LINE__);
    }

    if (last_points && last_texture) {
        const video_stream_profile profile = last_points.get_profile().as<video_stream_profile>();
        // The width is a divisor in the next line, so a missing or empty profile must be stopped
        // here.
        if (!profile || profile.width() < 1) throw std::runtime_error("Profile width must be greater than 0.");
        // Points grow with the view so that the cloud stays closed: 1280 pixels for a depth
        // picture 320 wide give the root of 4, a size of 2.
        glPointSize(std::sqrt(viewport.w / static_cast<float>(profile.width())));

        glBindTexture(GL_TEXTURE_2D, last_texture->current_texture_id());
        glEnable(GL_TEXTURE_2D);
        // The wrapping is stored in the bound texture, so it must be set after glBindTexture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texture_wrapping);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texture_wrapping);

        // Mode 0 draws bare points, mode 1 sets filled alone, and mode 2 sets filled and shaded.
        // The numbers match the order of the header's shading menu.
        pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_FILLED), shading_mode != 0 ? 1.f : 0.f);
        pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_SHADED), shading_mode == 2 ? 1.f : 0.f);
        pointcloud_renderer.set_matrix(KV2_GL_MATRIX_CAMERA, camera);
        pointcloud_renderer.set_matrix(KV2_GL_MATRIX_PROJECTION, projection);
        pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_SELECTED), selection_highlight ? 1.f : 0.f);

        const float scale = window.get_scale_factor();
        const float2 mouse = window.get_mouse().cursor;
        // The cursor is in window units, the viewport in framebuffer pixels. At a scale of 2 a
        // cursor at 300 is pixel 600.
        const float mx = mouse.x * scale, my = mouse.y * scale;
        const bool pick = mx >= viewport.x && mx < viewport.x + viewport.w && my >= viewport.y &&
                          my < viewport.y + viewport.h;
        if (pick) {
            pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_PICK), 1);
            pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_SCALE_FACTOR), scale);
            pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_X), mouse.x);
            // The renderer gets the cursor unscaled and counted from the bottom: a framebuffer
            // 1600 high at scale 2 with the cursor at y = 300 gives 800 - 300 = 500.
            pointcloud_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_MOUSE_Y),
                                           static_cast<float>(fb_height) / scale - mouse.y);
        }
        pointcloud_renderer.process(last_points);

        // The renderer keeps its last answer while nothing asks it again.
        if (pick && pointcloud_renderer.get_option(static_cast<kv2_option>(KV2_GL_OPTION_PICKED_ID)) > 0) {
            const auto read = [&](int id) { return pointcloud_renderer.get_option(static_cast<kv2_option>(id)); };
            const float3 picked{read(KV2_GL_OPTION_PICKED_X), read(KV2_GL_OPTION_PICKED_Y),
                                read(KV2_GL_OPTION_PICKED_Z)};
            const float3 normal{read(KV2_GL_OPTION_NORMAL_X), read(KV2_GL_OPTION_NORMAL_Y),
                                read(KV2_GL_OPTION_NORMAL_Z)};
            measurement.on_hover(picked, normal);
            // The target follows the picked point only while the left button is up; during a
            // rotation the pivot would otherwise wander under the drag.
            if (!window.get_mouse().mouse_down[0]) {
                const float3 dir = sub(camera_target, camera_position);
                // s is how far along the line of sight the picked point lies, measured in
                // camera-to-target lengths: 1 is level with the target, and zero or less is not in
                // front of the camera.
                const float s = dot(sub(picked, camera_position), dir) / dot(dir, dir);
                if (s > 0) {
                    const float keep = 0.9f, take = 1.f - 0.9f;
                    // The target moves a tenth of the way per frame towards a point on the line of
                    // sight, so the view doesn't turn and only the pivot's distance changes. With
                    // the target 1 m away and the surface at 3 m, the distance becomes 0.9 + 0.3 =
                    // 1.2 m.
                    camera_target = add(scaled(camera_target, keep), scaled(add(camera_position, scaled(dir, s)), take));
                    if (window.get_mouse().ui_wheel > 0) {
                        // Zooming in also draws camera and target towards the picked point itself,
                        // so the wheel closes in on what is under the cursor.
                        camera_position = add(scaled(camera_position, keep), scaled(picked, take));
                        camera_target = add(scaled(camera_target, keep), scaled(picked, take));
                    }
                }
            }
        }

        glDisable(GL_TEXTURE_2D);
        camera_renderer.set_matrix(KV2_GL_MATRIX_CAMERA, camera);
        camera_renderer.set_matrix(KV2_GL_MATRIX_PROJECTION, projection);

        std::shared_ptr<texture_buffer> depth_texture;
        {
            // The lock covers just the lookup. The shared pointer taken from it keeps the texture
            // alive afterwards, even if the stream is removed from the map.
            std::lock_guard<std::mutex> lock(streams_mutex);
            const auto view = streams.find(selected_depth_source_uid);
            if (view != streams.end()) depth_texture = view->second.texture;
        }
        if (depth_texture) {
            if (const frame raw = depth_texture->last_frame(0)) {
                glDisable(GL_DEPTH_TEST);
                glEnable(GL_BLEND);
                // The camera model's colour is added to what is already there, and with the depth
                // test off it shines through the cloud. Both settings are turned back below for
                // the drawing that follows.
                glBlendFunc(GL_ONE, GL_ONE);
                const float origin = pointcloud_renderer.get_option(static_cast<kv2_option>(KV2_GL_OPTION_ORIGIN_PICKED));
                // Each frame adds one yes or no to the window, and the squared ratio sets the
                // opacity. The model thus fades over several frames instead of flickering: a ratio
                // of 0.5 gives 0.25.
                highlight_window.add_value(origin <= 0);
                const float share = highlight_window.ratio();
                camera_renderer.set_option(static_cast<kv2_option>(KV2_GL_OPTION_OPACITY), share * share);
                camera_renderer.process(raw);
                glDisable(GL_BLEND);
                glEnable(GL_DEPTH_TEST);
            }
        }
    }

    check_gl(__LINE__);
    if (last_labeled_points) draw_labeled_pointcloud(viewport, last_labeled_points);
    // Drawn after the picking above, so the marks already use this frame's hover point.
    measurement.draw(window);

    // The pops mirror the pushes: the inner modelview level first, then the projection, then the
    // outer modelview. Each one acts on the matrix mode set just before it, so neither the modes
    // nor the order can be swapped.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);

    // The frame is already drawn, so the new pose shows from a later one. It is set again on every
    // frame while R is held, unless a text field has the keyboard.
    if (!ImGui::GetIO().WantTextInput && ImGui::IsKeyDown(GLFW_KEY_R)) look_at_origin_from({0, 0, -1});

    // Back to the whole window for the panels drawn after the view.
    glViewport(0, 0, window.framebuf_width(), fb_height);
}

}  // namespace kv2

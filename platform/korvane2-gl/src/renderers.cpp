// The renderers: they draw into the caller's current context with the
// matrices set by kv2_gl_set_matrix, then pass their input frame on.
#include "block.h"
#include "gl_state.h"
#include "mesh.h"
#include "picking.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <vector>

namespace kv2gl {

namespace {

// Caller-set matrices, guarded by a mutex in the shared base class, place what two renderers draw
// with the fixed pipeline. The point cloud renderer keeps the last cloud in GL buffers, rebuilds
// indexes, normals and tiles when they are out of date, and draws. If a pick was requested, it
// then answers through its options, using the matrices of that draw. The camera renderer draws a
// small wire model straight from constants. Both draw before they publish the input frame, so the
// context must be current during process().
class renderer : public block_processor {
public:
    // `m` must point to 16 floats in column-major order. The type is checked first because it
    // indexes the array, and the lock keeps a draw from reading a half-written matrix.
    void set_matrix(kv2_gl_matrix_type type, const float* m) override {
        if (type < 0 || type >= KV2_GL_MATRIX_COUNT)
            throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "unknown matrix type");
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy(m, m + 16, matrices_[type].begin());
    }

protected:
    // Copies are handed out, so the lock is not held while drawing. The product applies the
    // transformation to a point first and the camera matrix second.
    void matrices(mat4* projection, mat4* camera) {
        std::lock_guard<std::mutex> lock(mutex_);
        *projection = matrices_[KV2_GL_MATRIX_PROJECTION];
        *camera = multiply(matrices_[KV2_GL_MATRIX_CAMERA], matrices_[KV2_GL_MATRIX_TRANSFORMATION]);
    }

    // Loads the matrices into the fixed pipeline until the scope ends.
    struct matrix_scope {
        // Pushes both matrix stacks before loading, so the caller's matrices come back when the
        // scope ends.
        matrix_scope(const mat4& projection, const mat4& camera) {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadMatrixf(projection.data());
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadMatrixf(camera.data());
        }
        // Each stack is popped in its own mode; GL_MODELVIEW is the mode left selected.
        ~matrix_scope() {
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        }
    };

private:
    std::mutex mutex_;
    std::array<mat4, KV2_GL_MATRIX_COUNT> matrices_{identity(), identity(), identity()};
};

// The first points frame of a frame or frameset (a new reference), or none.
frame_ref find_points(kv2_frame* f) {
    if (is_kind(f, KV2_EXTENSION_POINTS)) {
        // The frame_ref returned needs a reference of its own, since the caller goes on to publish
        // the same frame.
        call([&](kv2_error** e) { kv2_frame_add_ref(f, e); });
        return frame_ref(f);
    }
    if (!is_kind(f, KV2_EXTENSION_COMPOSITE_FRAME)) return {};
    const int n = call([&](kv2_error** e) { return kv2_embedded_frames_count(f, e); });
    for (int i = 0; i < n; ++i) {
        frame_ref part(call([&](kv2_error** e) { return kv2_extract_frame(f, i, e); }));
        if (is_kind(part.get(), KV2_EXTENSION_POINTS)) return part;
    }
    return {};
}

// Returns 0 unless the profile's resolution accounts for exactly `count` points: 640 x 480 with
// 307200 points gives 640, with 300000 points it gives 0. Thus count / width is an exact row count
// wherever the width is not 0.
int grid_width(const kv2_frame* points, int count) {
    const kv2_stream_profile* profile =
        call([&](kv2_error** e) { return kv2_get_frame_stream_profile(points, e); });
    if (!call([&](kv2_error** e) { return kv2_stream_profile_is(profile, KV2_EXTENSION_VIDEO_PROFILE, e); }))
        return 0;
    int w = 0, h = 0;
    call([&](kv2_error** e) { kv2_get_video_stream_resolution(profile, &w, &h, e); });
    return (w > 0 && h > 0 && w * h == count) ? w : 0;
}

// Holds a reference to the cloud whose data is in the buffers and uses it as the key for what is
// derived from it. A new cloud clears the ready flags, and a new context forces the buffers to be
// made and filled again.
class pointcloud_renderer final : public renderer {
public:
    void register_options() override {
        declare_option(KV2_GL_OPTION_FILLED, 0, 1, 1, 0);
        declare_option(KV2_GL_OPTION_SHADED, 0, 1, 1, 0);
        declare_option(KV2_GL_OPTION_MOUSE_X, -FLT_MAX, FLT_MAX, 1, 0);
        declare_option(KV2_GL_OPTION_MOUSE_Y, -FLT_MAX, FLT_MAX, 1, 0);
        declare_option(KV2_GL_OPTION_MOUSE_PICK, 0, 1, 1, 0);
        // From here on come options that pick() writes as results, such as the picked point, its
        // id and its normal; the mouse position, the pick request and the scale factor are its
        // inputs.
        declare_option(KV2_GL_OPTION_PICKED_X, -FLT_MAX, FLT_MAX, 0, 0);
        declare_option(KV2_GL_OPTION_PICKED_Y, -FLT_MAX, FLT_MAX, 0, 0);
        declare_option(KV2_GL_OPTION_PICKED_Z, -FLT_MAX, FLT_MAX, 0, 0);
        declare_option(KV2_GL_OPTION_PICKED_ID, 0, FLT_MAX, 1, 0);
        declare_option(KV2_GL_OPTION_SELECTED, 0, 1, 1, 0);
        declare_option(KV2_GL_OPTION_ORIGIN_PICKED, 0, 1, 1, 0);
        declare_option(KV2_GL_OPTION_NORMAL_X, -1, 1, 0, 0);
        declare_option(KV2_GL_OPTION_NORMAL_Y, -1, 1, 0, 0);
        declare_option(KV2_GL_OPTION_NORMAL_Z, -1, 1, 0, 0);
        declare_option(KV2_GL_OPTION_SCALE_FACTOR, 0.01f, 100, 0, 1);
    }

    ~pointcloud_renderer() override {
        // The buffers are made together, so the first name tells whether there are any to delete.
        if (buffers_[0]) delete_render_buffers(buffers_, buffer_count, generation_);
    }

    void process(frame_ref frame, kv2_source* source) override {
        // draw() receives a reference of its own, which it may keep after the frame has been
        // published. A frame without points is passed on and nothing is drawn.
        if (frame_ref points = find_points(frame.get())) draw(std::move(points));
        publish(source, std::move(frame));
    }

private:
    // These values index both buffers_ and capacity_; buffer_count has to stay last, as it gives
    // their size.
    enum { vertex_buffer, uv_buffer, normal_buffer, index_buffer, buffer_count };

    // The cloud lives in GL buffers from its first draw on: a UI frame
    // without new points hands the driver nothing but the draw call.
    void draw(frame_ref points) {
        // The raw pointer stays usable after `points` is moved below, because shown_ then holds
        // the reference.
        const kv2_frame* p = points.get();
        const int count = call([&](kv2_error** e) { return kv2_get_frame_points_count(p, e); });
        const kv2_vertex* v = call([&](kv2_error** e) { return kv2_get_frame_vertices(p, e); });
        const kv2_texture_coordinate* uv =
            call([&](kv2_error** e) { return kv2_get_frame_texture_coordinates(p, e); });
        if (count <= 0 || !v) return;
        const int width = grid_width(p, count);
        // Triangles need grid neighbours, so a cloud without a grid is drawn as points, and
        // shading takes effect only on a filled cloud.
        const bool filled = width > 0 && option(KV2_GL_OPTION_FILLED) > 0;
        const bool shaded = filled && option(KV2_GL_OPTION_SHADED) > 0;

        if (buffers_[0] && generation_ != rendering_generation()) {
            // The context they lived in is gone.
            std::fill(std::begin(buffers_), std::end(buffers_), 0u);
            std::fill(std::begin(capacity_), std::end(capacity_), size_t{0});
            // Forgetting the cloud makes the same frame count as new below. Otherwise the fresh
            // buffers would stay empty; the zero capacities likewise force new storage.
            shown_.reset();
        }
        if (!buffers_[0]) make_render_buffers(buffers_, buffer_count, &generation_);
        // Comparing addresses is enough here: the reference in shown_ keeps the old frame alive,
        // so another live frame cannot have its address.
        const bool new_points = shown_.get() != p;
        if (new_points) {
            upload(GL_ARRAY_BUFFER, vertex_buffer, v, sizeof(kv2_vertex) * count);
            has_uv_ = uv != nullptr;
            indexes_ready_ = normals_ready_ = tiles_ready_ = false;
            shown_ = std::move(points);
        }
        // What is built from the vertices comes right after their upload, the other uploads after it.
        const bool new_indexes = !indexes_ready_ || filled != indexes_filled_;
        // Switching between filled and points rebuilds the indexes for the same cloud, while
        // vertices and normals stay as they are.
        if (new_indexes) {
            index_count_ = static_cast<GLsizei>(filled ? mesh_.build(v, width, count / width, &indexes_)
                                                       : build_point_list(v, count, &indexes_));
            indexes_ready_ = true;
            indexes_filled_ = filled;
        }
        // Normals are built on the first shaded draw of a cloud and survive turning the shading
        // off and on.
        const bool new_normals = shaded && !normals_ready_;
        if (new_normals) {
            // Their length is left to GL_NORMALIZE, which the lit draw turns on.
            normals_.resize(static_cast<size_t>(count) * 3);
            build_normals(v, width, count / width, normals_.data());
            normals_ready_ = true;
        }
        // Called for its side effect: the tiles are cached here, and pick() gets them back without
        // building them again.
        if (width > 0 && option(KV2_GL_OPTION_MOUSE_PICK) > 0) tiles(v, count, width);
        if (new_points && uv) upload(GL_ARRAY_BUFFER, uv_buffer, uv, sizeof(kv2_texture_coordinate) * count);
        if (new_indexes)
            upload(GL_ELEMENT_ARRAY_BUFFER, index_buffer, indexes_.data(), sizeof(GLuint) * index_count_);
        if (new_normals) upload(GL_ARRAY_BUFFER, normal_buffer, normals_.data(), sizeof(float) * normals_.size());

        mat4 projection, camera;
        matrices(&projection, &camera);
        {
            matrix_scope scope(projection, camera);
            // Saves the client array enables, pointers and buffer bindings. The server-side push
            // that follows covers the enables, light settings and point state that light() and the
            // draw may change.
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_POINT_BIT);
            glEnableClientState(GL_VERTEX_ARRAY);
            glBindBuffer(GL_ARRAY_BUFFER, buffers_[vertex_buffer]);
            // With a buffer bound, the null pointer means offset 0 in it. The call records the
            // buffer bound at that moment, so others can be bound afterwards for the remaining
            // arrays.
            glVertexPointer(3, GL_FLOAT, sizeof(kv2_vertex), nullptr);
            if (has_uv_) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glBindBuffer(GL_ARRAY_BUFFER, buffers_[uv_buffer]);
                glTexCoordPointer(2, GL_FLOAT, sizeof(kv2_texture_coordinate), nullptr);
            }
            // White leaves texture colours untinted; in the lit draw it also becomes the ambient
            // and diffuse material.
            glColor4f(1, 1, 1, 1);
            if (shaded) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glBindBuffer(GL_ARRAY_BUFFER, buffers_[normal_buffer]);
                glNormalPointer(GL_FLOAT, 0, nullptr);
                light();
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[index_buffer]);
            glDrawElements(filled ? GL_TRIANGLES : GL_POINTS, index_count_, GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glPopAttrib();
            glPopClientAttrib();
        }
        // Picking works on the vertices in memory with the same matrix copies as the draw, so the
        // answer fits what was just drawn even if set_matrix() has been called since.
        if (option(KV2_GL_OPTION_MOUSE_PICK) > 0) pick(v, count, width, projection, camera);
    }

    // Into the buffer's storage while it is large enough: new storage each
    // frame costs the driver an allocation and its page faults.
    void upload(GLenum target, int which, const void* data, size_t bytes) {
        glBindBuffer(target, buffers_[which]);
        // Storage grows but does not shrink. After 1000 bytes, an upload of 800 overwrites the
        // start and leaves 200 old bytes behind, which are not drawn because the index count
        // limits what is read.
        if (bytes > capacity_[which]) {
            glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
            capacity_[which] = bytes;
        } else {
            glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
        }
        glBindBuffer(target, 0);
    }

    // The tiles' bounds, made once per cloud, let the pick project only the
    // points near the mouse.
    const grid_tiles& tiles(const kv2_vertex* v, int count, int width) {
        // `v`, `count` and `width` must belong to the cloud in shown_, with a width above 0;
        // draw() clears the flag when that cloud changes.
        if (!tiles_ready_) {
            tiles_ = make_tiles(v, count, width);
            tiles_ready_ = true;
        }
        return tiles_;
    }

    // Call it between the attribute push and pop in draw(), which undo these settings. The fourth
    // position component of 0 makes the light directional, shining along the view axis.
    static void light() {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        // Two-sided lighting flips the normal for back faces, so triangles are lit whichever way
        // they wind.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        // GL transforms a light position by the modelview matrix current at the glLightfv call;
        // the identity loaded here keeps the light fixed to the viewer as the camera moves.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();  // the light sits at the eye
        const float position[] = {0.f, 0.f, 1.f, 0.f};
        const float ambient[] = {0.3f, 0.3f, 0.3f, 1.f};
        const float diffuse[] = {0.8f, 0.8f, 0.8f, 1.f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glPopMatrix();
    }

    // What a pick depends on: the same inputs give the answer the options hold.
    struct pick_key {
        const kv2_frame* points = nullptr;
        mat4 projection{}, camera{};
        GLint viewport[4] = {0, 0, 0, 0};
        float mouse_x = 0, mouse_y = 0, scale = 0;
        // Values are compared exactly, so the slightest camera movement leads to a new pick. A NaN
        // does not equal itself, so a key containing one is picked again each time.
        bool operator==(const pick_key& o) const {
            return points == o.points && projection == o.projection && camera == o.camera &&
                   std::equal(viewport, viewport + 4, o.viewport) && mouse_x == o.mouse_x && mouse_y == o.mouse_y &&
                   scale == o.scale;
        }
    };

    // Answers one request: it collects the inputs, skips the search if they match the last one,
    // and otherwise writes the results into the options. The viewport is read from GL, so it must
    // still be the one used for the draw.
    void pick(const kv2_vertex* v, int count, int width, const mat4& projection, const mat4& camera) {
        pick_key key;
        key.points = shown_.get();
        key.projection = projection;
        key.camera = camera;
        glGetIntegerv(GL_VIEWPORT, key.viewport);
        key.scale = option(KV2_GL_OPTION_SCALE_FACTOR);
        key.mouse_x = option(KV2_GL_OPTION_MOUSE_X);
        key.mouse_y = option(KV2_GL_OPTION_MOUSE_Y);
        if (picked_ && key == last_pick_) {
            // The options still hold the answer to these inputs, so clearing the request is
            // enough.
            set_option(KV2_GL_OPTION_MOUSE_PICK, 0.f);
            return;
        }
        last_pick_ = key;
        picked_ = true;
        const GLint* vp = key.viewport;
        const float scale = key.scale;
        // The scale factor takes mouse units to framebuffer pixels. At a scale of 2, a mouse x of
        // 100 becomes 200, and the pick radius grows from 5 to 10 pixels. The y value is scaled
        // but not flipped.
        const float mx = key.mouse_x * scale;
        const float my = key.mouse_y * scale;
        const viewport view{float(vp[0]), float(vp[1]), float(vp[2]), float(vp[3])};
        pick_result r;
        if (width > 0) {
            r = pick_point(v, count, tiles(v, count, width), projection, camera, view, mx, my, 5.f * scale);
        } else {
            r = pick_point(v, count, width, projection, camera, view, mx, my, 5.f * scale);
        }
        const float origin[3] = {0, 0, 0};
        // The origin is tested separately from the cloud with twice the radius, so it can be
        // reported even when no vertex is hit.
        set_option(KV2_GL_OPTION_ORIGIN_PICKED,
                   is_near(origin, projection, camera, view, mx, my, 10.f * scale) ? 1.f : 0.f);
        // The id is the index plus one, which keeps 0 free for a miss: vertex 0 is reported as 1.
        // A float holds such ids exactly up to 16777216.
        set_option(KV2_GL_OPTION_PICKED_ID, r.hit ? static_cast<float>(r.index + 1) : 0.f);
        // After a miss the point and normal options keep their earlier values, so a reader has to
        // look at the id first.
        if (r.hit) {
            set_option(KV2_GL_OPTION_PICKED_X, r.point[0]);
            set_option(KV2_GL_OPTION_PICKED_Y, r.point[1]);
            set_option(KV2_GL_OPTION_PICKED_Z, r.point[2]);
            set_option(KV2_GL_OPTION_NORMAL_X, r.normal[0]);
            set_option(KV2_GL_OPTION_NORMAL_Y, r.normal[1]);
            set_option(KV2_GL_OPTION_NORMAL_Z, r.normal[2]);
        }
        // Cleared last, once the results are in place, so that one request leads to one pick.
        set_option(KV2_GL_OPTION_MOUSE_PICK, 0.f);
    }

    std::vector<uint32_t> indexes_;
    std::vector<float> normals_;
    mesh_builder mesh_;
    GLuint buffers_[buffer_count] = {};
    size_t capacity_[buffer_count] = {};  // bytes of each buffer's storage
    // The rendering generation the buffers were made in; draw() compares it with the current one
    // before using them.
    uint64_t generation_ = 0;
    frame_ref shown_;  // the points in the buffers
    bool has_uv_ = false;
    // indexes_filled_ records which kind of list indexes_ holds, and has meaning only while
    // indexes_ready_ is set.
    bool indexes_ready_ = false, indexes_filled_ = false, normals_ready_ = false;
    GLsizei index_count_ = 0;
    pick_key last_pick_;
    // False until the first pick, so that the default key in last_pick_ is not taken for an
    // answer.
    bool picked_ = false;
    grid_tiles tiles_;  // of the points in the buffers
    bool tiles_ready_ = false;
};

class camera_renderer final : public renderer {
public:
    void register_options() override { declare_option(KV2_GL_OPTION_OPACITY, 0, 1, 0, 1); }

    void process(frame_ref frame, kv2_source* source) override {
        // The model is drawn on each call, whatever the frame contains.
        draw(option(KV2_GL_OPTION_OPACITY));
        publish(source, std::move(frame));
    }

private:
    // A 90 x 25 x 25 mm body behind the origin with the lens ring at the origin.
    void draw(float opacity) {
        mat4 projection, camera;
        matrices(&projection, &camera);
        matrix_scope scope(projection, camera);
        // These groups cover what is changed below: the blend enable, the colour, the blend
        // function and the line width.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1.f);
        glColor4f(0.8f, 0.85f, 0.9f, opacity);
        const float x0 = -0.045f, x1 = 0.045f, y0 = -0.0125f, y1 = 0.0125f, z0 = -0.025f, z1 = 0.f;
        const float corners[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                     {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        // Four edges of the back face, four of the front face, then four joining corner i to
        // corner i + 4, which differ only in z.
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        glBegin(GL_LINES);
        for (const auto& e : edges) {
            glVertex3fv(corners[e[0]]);
            glVertex3fv(corners[e[1]]);
        }
        glEnd();
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 24; ++i) {
            // Steps of 15 degrees: i = 6 gives a quarter turn, the point (0, 0.008). The line loop
            // joins the last point to the first, so i = 24 is not needed.
            const float a = 6.2831853f * i / 24;
            glVertex3f(0.008f * std::cos(a), 0.008f * std::sin(a), 0.f);
        }
        glEnd();
        // Restores the attributes while the matrices are still loaded; those are popped when
        // `scope` ends.
        glPopAttrib();
    }
};

}  // namespace

// The GL buffers are not made here but in the first draw that has points.
std::unique_ptr<block_processor> make_pointcloud_renderer() { return std::make_unique<pointcloud_renderer>(); }
std::unique_ptr<block_processor> make_camera_renderer() { return std::make_unique<camera_renderer>(); }

}  // namespace kv2gl

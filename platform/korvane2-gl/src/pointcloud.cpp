// The GL point cloud: the SDK's point cloud computes the points; with GL
// processing on, the points also go into textures (vertices as RGB32F,
// texture coordinates as RG32F) of a GPU points frame.
#include "block.h"
#include "gl_state.h"
#include "gpu_frame.h"

#include <cstring>
#include <vector>

namespace kv2gl {

namespace {

// Each input frame goes through an inner SDK point cloud block, whose callback leaves its output
// in a member that process() reads back right after the call. The inner block's texture options
// are declared again on this block and copied inward before a frame is processed. If GL processing
// is on and a depth frame was found, the points are copied into a newly allocated frame that also
// carries two textures; otherwise the inner block's frame is published as it is.
constexpr int texture_options[] = {KV2_OPTION_STREAM_FILTER, KV2_OPTION_STREAM_FORMAT_FILTER,
                                   KV2_OPTION_STREAM_INDEX_FILTER};

// The caller owns the returned texture name and needs a current context. Only level 0 is filled,
// so the minifying filter must be one without mipmaps, or the texture would be incomplete. Float
// rows are multiples of 4 bytes, so an alignment of 4 adds no padding.
GLuint float_texture(GLint internal, GLenum format, int width, int height, const float* data) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_FLOAT, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The first depth frame of a frame or frameset (a new reference), or none.
frame_ref find_depth(kv2_frame* f) {
    if (!is_kind(f, KV2_EXTENSION_COMPOSITE_FRAME)) {
        if (!is_kind(f, KV2_EXTENSION_DEPTH_FRAME)) return {};
        // The returned frame_ref gives up one reference when it dies, so one is added here and the
        // caller's own stays intact.
        call([&](kv2_error** e) { kv2_frame_add_ref(f, e); });
        return frame_ref(f);
    }
    const int n = call([&](kv2_error** e) { return kv2_embedded_frames_count(f, e); });
    for (int i = 0; i < n; ++i) {
        // The extracted frame brings its own reference; a part of another kind is let go at the
        // end of its turn in the loop.
        frame_ref part(call([&](kv2_error** e) { return kv2_extract_frame(f, i, e); }));
        if (is_kind(part.get(), KV2_EXTENSION_DEPTH_FRAME)) return part;
    }
    return {};
}

class gl_pointcloud final : public block_processor {
public:
    gl_pointcloud() {
        inner_ = call([](kv2_error** e) { return kv2_create_pointcloud(e); });
        // A destructor does not run for an object whose constructor throws, so the inner block has
        // to be deleted here.
        try {
            call([&](kv2_error** e) { kv2_start_processing(inner_, new capture_callback(&result_), e); });
        } catch (...) {
            kv2_delete_processing_block(inner_);
            throw;
        }
    }
    // The body runs before the members are destroyed, so the inner block goes while result_, which
    // its callback points to, still exists.
    ~gl_pointcloud() override { kv2_delete_processing_block(inner_); }

    void register_options() override {
        // The texture stream of the points, as the SDK's point cloud has them.
        for (int id : texture_options) {
            float min = 0, max = 0, step = 0, def = 0;
            // Ranges and defaults are read from the inner block, so a value accepted here suits it
            // as well.
            call([&](kv2_error** e) {
                kv2_get_option_range(reinterpret_cast<const kv2_options*>(inner_), static_cast<kv2_option>(id),
                                     &min, &max, &step, &def, e);
            });
            declare_option(id, min, max, step, def);
        }
    }

    void process(frame_ref frame, kv2_source* source) override {
        for (int id : texture_options) {
            const float value = option(id);
            const auto* inner_options = reinterpret_cast<const kv2_options*>(inner_);
            // The inner option is written only when its value differs, and before the frame goes
            // in, so a change takes effect on this very frame.
            if (call([&](kv2_error** e) { return kv2_get_option(inner_options, static_cast<kv2_option>(id), e); }) !=
                value)
                call([&](kv2_error** e) { kv2_set_option(inner_options, static_cast<kv2_option>(id), value, e); });
        }
        // This has to come before the release below, which gives the frame away; the depth
        // reference taken here outlives that and is needed by to_gpu().
        frame_ref depth = find_depth(frame.get());
        call([&](kv2_error** e) { kv2_process_frame(inner_, frame.release(), e); });
        frame_ref points = std::move(result_);
        // The inner block may produce nothing for an input, and then nothing is published.
        if (!points) return;
        if (!depth || !processing_enabled() || !is_kind(points.get(), KV2_EXTENSION_POINTS))
            return publish(source, std::move(points));
        publish(source, to_gpu(points, depth, source));
    }

private:
    // Builds a second points frame, sized by the depth frame, with the same vertices and texture
    // coordinates in memory and in textures. The input points are left unchanged.
    frame_ref to_gpu(const frame_ref& points, const frame_ref& depth, kv2_source* source) {
        const kv2_stream_profile* profile =
            call([&](kv2_error** e) { return kv2_get_frame_stream_profile(points.get(), e); });
        frame_ref copy(call([&](kv2_error** e) { return kv2_allocate_points(source, profile, depth.get(), e); }));
        const int count = call([&](kv2_error** e) { return kv2_get_frame_points_count(points.get(), e); });
        const int copy_count = call([&](kv2_error** e) { return kv2_get_frame_points_count(copy.get(), e); });
        // The copies below write `count` elements into arrays holding `copy_count`, so the two
        // must agree before memory is touched.
        if (count != copy_count)
            throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "points and depth frame differ in size");
        const kv2_vertex* v = call([&](kv2_error** e) { return kv2_get_frame_vertices(points.get(), e); });
        const kv2_texture_coordinate* uv =
            call([&](kv2_error** e) { return kv2_get_frame_texture_coordinates(points.get(), e); });
        kv2_vertex* v_out = call([&](kv2_error** e) { return kv2_get_frame_vertices(copy.get(), e); });
        kv2_texture_coordinate* uv_out =
            call([&](kv2_error** e) { return kv2_get_frame_texture_coordinates(copy.get(), e); });
        std::memcpy(v_out, v, sizeof(kv2_vertex) * count);
        std::memcpy(uv_out, uv, sizeof(kv2_texture_coordinate) * count);

        const int width = call([&](kv2_error** e) { return kv2_get_frame_width(depth.get(), e); });
        // With 307200 points and a width of 640 this gives 480 rows; a width of 0 gives 0 rows
        // instead of a division by zero.
        const int height = width > 0 ? count / width : 0;
        auto gpu = std::make_unique<gpu_frame_data>();
        {
            // The GL calls stay inside this scope, and the generation recorded with the textures
            // tells which context they were made in.
            processing_scope scope;
            gpu->textures[0] = float_texture(GL_RGB32F, GL_RGB, width, height, &v->xyz[0]);
            gpu->textures[1] = float_texture(GL_RG32F, GL_RG, width, height, &uv->uv[0]);
            gpu->generation = scope.generation();
        }
        // Ownership of the texture record passes from the unique_ptr to the frame here.
        attach_gpu_data(copy.get(), gpu.release());
        return copy;
    }

    kv2_processing_block* inner_ = nullptr;
    // Filled by the inner block's callback and moved out by process() within the same call.
    frame_ref result_;
};

}  // namespace

std::unique_ptr<block_processor> make_pointcloud() { return std::make_unique<gl_pointcloud>(); }

}  // namespace kv2gl

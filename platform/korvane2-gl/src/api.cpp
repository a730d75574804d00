// The C entry points of korvane2-gl.
#include "block.h"
#include "failure.h"
#include "gl_state.h"
#include "gpu_frame.h"

#include <korvane2/kv2_gl.h>

namespace {

using namespace kv2gl;

// GLFW's window hints, as its header numbers them.
constexpr int glfw_visible = 0x00020004;
constexpr int glfw_focused = 0x00020001;

// Ends GL processing; the caller must already hold s.mutex, which is not recursive. Both
// processing initialisers call it first, so a repeated initialisation destroys the earlier hidden
// window before going on. With no hidden window it makes no GL or GLFW call and just resets the
// bookkeeping.
void shutdown_processing_locked(gl_state& s) {
    if (s.hidden) {
        GLFWwindow* previous = s.glfw.glfwGetCurrentContext();
        // Texture deletion acts on the current context, so the hidden one has to be current before
        // the queued names go to glDeleteTextures.
        s.glfw.glfwMakeContextCurrent(s.hidden);
        if (!s.garbage.empty()) glDeleteTextures(static_cast<GLsizei>(s.garbage.size()), s.garbage.data());
        // The window about to be destroyed cannot stay the thread's current context, so if it was
        // the previous one the thread is left with none.
        s.glfw.glfwMakeContextCurrent(previous == s.hidden ? nullptr : previous);
        s.glfw.glfwDestroyWindow(s.hidden);
        s.hidden = nullptr;
    }
    s.garbage.clear();
    s.processing = false;
    // Frames stamped with the old generation now fail the comparison in gpu_texture and
    // discard_textures: a frame made in generation 2 gives texture 0 once this makes it 3, and its
    // names are not queued.
    ++s.generation;
}

bool complete(const glfw_binding& g) {
    return g.glfwWindowHint && g.glfwCreateWindow && g.glfwDestroyWindow && g.glfwMakeContextCurrent &&
           g.glfwGetCurrentContext;
}

// The shared path of the four creators. The version is checked before the factory runs, so a
// mismatch allocates nothing, and an exception from either step becomes `error` with a null block.
kv2_processing_block* create(const char* function, int api_version, kv2_error** error,
                             std::unique_ptr<block_processor> (*factory)()) {
    return guarded(function, std::to_string(api_version), error, static_cast<kv2_processing_block*>(nullptr),
                   [&] {
                       check_api_version(api_version);
                       return make_block(factory());
                   });
}

}  // namespace

extern "C" {

void kv2_gl_init_rendering(int api_version, int use_glsl, kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.rendering = true;
        s.rendering_glsl = use_glsl != 0;
    });
}

void kv2_gl_init_rendering_glfw(int api_version, glfw_binding glfw, int use_glsl, kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        if (!complete(glfw)) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "incomplete GLFW binding");
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A live hidden window has to be destroyed through the binding that created it, so the
        // stored one is replaced only when there is no such window.
        if (!s.hidden) s.glfw = glfw;
        s.rendering = true;
        s.rendering_glsl = use_glsl != 0;
    });
}

void kv2_gl_init_processing(int api_version, int use_glsl, kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Drops an earlier GL context, so `hidden` is null afterwards and processing_enabled()
        // returns false even with use_glsl set.
        shutdown_processing_locked(s);
        // Without a window system binding there is no context to work in: CPU frames.
        s.processing = true;
        s.processing_glsl = use_glsl != 0;
    });
}

void kv2_gl_init_processing_glfw(int api_version, GLFWwindow* share_with, glfw_binding glfw, int use_glsl,
                                 kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        if (!complete(glfw)) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "incomplete GLFW binding");
        if (!share_with) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "no window to share textures with");
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The arguments are checked before this teardown, so a rejected call keeps the running
        // context. A failure after this line leaves processing off, because s.processing is set
        // only once the new window exists.
        shutdown_processing_locked(s);
        s.glfw = glfw;
        glfw.glfwWindowHint(glfw_visible, 0);
        glfw.glfwWindowHint(glfw_focused, 0);
        s.hidden = glfw.glfwCreateWindow(16, 16, "korvane2-gl processing", nullptr, share_with);
        // Window hints persist in GLFW for later windows, so these two go back to 1 even when the
        // creation failed, ahead of the throw below.
        glfw.glfwWindowHint(glfw_visible, 1);
        glfw.glfwWindowHint(glfw_focused, 1);
        if (!s.hidden) throw failure(KV2_EXCEPTION_TYPE_BACKEND, "could not create the GL processing context");
        s.processing = true;
        s.processing_glsl = use_glsl != 0;
    });
}

void kv2_gl_shutdown_rendering(int api_version, kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The caller's context is still current: the renderers' buffers go with it.
        if (!s.render_buffers.empty())
            glDeleteBuffers(static_cast<GLsizei>(s.render_buffers.size()), s.render_buffers.data());
        s.render_buffers.clear();
        // Makes a later delete_render_buffers with the old generation return early; GL may have
        // handed the same names out again for other buffers by then.
        ++s.rendering_generation;
        s.rendering = false;
    });
}

void kv2_gl_shutdown_processing(int api_version, kv2_error** error) {
    guarded(__func__, std::to_string(api_version), error, [&] {
        check_api_version(api_version);
        gl_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        shutdown_processing_locked(s);
    });
}

kv2_processing_block* kv2_gl_create_uploader(int api_version, kv2_error** error) {
    return create(__func__, api_version, error, make_uploader);
}

kv2_processing_block* kv2_gl_create_pointcloud(int api_version, kv2_error** error) {
    return create(__func__, api_version, error, make_pointcloud);
}

kv2_processing_block* kv2_gl_create_pointcloud_renderer(int api_version, kv2_error** error) {
    return create(__func__, api_version, error, make_pointcloud_renderer);
}

kv2_processing_block* kv2_gl_create_camera_renderer(int api_version, kv2_error** error) {
    return create(__func__, api_version, error, make_camera_renderer);
}

void kv2_gl_set_matrix(kv2_processing_block* block, kv2_gl_matrix_type type, float* m4x4, kv2_error** error) {
    guarded(__func__, std::to_string(type), error, [&] {
        if (!m4x4) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "null matrix");
        // find_processor throws for a handle that is not registered, and the base set_matrix
        // throws for a block that does not override it; both reach the caller through `error`.
        find_processor(block).set_matrix(type, m4x4);
    });
}

int kv2_gl_is_frame_extendable_to(const kv2_frame* frame, kv2_gl_extension extension_type, kv2_error** error) {
    return guarded(__func__, std::to_string(extension_type), error, 0, [&] {
        if (!frame) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "null frame");
        // Another extension type short-circuits to 0 without a look at the frame's data. A failed
        // call returns 0 too, so only `error` tells the two apart.
        return extension_type == KV2_GL_EXTENSION_GPU_FRAME && find_gpu_data(frame) ? 1 : 0;
    });
}

unsigned int kv2_gl_frame_get_texture_id(const kv2_frame* frame, unsigned int id, kv2_error** error) {
    return guarded(__func__, std::to_string(id), error, 0u, [&] {
        if (!frame) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "null frame");
        // A result of 0 can mean a failed call or a frame from an earlier processing generation;
        // the latter leaves `error` unset.
        return static_cast<unsigned>(gpu_texture(frame, id));
    });
}

}  // extern "C"

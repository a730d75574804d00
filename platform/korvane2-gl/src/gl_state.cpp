/*
 * Keeps the one shared GL state and moves work in and out of the hidden processing context. A
 * processing_scope holds the mutex and the context for a whole block run, while dead frames merely
 * queue their textures until the next scope deletes them. Generation counters let late releases
 * recognise names from before a shutdown.
 */
#include "gl_state.h"

#include "failure.h"

#include <algorithm>

namespace kv2gl {

gl_state& state() {
    static gl_state s;
    return s;
}

bool processing_enabled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().processing && state().processing_glsl && state().hidden;
}

// The mutex stays locked until the scope ends, so the same thread must not call
// processing_enabled, gpu_texture or discard_textures meanwhile: they lock it again. If the
// constructor throws, the lock_ member still unlocks.
processing_scope::processing_scope() : lock_(state().mutex) {
    gl_state& s = state();
    if (!s.hidden) throw failure(KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE, "GL processing is not initialised");
    previous_ = s.glfw.glfwGetCurrentContext();
    if (previous_ != s.hidden) s.glfw.glfwMakeContextCurrent(s.hidden);
    if (!s.garbage.empty()) {
        glDeleteTextures(static_cast<GLsizei>(s.garbage.size()), s.garbage.data());
        s.garbage.clear();
    }
    generation_ = s.generation;
}

processing_scope::~processing_scope() {
    gl_state& s = state();
    // The textures are read by other contexts of the group next.
    glFinish();
    // Runs before lock_ is destroyed, so the context is switched back under the mutex. A null
    // previous_ leaves the thread without a context.
    if (previous_ != s.hidden) s.glfw.glfwMakeContextCurrent(previous_);
}

uint64_t rendering_generation() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().rendering_generation;
}

void make_render_buffers(GLuint* names, int count, uint64_t* generation) {
    gl_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Needs the caller's context current. Names and generation are taken under one lock, so a
    // shutdown cannot fall between them.
    glGenBuffers(count, names);
    s.render_buffers.insert(s.render_buffers.end(), names, names + count);
    *generation = s.rendering_generation;
}

void delete_render_buffers(const GLuint* names, int count, uint64_t generation) {
    gl_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (generation != s.rendering_generation) return;  // deleted at the shutdown
    glDeleteBuffers(count, names);
    // Forgetting the names keeps the rendering shutdown from deleting them a second time, when GL
    // may have reused them.
    auto& live = s.render_buffers;
    for (int i = 0; i < count; ++i) live.erase(std::remove(live.begin(), live.end(), names[i]), live.end());
}

void discard_textures(const GLuint* names, int count, uint64_t generation) {
    gl_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (generation != s.generation) return;  // the context group is gone, and its names with it
    s.garbage.insert(s.garbage.end(), names, names + count);
}

}  // namespace kv2gl

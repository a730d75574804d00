// The library's GL state: whether rendering and processing are initialised,
// the hidden processing context and the textures of dead GPU frames that
// wait to be deleted in it.
#pragma once

#include <korvane2/kv2_gl.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace kv2gl {

struct gl_state {
    std::mutex mutex;  // guards everything below and the processing context
    bool rendering = false;
    bool rendering_glsl = false;
    bool processing = false;
    bool processing_glsl = false;
    glfw_binding glfw{};
    GLFWwindow* hidden = nullptr;
    // Bumped by every processing start and shutdown: textures of an older
    // generation belong to a context group that is gone.
    uint64_t generation = 1;
    std::vector<GLuint> garbage;
    // Bumped by every rendering shutdown: the buffers the renderers made in
    // the caller's context are deleted then and the names are stale.
    uint64_t rendering_generation = 1;
    std::vector<GLuint> render_buffers;
};

gl_state& state();

// True while GL processing is on (GPU frames are made).
bool processing_enabled();

// Holds the processing context current on this thread for one block run,
// deleting the textures of dead frames first; restores the caller's context.
class processing_scope {
public:
    processing_scope();
    ~processing_scope();
    processing_scope(const processing_scope&) = delete;
    processing_scope& operator=(const processing_scope&) = delete;
    uint64_t generation() const { return generation_; }

private:
    std::unique_lock<std::mutex> lock_;
    GLFWwindow* previous_ = nullptr;
    uint64_t generation_ = 0;
};

// The renderers' buffers in the caller's context: made and registered in
// one rendering generation, deleted with it unless released before.
uint64_t rendering_generation();
void make_render_buffers(GLuint* names, int count, uint64_t* generation);
void delete_render_buffers(const GLuint* names, int count, uint64_t generation);

// Queues the textures of a dead frame for deletion (any thread).
void discard_textures(const GLuint* names, int count, uint64_t generation);

}  // namespace kv2gl

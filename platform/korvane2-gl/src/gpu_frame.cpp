/*
 * Attaches texture names to SDK frames and looks them up again. The frame's extension slot owns
 * the data, and its deleter queues the textures for the next processing_scope instead of calling
 * GL on whatever thread drops the frame.
 */
#include "gpu_frame.h"

#include "failure.h"
#include "gl_state.h"
#include "sdk.h"

#include <korvane2/kv2_frame_ext.h>

namespace kv2gl {

namespace {

void delete_gpu_data(void* p) {
    auto* data = static_cast<gpu_frame_data*>(p);
    // Both slots are passed even if one is 0, a name glDeleteTextures ignores.
    discard_textures(data->textures, 2, data->generation);
    delete data;
}

}  // namespace

void attach_gpu_data(kv2_frame* frame, gpu_frame_data* data) {
    kv2_error* e = nullptr;
    kv2_frame_ext_attach(frame, gpu_frame_tag, data, delete_gpu_data, &e);
    if (e) {
        // Disposes of the data before check(e), so it is not lost when that throws.
        delete_gpu_data(data);
        check(e);
    }
}

const gpu_frame_data* find_gpu_data(const kv2_frame* frame) {
    kv2_error* e = nullptr;
    void* data = kv2_frame_ext_get(frame, gpu_frame_tag, &e);
    check(e);
    return static_cast<const gpu_frame_data*>(data);
}

GLuint gpu_texture(const kv2_frame* frame, unsigned id) {
    if (id > 1) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "texture id must be 0 or 1");
    const gpu_frame_data* data = find_gpu_data(frame);
    if (!data) throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "not a GPU frame");
    std::lock_guard<std::mutex> lock(state().mutex);
    // The generation is compared under the mutex, since an initialisation or shutdown on another
    // thread may change it.
    return data->generation == state().generation ? data->textures[id] : 0;
}

}  // namespace kv2gl

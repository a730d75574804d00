// GPU frames: SDK frames that carry GL textures of this library besides
// their CPU data, attached under the library's tag.
#pragma once

#include <korvane2/kv2.h>

#include <epoxy/gl.h>

#include <cstdint>

namespace kv2gl {

inline constexpr uint32_t gpu_frame_tag = 0x4B56474C;  // "KVGL"

struct gpu_frame_data {
    GLuint textures[2] = {0, 0};
    uint64_t generation = 0;
};

// Attaches `data` (ownership passes to the frame) before it is published.
void attach_gpu_data(kv2_frame* frame, gpu_frame_data* data);

// The frame's GPU data, or null for a CPU frame.
const gpu_frame_data* find_gpu_data(const kv2_frame* frame);

// Texture `id` of a GPU frame; 0 when the frame's context group is gone.
GLuint gpu_texture(const kv2_frame* frame, unsigned id);

}  // namespace kv2gl

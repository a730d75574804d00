// The GL texture of one stream view with its two frame queues: queue 0 takes
// every frame handed to the upload, queue 1 the frame that was rendered into
// the texture (after colourising or decoding). Shared by the stream view,
// the 2D and 3D views and the dialogs; GL work on the UI thread only.
#pragma once

#include <kvwrap/kvwrap.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>

namespace kv2 {

class texture_buffer {
public:
    texture_buffer();
    texture_buffer(const texture_buffer&) = delete;
    texture_buffer& operator=(const texture_buffer&) = delete;

    // The name to draw with: a GPU frame's texture (number gpu_texture_index)
    // when the newest rendered frame is one, else the buffer's own texture.
    // Takes the newest rendered frame from queue 1 first. 0 when nothing can
    // be drawn in the current GL context.
    unsigned current_texture_id();

    // A new reference to the newest frame of queue `index` (0 raw, 1
    // rendered), moving a waiting frame into `last` first; empty when none
    // ever arrived.
    frame last_frame(int index);

    // The upload step: queues the frame, converts it by format into the
    // texture (creating the texture on first use) and queues what was
    // rendered. `preferred` is the format the view asked for, when the frame
    // has several pictures (KV2_FORMAT_ANY: its own). Throws for Z16H and
    // for formats without a decoder.
    void upload(frame f, kv2_format preferred = KV2_FORMAT_ANY);

    // The buffer's own texture in the current context; 0 when it was made in
    // a context that is gone (the name is then forgotten, never deleted).
    GLuint texture_name();

    // Picture size of the last rendered frame, pixels.
    int width() const { return width_; }
    int height() const { return height_; }

    uint32_t texture = 0;
    frame_queue last_queue[2];
    frame last[2];
    std::shared_ptr<kv2::colorizer> colorizer;
    std::shared_ptr<processing_block> yuy_decoder;
    std::shared_ptr<processing_block> m420_decoder;
    std::shared_ptr<processing_block> y411_decoder;
    int gpu_texture_index = 0;

private:
    // Puts a picture that GL reads as it is into the texture.
    void upload_picture(const video_frame& picture);
    void upload_decoded(const video_frame& original, const std::shared_ptr<processing_block>& decoder,
                        kv2_format format);
    void ensure_texture();

    uint64_t generation_ = 0;  // GL context generation of `texture`
    int width_ = 0, height_ = 0;  // storage of `texture`
    GLint internal_format_ = 0;
};

}  // namespace kv2

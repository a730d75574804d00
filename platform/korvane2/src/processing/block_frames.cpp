/*
 * Supports blocks that emit new images: a block fetches the cached output profile for its input,
 * then passes it on to get a frame with the input's header and size.
 */
#include "block_frames.h"

namespace kv2sim {

std::shared_ptr<kv2_stream_profile> derived_profiles::get(const std::shared_ptr<kv2_stream_profile>& in,
                                                          kv2_format format) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new key starts as an empty pointer, so derive runs once per key, under the lock.
    auto& slot = made_[{in->unique_id, in->width, in->height, in->fps, static_cast<int>(format)}];
    if (!slot) slot = in->derive(in->stream, in->index, format);
    return slot;
}

frame_ref make_video_frame(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int bpp,
                           unsigned kinds) {
    frame_ref f(new_frame());
    f->copy_header_from(like);
    f->profile = std::move(profile);
    f->kinds = kinds;
    f->width = like.width;
    f->height = like.height;
    f->bpp = bpp;
    // Rows are packed: 640 pixels at 24 bits take 1920 bytes.
    f->stride = like.width * bpp / 8;
    f->data.resize(static_cast<size_t>(f->stride) * f->height);
    return f;
}

std::vector<kv2_frame*> parts_of(kv2_frame* f) {
    if (f->kinds & kind::composite) return f->children;
    return {f};
}

}  // namespace kv2sim

/*
 * Holds the state of one stream's view: its sensor, picture size, arrival times, metadata and
 * texture. `begin_stream` ties it to a sensor and resets the timing; `upload_frame` then records
 * each frame and passes it to the texture. `is_stream_alive` and `get_fps` work from the recorded
 * times.
 */
#include "viewer/stream_model.h"

#include "viewer/subdevice_model.h"
#include "viewer/viewer_model.h"

namespace kv2 {

stream_model::stream_model() : texture(std::make_shared<texture_buffer>()) {}

void stream_model::begin_stream(std::shared_ptr<subdevice_model> d, const stream_profile& p,
                                const viewer_model&) {
    dev = std::move(d);
    original_profile = p;
    profile = p;
    // A profile without video leaves the size as it was.
    if (video_stream_profile vp = video_stream_profile(p)) {
        size = {static_cast<float>(vp.width()), static_cast<float>(vp.height())};
        original_size = size;
    }
    // The texture shares the sensor's processing blocks, so `d` must not be null.
    texture->colorizer = dev->depth_colorizer;
    texture->yuy_decoder = dev->yuy2rgb;
    texture->m420_decoder = dev->m420_to_rgb;
    texture->y411_decoder = dev->y411;
    // A frame slower than its rate plus the base limit counts as late.
    min_timeout_ms = p.fps() > 0 ? 1000.f / static_cast<float>(p.fps()) : 167.f;
    last_frame = clock::now();
    arrivals_.clear();
    not_alive_.reset();
}

bool stream_model::is_stream_visible() const {
    if (!dev) return false;
    return dev->is_paused() || dev->streaming || dev->is_playback();
}

bool stream_model::is_stream_alive() {
    // Neither case counts as silence. Moving `last_frame` along keeps the pause from being
    // measured as a gap once frames are expected again.
    if (dev && (dev->is_paused() || (dev->streaming && dev->is_playback()))) {
        last_frame = clock::now();
        return true;
    }
    const float since_ms = std::chrono::duration<float, std::milli>(clock::now() - last_frame).count();
    // At 30 fps the limit is `frame_timeout_ms` plus 33.3 ms; a profile with rate 0 adds 167 ms
    // instead.
    not_alive_.add_value(since_ms > frame_timeout_ms + min_timeout_ms);
    return not_alive_.ratio() <= 0.5f;
}

std::shared_ptr<texture_buffer> stream_model::upload_frame(frame f) {
    // A paused live sensor keeps its last picture and the caller gets null; a paused playback
    // still lets frames through.
    if (dev && dev->is_paused() && !dev->is_playback()) return nullptr;
    last_frame = clock::now();
    arrivals_.push_back(last_frame);
    while (arrivals_.size() > 30) arrivals_.pop_front();

    if (video_frame vf = f) {
        size = {static_cast<float>(vf.get_width()), static_cast<float>(vf.get_height())};
    } else {
        // Frames without a picture, such as motion data, get a nominal size for their view.
        size = {640, 480};
    }
    profile = f.get_profile();
    frame_number = f.get_frame_number();
    timestamp_domain = f.get_frame_timestamp_domain();
    timestamp = f.get_timestamp();
    // Emptied first, or values the new frame does not carry would linger from the previous one.
    frame_md.clear();
    for (int id = 0; id < KV2_FRAME_METADATA_COUNT; ++id) {
        const auto md = static_cast<kv2_frame_metadata_value>(id);
        if (f.supports_frame_metadata(md)) frame_md[id] = f.get_frame_metadata(md);
    }
    upload_texture(f, profile.format());
    return texture;
}

void stream_model::upload_texture(frame f, kv2_format preferred) { texture->upload(std::move(f), preferred); }

double stream_model::get_fps() const {
    // One arrival has no interval to measure.
    if (arrivals_.size() < 2) return 0;
    const double span = std::chrono::duration<double>(arrivals_.back() - arrivals_.front()).count();
    // Counts intervals, not frames: 30 arrivals over 0.5 s are 29 intervals, so 58 fps. Equal
    // times give 0 instead of a division by zero.
    return span > 0 ? static_cast<double>(arrivals_.size() - 1) / span : 0;
}

}  // namespace kv2

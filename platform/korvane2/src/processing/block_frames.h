#pragma once
// Helpers of the built-in blocks: derived profiles and output frames.
#include <map>
#include <tuple>
#include <memory>
#include <mutex>

#include "frame.h"
#include "stream_profile.h"

namespace kv2sim {

// The profile a block gives its output for one input profile, made once.
class derived_profiles {
public:
    std::shared_ptr<kv2_stream_profile> get(const std::shared_ptr<kv2_stream_profile>& in, kv2_format format);

private:
    std::mutex mutex_;
    // By input stream, resolution, rate and output format.
    std::map<std::tuple<int, int, int, int, int>, std::shared_ptr<kv2_stream_profile>> made_;
};

// An output video frame shaped like `like`, with its header.
frame_ref make_video_frame(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int bpp,
                           unsigned kinds);

// The frames of `f` (itself, or its parts when it is a frameset).
std::vector<kv2_frame*> parts_of(kv2_frame* f);

}  // namespace kv2sim

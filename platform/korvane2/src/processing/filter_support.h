#pragma once
// Shared pieces of the built-in filters: output profiles of a new shape,
// output frames, per-part processing of framesets and pixel access.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "frame.h"
#include "option_set.h"
#include "processing_block.h"
#include "stream_profile.h"

namespace kv2sim {

// The options of temporal smoothing, alike in the host filter and the
// camera's own: alpha, delta and the persistency mode.
void add_temporal_filter_options(option_set& options);

// The profile a block gives its output for one input profile, format and
// shape, made once so that a stream keeps one unique id. `variant` tells
// apart outputs of one size that differ otherwise (a turn by 90 or 270).
class shaped_profiles {
public:
    std::shared_ptr<kv2_stream_profile> get(const std::shared_ptr<kv2_stream_profile>& in, kv2_format format,
                                            const kv2_intrinsics& intrinsics, int variant = 0);

private:
    std::mutex mutex_;
    std::map<std::tuple<int, int, int, int, int>, std::shared_ptr<kv2_stream_profile>> made_;
};

// A new frame with the header of `like` and width x height pixels of `bpp` bits.
frame_ref make_shaped_frame(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int width, int height,
                            int bpp, unsigned kinds);
// A new frame like `like` (same profile, shape and kind) holding a copy of its data.
frame_ref copy_frame(const kv2_frame& like);

// The output frames of one block, recycled: a frame of the size of an earlier
// one gets that one's buffer back, neither allocated nor filled again.
class output_frames {
public:
    // Like make_shaped_frame, with every pixel left for the caller to write.
    frame_ref shaped(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int width, int height,
                     int bpp, unsigned kinds);
    // Like `like` (profile, shape, kind), with every pixel left for the caller to write.
    frame_ref blank_like(const kv2_frame& like);
    frame_ref copy(const kv2_frame& like);

private:
    std::shared_ptr<frame_pool> pool_ = std::make_shared<frame_pool>(8);  // frames out at once that are recycled
};

// The result of a block for one frame: `fn` gives the replacement of a frame,
// or an empty reference to keep it. A frameset is processed part by part; it
// is passed on as it is when no part changed.
frame_ref map_parts(const frame_ref& in, const std::function<frame_ref(kv2_frame&)>& fn);

inline frame_ref share(kv2_frame* f) {
    add_ref(f);
    return frame_ref(f);
}

// Depth images the filters work on: 16-bit depth and float disparity.
bool is_z16_depth(const kv2_frame& f);
bool is_disparity32(const kv2_frame& f);
inline bool is_depth_image(const kv2_frame& f) { return is_z16_depth(f) || is_disparity32(f); }

// A depth image as floats, 0 where there is no depth; back again, rounded
// and clamped for Z16.
std::vector<float> read_depth(const kv2_frame& f);
void write_depth(kv2_frame& f, const std::vector<float>& v);

// Metres per step of a depth frame.
inline float units_of(const kv2_frame& f) { return f.depth_units > 0 ? f.depth_units : 0.001f; }

template <class T>
inline T* row_of(kv2_frame& f, int y) {
    return reinterpret_cast<T*>(f.data.data() + static_cast<size_t>(y) * f.stride);
}
template <class T>
inline const T* row_of(const kv2_frame& f, int y) {
    return reinterpret_cast<const T*>(f.data.data() + static_cast<size_t>(y) * f.stride);
}

// `yes` when `pick`, else `no`, through bit masks: loops of these vectorise
// where the compiler keeps a conditional on floats as a branch.
inline float select_bits(bool pick, float yes, float no) {
    uint32_t a, b;
    std::memcpy(&a, &yes, sizeof a);
    std::memcpy(&b, &no, sizeof b);
    const uint32_t m = 0u - static_cast<uint32_t>(pick);
    const uint32_t r = (a & m) | (b & ~m);
    float out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}

// Factories of the filters (each in its own file).
std::shared_ptr<processing_block_impl> make_decimation_filter();
std::shared_ptr<processing_block_impl> make_threshold_filter();
std::shared_ptr<processing_block_impl> make_spatial_filter();
std::shared_ptr<processing_block_impl> make_temporal_filter();
std::shared_ptr<processing_block_impl> make_hole_filling_filter();
std::shared_ptr<processing_block_impl> make_sequence_id_filter();
std::shared_ptr<processing_block_impl> make_hdr_merge();
std::shared_ptr<processing_block_impl> make_rotation_filter();
// Decodes YUYV and UYVY into `target` (RGB8, BGR8, RGBA8, BGRA8, Y8 or Y16).
std::shared_ptr<processing_block_impl> make_format_decoder(kv2_format target);

// The filter algorithms on plain images, shared with the camera's own filters.
// Median of the valid (nonzero) values of each n x n block: the
// (count / 2)-th smallest of the block's `count` valid values.
void decimate_depth_median(const std::vector<float>& in, int w, int h, int n, std::vector<float>& out, int& ow,
                           int& oh);
// The same on 16-bit depth, from `in` into `out` (whose size is the decimated one).
void decimate_z16_median(const kv2_frame& in, int n, kv2_frame& out);

// Per-pixel exponential smoothing with persistence, over one stream.
class temporal_state {
public:
    // Smooths `v` (w x h, 0 = no depth) in place.
    void apply(std::vector<float>& v, int w, int h, float alpha, float delta, int persistence);
    // The same on 16-bit depth, from `in` into `out` (of the same shape), rounded as write_depth does.
    void apply_z16(const kv2_frame& in, kv2_frame& out, float alpha, float delta, int persistence);
    void reset() { last_.clear(); }

private:
    void resize(int w, int h);

    std::vector<float> last_;        // last valid (smoothed) value of each pixel
    std::vector<uint8_t> history_;   // validity of each pixel in the last 8 frames, newest in bit 0
    int w_ = 0, h_ = 0;
};

}  // namespace kv2sim

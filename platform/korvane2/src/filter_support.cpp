/*
 * Moves depth and disparity pixels between frames and a flat float vector in which filters can
 * work on them. read_depth and write_depth are the two ends of that path; decimate_depth_median
 * and temporal_state::apply work on the vector between them. In the vector 0 means no depth, and
 * these four functions rely on that. make_shaped_frame and copy_frame supply frames to write to,
 * and map_parts runs a function over a single frame or the parts of a composite.
 */
#include "filter_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv2sim {

// The first call for a key derives the profile and later calls return that same object, so a
// stream keeps one profile from frame to frame. Of the intrinsics only the size is in the key: two
// shapings that differ in focal length alone need different variants.
std::shared_ptr<kv2_stream_profile> shaped_profiles::get(const std::shared_ptr<kv2_stream_profile>& in,
                                                         kv2_format format, const kv2_intrinsics& intrinsics,
                                                         int variant) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = made_[{in->unique_id, static_cast<int>(format), intrinsics.width, intrinsics.height, variant}];
    if (!slot) {
        slot = in->derive(in->stream, in->index, format);
        slot->width = intrinsics.width;
        slot->height = intrinsics.height;
        slot->intrinsics = intrinsics;
    }
    return slot;
}

frame_ref make_shaped_frame(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int width, int height,
                            int bpp, unsigned kinds) {
    frame_ref f(new_frame());
    f->copy_header_from(like);
    f->profile = std::move(profile);
    f->kinds = kinds;
    f->width = width;
    f->height = height;
    f->bpp = bpp;
    // Rounds a row up to whole bytes: 5 pixels of 12 bits are 60 bits, (60 + 7) / 8 = 8 bytes.
    f->stride = (width * bpp + 7) / 8;
    f->data.assign(static_cast<size_t>(f->stride) * height, 0);
    return f;
}

frame_ref copy_frame(const kv2_frame& like) {
    frame_ref f(new_frame());
    f->copy_header_from(like);
    f->profile = like.profile;
    f->kinds = like.kinds;
    f->width = like.width;
    f->height = like.height;
    f->bpp = like.bpp;
    f->stride = like.stride;
    f->data = like.data;
    return f;
}

// An empty result from fn means "leave this frame as it is". If no part changes, the input itself
// is returned instead of a new composite, so callers must not assume they own a fresh frame.
frame_ref map_parts(const frame_ref& in, const std::function<frame_ref(kv2_frame&)>& fn) {
    if (!in) return {};
    if (!(in->kinds & kind::composite)) {
        frame_ref out = fn(*in);
        return out ? out : in;
    }
    std::vector<frame_ref> parts;
    bool changed = false;
    for (auto* c : in->children) {
        frame_ref out = fn(*c);
        // Has to come before the move below, which leaves out empty.
        changed |= static_cast<bool>(out);
        parts.push_back(out ? std::move(out) : share(c));
    }
    return changed ? make_composite(std::move(parts)) : in;
}

// Disparity is excluded by its own flag because a frame can carry both kind bits.
bool is_z16_depth(const kv2_frame& f) {
    return (f.kinds & kind::depth) && !(f.kinds & kind::disparity) && f.bpp == 16 && f.profile &&
           f.profile->format == KV2_FORMAT_Z16 && !f.data.empty();
}

bool is_disparity32(const kv2_frame& f) {
    return (f.kinds & kind::disparity) && f.bpp == 32 && f.profile && f.profile->format == KV2_FORMAT_DISPARITY32 &&
           !f.data.empty();
}

// Values stay in the frame's own units. Negative, infinite and NaN floats become 0, so later steps
// need only test for > 0.
std::vector<float> read_depth(const kv2_frame& f) {
    std::vector<float> v(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y) {
        float* o = v.data() + static_cast<size_t>(y) * f.width;
        if (f.bpp == 16) {
            const uint16_t* r = row_of<uint16_t>(f, y);
            for (int x = 0; x < f.width; ++x) o[x] = r[x];
        } else {
            const float* r = row_of<float>(f, y);
            for (int x = 0; x < f.width; ++x) o[x] = std::isfinite(r[x]) && r[x] > 0 ? r[x] : 0.0f;
        }
    }
    return v;
}

// Rounds to the nearest integer and saturates for 16 bits: 1200.5 becomes 1201, 70000 becomes
// 65535. The vector must hold width x height values of this frame.
void write_depth(kv2_frame& f, const std::vector<float>& v) {
    for (int y = 0; y < f.height; ++y) {
        const float* in = v.data() + static_cast<size_t>(y) * f.width;
        if (f.bpp == 16) {
            uint16_t* r = row_of<uint16_t>(f, y);
            for (int x = 0; x < f.width; ++x)
                r[x] = in[x] <= 0 ? 0 : in[x] >= 65535.0f ? 65535 : static_cast<uint16_t>(in[x] + 0.5f);
        } else {
            std::memcpy(row_of<float>(f, y), in, sizeof(float) * f.width);
        }
    }
}

// out must not be the same vector as in, since it is cleared first. Columns and rows that don't
// fill a block are dropped: 848 wide with n = 3 gives 282 blocks, which cover 846 columns.
void decimate_depth_median(const std::vector<float>& in, int w, int h, int n, std::vector<float>& out, int& ow,
                           int& oh) {
    n = std::clamp(n, 1, 8);  // the block buffer holds 8 x 8
    ow = std::max(1, w / n);
    oh = std::max(1, h / n);
    out.assign(static_cast<size_t>(ow) * oh, 0.0f);
    float block[64];
    for (int by = 0; by < oh; ++by)
        for (int bx = 0; bx < ow; ++bx) {
            int count = 0;
            for (int y = by * n; y < std::min(h, by * n + n); ++y) {
                const float* r = in.data() + static_cast<size_t>(y) * w;
                for (int x = bx * n; x < std::min(w, bx * n + n); ++x)
                    if (r[x] > 0) {
                        // Insertion keeps the block sorted; it is small.
                        int k = count++;
                        while (k > 0 && block[k - 1] > r[x]) {
                            block[k] = block[k - 1];
                            --k;
                        }
                        block[k] = r[x];
                    }
            }
            // Takes the upper median, a measured value and not a mean across an edge: 500, 510,
            // 900, 910 gives block[2] = 900. A block without valid pixels stays 0.
            if (count) out[static_cast<size_t>(by) * ow + bx] = block[count / 2];
        }
}

namespace {

// Whether a pixel without depth now keeps its last valid value: the
// persistence modes count the valid frames among the last ones before this.
bool persists(uint8_t history, int mode) {
    // Bit 0 is the frame just before this one. History 00000101 has two valid frames in the last
    // three, so mode 2 holds the pixel.
    auto valid_in_last = [history](int n) { return __builtin_popcount(history & ((1u << n) - 1)); };
    switch (mode) {
    case 1: return valid_in_last(8) == 8;
    case 2: return valid_in_last(3) >= 2;
    case 3: return valid_in_last(4) >= 2;
    case 4: return valid_in_last(8) >= 2;
    case 5: return valid_in_last(2) >= 1;
    case 6: return valid_in_last(5) >= 1;
    case 7: return valid_in_last(8) >= 1;
    case 8: return true;
    default: return false;
    }
}

}  // namespace

void temporal_state::apply(std::vector<float>& v, int w, int h, float alpha, float delta, int persistence) {
    const size_t n = static_cast<size_t>(w) * h;
    // A new image size makes the stored pixels meaningless, so the averages and the history start
    // again.
    if (w != w_ || h != h_ || last_.size() != n) {
        last_.assign(n, 0.0f);
        history_.assign(n, 0);
        w_ = w;
        h_ = h;
    }
    for (size_t i = 0; i < n; ++i) {
        const float cur = v[i];
        const float prev = last_[i];
        const uint8_t hist = history_[i];
        if (cur > 0) {
            // With alpha 0.4 and delta 20, 1010 after 1000 gives 0.4 * 1010 + 0.6 * 1000 = 1004,
            // while 1030 is a step of 30 and is taken as it is.
            const float out = prev > 0 && std::fabs(cur - prev) < delta ? alpha * cur + (1 - alpha) * prev : cur;
            v[i] = out;
            last_[i] = out;
        } else if (prev > 0 && persists(hist, persistence)) {
            // A held value does not count as valid in the history, so holding runs out by itself:
            // in mode 7 after eight missing frames. Mode 8 has no such end.
            v[i] = prev;
        }
        history_[i] = static_cast<uint8_t>((hist << 1) | (cur > 0 ? 1 : 0));
    }
}

void add_temporal_filter_options(option_set& options) {
    options.add({KV2_OPTION_FILTER_SMOOTH_ALPHA, 0, 1, 0.01f, 0.4f,
                 "Alpha factor of an exponential moving average: 1 means no filter, 0 an infinite history"});
    options.add({KV2_OPTION_FILTER_SMOOTH_DELTA, 1, 100, 1, 20,
                 "Step size boundary: a larger change of a pixel restarts its average"});
    // The mode numbers are the cases of persists(); change both together.
    options.add({KV2_OPTION_HOLES_FILL, 0, 8, 1, 3, "Persistency mode: when a pixel without depth keeps its last valid value",
                 false, {{0, "Disabled"}, {1, "Valid in 8/8"}, {2, "Valid in 2/last 3"}, {3, "Valid in 2/last 4"},
                         {4, "Valid in 2/8"}, {5, "Valid in 1/last 2"}, {6, "Valid in 1/last 5"},
                         {7, "Valid in 1/8"}, {8, "Always on"}}});
}

}  // namespace kv2sim

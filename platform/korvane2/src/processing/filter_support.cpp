/*
 * Gives filters their output profiles and frames, applies a function to a frame or to each part of
 * a set, and holds the median decimation and temporal smoothing of depth. Both algorithms come in
 * two forms, one on packed float images as read_depth produces them and one directly on 16-bit
 * rows, and the two must keep agreeing on rounding and on 0 as the mark of missing depth.
 * Smoothing carries a last value and a history byte per pixel from call to call, so frames have to
 * arrive in stream order. The profile cache is guarded by a mutex, while temporal_state takes no
 * lock.
 */
#include "filter_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv2sim {

std::shared_ptr<kv2_stream_profile> shaped_profiles::get(const std::shared_ptr<kv2_stream_profile>& in,
                                                         kv2_format format, const kv2_intrinsics& intrinsics,
                                                         int variant) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Of the intrinsics only the size is in the key. A later call that differs just in focal
    // length or principal point gets the profile of the first call, so such outputs need different
    // variants.
    auto& slot = made_[{in->unique_id, static_cast<int>(format), intrinsics.width, intrinsics.height, variant}];
    // The reference points into the map, so filling it here is what stores the profile for later
    // calls; the lock has to be held until it is done.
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
    // Rows are rounded up to whole bytes: 5 pixels of 12 bits are 60 bits, and (60 + 7) / 8 gives
    // 8 bytes.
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

frame_ref output_frames::shaped(const kv2_frame& like, std::shared_ptr<kv2_stream_profile> profile, int width,
                                int height, int bpp, unsigned kinds) {
    kv2_frame* raw = pool_->acquire();
    // The pool may hand out no frame, in which case a fresh one is made and the caller sees no
    // difference.
    frame_ref f(raw ? raw : new_frame());
    f->copy_header_from(like);
    f->profile = std::move(profile);
    f->kinds = kinds;
    f->width = width;
    f->height = height;
    f->bpp = bpp;
    f->stride = (width * bpp + 7) / 8;
    // Unlike the assign in make_shaped_frame, resize leaves the bytes of a recycled buffer in
    // place, so a pixel the caller skips may show an earlier image.
    f->data.resize(static_cast<size_t>(f->stride) * height);
    return f;
}

frame_ref output_frames::blank_like(const kv2_frame& like) {
    auto f = shaped(like, like.profile, like.width, like.height, like.bpp, like.kinds);
    // shaped() computed a stride without padding. Taking over the stride and the data size of
    // `like` keeps row_of right for padded rows and lets copy() move the whole buffer at once.
    f->stride = like.stride;
    f->data.resize(like.data.size());
    return f;
}

frame_ref output_frames::copy(const kv2_frame& like) {
    auto f = blank_like(like);
    std::memcpy(f->data.data(), like.data.data(), like.data.size());
    return f;
}

frame_ref map_parts(const frame_ref& in, const std::function<frame_ref(kv2_frame&)>& fn) {
    if (!in) return {};
    if (!(in->kinds & kind::composite)) {
        // An empty result means "keep", so `fn` cannot drop a frame by returning nothing.
        frame_ref out = fn(*in);
        return out ? out : in;
    }
    std::vector<frame_ref> parts;
    bool changed = false;
    for (auto* c : in->children) {
        frame_ref out = fn(*c);
        // This has to come before the push below, which moves `out` away and leaves it empty.
        changed |= static_cast<bool>(out);
        parts.push_back(out ? std::move(out) : share(c));
    }
    return changed ? make_composite(std::move(parts)) : in;
}

bool is_z16_depth(const kv2_frame& f) {
    // A frame can carry the depth and the disparity kind together; the second test keeps such
    // frames out of the 16-bit path.
    return (f.kinds & kind::depth) && !(f.kinds & kind::disparity) && f.bpp == 16 && f.profile &&
           f.profile->format == KV2_FORMAT_Z16 && !f.data.empty();
}

bool is_disparity32(const kv2_frame& f) {
    return (f.kinds & kind::disparity) && f.bpp == 32 && f.profile && f.profile->format == KV2_FORMAT_DISPARITY32 &&
           !f.data.empty();
}

// The result has no row padding: pixel (x, y) is at y * width + x whatever the stride of the
// frame. Any depth other than 16 bits is read as float, so callers check is_depth_image first.
std::vector<float> read_depth(const kv2_frame& f) {
    std::vector<float> v(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y) {
        float* o = v.data() + static_cast<size_t>(y) * f.width;
        if (f.bpp == 16) {
            const uint16_t* r = row_of<uint16_t>(f, y);
            for (int x = 0; x < f.width; ++x) o[x] = r[x];
        } else {
            const float* r = row_of<float>(f, y);
            // NaN, infinite and negative values become 0 here, so the algorithms need only a test
            // for > 0 to find valid pixels.
            for (int x = 0; x < f.width; ++x) o[x] = std::isfinite(r[x]) && r[x] > 0 ? r[x] : 0.0f;
        }
    }
    return v;
}

// `v` must hold width * height values of the shape of `f`. The 16-bit branch clamps before it
// converts, since converting a float beyond the target's range is undefined; 1000.6 is stored as
// 1001 and 70000 as 65535.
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

void decimate_depth_median(const std::vector<float>& in, int w, int h, int n, std::vector<float>& out, int& ow,
                           int& oh) {
    n = std::clamp(n, 1, 8);  // the block buffer holds 8 x 8
    // The division drops an incomplete block at the right edge: w = 13 with n = 4 gives 3 columns
    // and pixel 12 is unused. An image narrower than one block still gives one column, which is
    // why the loops below also stop at w and h.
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
                        // Larger values move up one place until the new one fits, so
                        // block[0..count) is in ascending order after each pixel.
                        while (k > 0 && block[k - 1] > r[x]) {
                            block[k] = block[k - 1];
                            --k;
                        }
                        block[k] = r[x];
                    }
            }
            // The index counts from 0, so an even count takes the upper of the two middle values:
            // 10, 20, 30, 40 gives 30. A block without valid values keeps the 0 from assign.
            if (count) out[static_cast<size_t>(by) * ow + bx] = block[count / 2];
        }
}

namespace {

// The n = 2 median of four values, each less one so that a missing 0 becomes
// 0xffff and sorts last: the (count / 2)-th smallest, plus one again (0 when
// all four are missing).
inline uint16_t median4_valid(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    // Counted before the bias, while 0 still marks a missing value.
    const int count = (a != 0) + (b != 0) + (c != 0) + (d != 0);
    uint16_t s[4] = {static_cast<uint16_t>(a - 1), static_cast<uint16_t>(b - 1), static_cast<uint16_t>(c - 1),
                     static_cast<uint16_t>(d - 1)};
    auto exchange = [&s](int i, int j) {
        const uint16_t lo = std::min(s[i], s[j]), hi = std::max(s[i], s[j]);
        s[i] = lo;
        s[j] = hi;
    };
    // These five exchanges sort four values completely: after the first four the smallest is in
    // s[0] and the largest in s[3], and the last one orders the middle pair.
    exchange(0, 1);
    exchange(2, 3);
    exchange(0, 2);
    exchange(1, 3);
    exchange(1, 2);
    // For 0, 30, 10, 20 the sorted values are 9, 19, 29, 0xffff and count is 3, so s[1] + 1 gives
    // 20. With four missing values s[0] is 0xffff and the addition wraps to 0.
    return static_cast<uint16_t>(s[count / 2] + 1);
}

#if defined(__SSE2__)
// median4_valid on eight output pixels: rows r0 and r1 from pixel 2 x on.
// Values are biased (less one, top bit flipped) so that SSE2's signed 16-bit
// minimum and maximum order them as unsigned.
inline void median4_valid_x8(const uint16_t* r0, const uint16_t* r1, uint16_t* out) {
    const __m128i one = _mm_set1_epi16(1), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // A missing 0 becomes 0xffff by the subtraction and 0x7fff by the flip, the largest signed
    // value, so it sorts last here too.
    const __m128i missing = _mm_set1_epi16(0x7fff);
    auto load = [&](const uint16_t* p) {
        return _mm_xor_si128(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), one), flip);
    };
    auto even = [](__m128i lo, __m128i hi) {
        // Shifting left and then arithmetically right sign-extends the low half of each 32-bit
        // lane, which is the even pixel. The signed saturating pack then passes the values through
        // unchanged.
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
    };
    auto odd = [](__m128i lo, __m128i hi) { return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)); };
    const __m128i a0 = load(r0), a1 = load(r0 + 8), b0 = load(r1), b1 = load(r1 + 8);
    __m128i s0 = even(a0, a1), s1 = odd(a0, a1), s2 = even(b0, b1), s3 = odd(b0, b1);
    // Missing values count -1 each.
    const __m128i count = _mm_add_epi16(
        _mm_set1_epi16(4), _mm_add_epi16(_mm_add_epi16(_mm_cmpeq_epi16(s0, missing), _mm_cmpeq_epi16(s1, missing)),
                                         _mm_add_epi16(_mm_cmpeq_epi16(s2, missing), _mm_cmpeq_epi16(s3, missing))));
    auto exchange = [](__m128i& x, __m128i& y) {
        // The minimum is held in `lo` because y is overwritten while x is still needed.
        const __m128i lo = _mm_min_epi16(x, y);
        y = _mm_max_epi16(x, y);
        x = lo;
    };
    exchange(s0, s1);
    exchange(s2, s3);
    exchange(s0, s2);
    exchange(s1, s3);
    exchange(s1, s2);
    // Half of a count of 0 to 4 is at most 2, so s3 is never picked and two comparisons are
    // enough: 0, 1, and s2 for the rest.
    const __m128i half = _mm_srli_epi16(count, 1);
    const __m128i is0 = _mm_cmpeq_epi16(half, _mm_setzero_si128()), is1 = _mm_cmpeq_epi16(half, one);
    const __m128i pick = _mm_or_si128(_mm_and_si128(is0, s0),
                                      _mm_or_si128(_mm_and_si128(is1, s1), _mm_andnot_si128(_mm_or_si128(is0, is1), s2)));
    // The bias is undone in reverse order, flip first and then plus one; 0x7fff goes back through
    // 0xffff to 0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(_mm_xor_si128(pick, flip), one));
}
#endif

}  // namespace

void decimate_z16_median(const kv2_frame& in, int n, kv2_frame& out) {
    const int w = in.width, h = in.height, ow = out.width, oh = out.height;
    // This path has no edge checks and relies on `out` being at most w / 2 by h / 2. Images less
    // than two pixels wide or high go to the general loop, which clips its blocks.
    if (n == 2 && w >= 2 && h >= 2) {
        for (int by = 0; by < oh; ++by) {
            const uint16_t* r0 = row_of<uint16_t>(in, 2 * by);
            const uint16_t* r1 = row_of<uint16_t>(in, 2 * by + 1);
            uint16_t* o = row_of<uint16_t>(out, by);
            int bx = 0;
#if defined(__SSE2__)
            // Eight outputs consume 16 input pixels of each row, so the loop runs only while eight
            // whole outputs remain; for ow = 20 it makes 16 and the scalar loop the last 4.
            for (; bx + 8 <= ow; bx += 8) median4_valid_x8(r0 + 2 * bx, r1 + 2 * bx, o + bx);
#endif
            for (; bx < ow; ++bx)
                o[bx] = median4_valid(r0[2 * bx], r0[2 * bx + 1], r1[2 * bx], r1[2 * bx + 1]);
        }
        return;
    }
    n = std::clamp(n, 1, 8);
    uint16_t block[64];
    for (int by = 0; by < oh; ++by) {
        uint16_t* o = row_of<uint16_t>(out, by);
        for (int bx = 0; bx < ow; ++bx) {
            int count = 0;
            for (int y = by * n; y < std::min(h, by * n + n); ++y) {
                const uint16_t* r = row_of<uint16_t>(in, y);
                for (int x = bx * n; x < std::min(w, bx * n + n); ++x)
                    if (r[x]) block[count++] = r[x];
            }
            // Must be handled before the selection, as block[0] would otherwise still hold a value
            // of an earlier block.
            if (!count) {
                o[bx] = 0;
                continue;
            }
            // Only the element at count / 2 is needed, so a partial ordering does instead of a
            // full sort.
            std::nth_element(block, block + count / 2, block + count);
            o[bx] = block[count / 2];
        }
    }
}

namespace {

// Whether a pixel without depth now keeps its last valid value: the
// persistence modes count the valid frames among the last ones before this.
bool persists(uint8_t history, int mode) {
    // The mask keeps the newest n bits: for n = 3 it is 0b111, so a history of 0b1101 counts 2
    // valid frames and satisfies mode 2.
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

// A depth value rounded and clamped as write_depth stores it.
inline uint16_t to_z16(float v) { return v <= 0 ? 0 : v >= 65535.0f ? 65535 : static_cast<uint16_t>(v + 0.5f); }

// The persistence rule of each history byte under one mode.
std::array<uint8_t, 256> persistence_table(int mode) {
    std::array<uint8_t, 256> t{};
    // Working out all 256 histories once per image leaves a single lookup per pixel.
    for (int h = 0; h < 256; ++h) t[h] = persists(static_cast<uint8_t>(h), mode);
    return t;
}

// One pixel of temporal smoothing: `cur` (0 = no depth) against the pixel's
// last valid value and history, which it updates; returns the output value.
inline float smooth_pixel(float cur, float& last, uint8_t& history, float alpha, float delta,
                          const std::array<uint8_t, 256>& keeps) {
    const float prev = last;
    const uint8_t hist = history;
    // The shift pushes the oldest of the eight frames out. `hist` keeps the byte from before,
    // because persistence is judged without the current frame.
    history = static_cast<uint8_t>((hist << 1) | (cur > 0 ? 1 : 0));
    if (cur > 0) {
        // With alpha 0.4 and delta 20, a pixel going from 100 to 110 gives 0.4 * 110 + 0.6 * 100 =
        // 104. A jump to 130 is not below delta, so 130 is taken as it is.
        const float out = prev > 0 && std::fabs(cur - prev) < delta ? alpha * cur + (1 - alpha) * prev : cur;
        last = out;
        return out;
    }
    // `last` stays untouched when depth is missing, so a value can persist over several frames and
    // still be averaged with the next valid one.
    return prev > 0 && keeps[hist] ? prev : cur;
}

}  // namespace

void temporal_state::resize(int w, int h) {
    const size_t n = static_cast<size_t>(w) * h;
    // Width and height are compared as well as the count, since 640 x 480 and 480 x 640 have
    // equally many pixels. The size test also catches reset(), which only empties last_; both
    // arrays then start again from zero.
    if (w != w_ || h != h_ || last_.size() != n) {
        last_.assign(n, 0.0f);
        history_.assign(n, 0);
        w_ = w;
        h_ = h;
    }
}

void temporal_state::apply(std::vector<float>& v, int w, int h, float alpha, float delta, int persistence) {
    resize(w, h);
    const auto keeps = persistence_table(persistence);
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) v[i] = smooth_pixel(v[i], last_[i], history_[i], alpha, delta, keeps);
}

void temporal_state::apply_z16(const kv2_frame& in, kv2_frame& out, float alpha, float delta, int persistence) {
    resize(in.width, in.height);
    const auto keeps = persistence_table(persistence);
    const int w = in.width;
    for (int y = 0; y < in.height; ++y) {
        const uint16_t* r = row_of<uint16_t>(in, y);
        uint16_t* o = row_of<uint16_t>(out, y);
        // The state is stored without padding, so its rows are w apart, while the image rows
        // follow their own strides.
        float* last = last_.data() + static_cast<size_t>(y) * w;
        uint8_t* hist = history_.data() + static_cast<size_t>(y) * w;
        // smooth_pixel in two passes: the few pixels without depth first,
        // while their history is unchanged, then the rest without branches.
        for (int x = 0; x < w; ++x)
            if (!r[x]) o[x] = last[x] > 0 && keeps[hist[x]] ? to_z16(last[x]) : 0;
        // Must run after the loop above, which needs the old history and leaves in o[x] the output
        // of the pixels without depth.
        for (int x = 0; x < w; ++x) {
            const float cur = r[x], prev = last[x];
            const bool valid = r[x] != 0;
            // Computed for every pixel, then selected: no branch to keep the loop scalar.
            const bool average = (prev > 0) & (std::fabs(cur - prev) < delta);
            const float mean = alpha * cur + (1 - alpha) * prev;
            const float v = select_bits(average, mean, cur);
            // A pixel without depth writes its previous value back, as smooth_pixel leaves it.
            last[x] = select_bits(valid, v, prev);
            // v >= 1 where there is depth: rounding as write_depth does.
            const float clamped = select_bits(v < 65535.0f, v, 65535.0f);
            // All ones for a valid pixel and 0 otherwise, so the next line stores the new value or
            // keeps what the first loop wrote.
            const uint16_t m = static_cast<uint16_t>(0u - static_cast<unsigned>(valid));
            o[x] = static_cast<uint16_t>((static_cast<uint16_t>(static_cast<int>(clamped + 0.5f)) & m) | (o[x] & ~m));
            hist[x] = static_cast<uint8_t>((hist[x] << 1) | (valid ? 1 : 0));
        }
    }
}

void add_temporal_filter_options(option_set& options) {
    options.add({KV2_OPTION_FILTER_SMOOTH_ALPHA, 0, 1, 0.01f, 0.4f,
                 "Alpha factor of an exponential moving average: 1 means no filter, 0 an infinite history"});
    options.add({KV2_OPTION_FILTER_SMOOTH_DELTA, 1, 100, 1, 20,
                 "Step size boundary: a larger change of a pixel restarts its average"});
    // The values are the modes of persists(); 0 falls to its default branch, so a pixel without
    // depth stays 0.
    options.add({KV2_OPTION_HOLES_FILL, 0, 8, 1, 3, "Persistency mode: when a pixel without depth keeps its last valid value",
                 false, {{0, "Disabled"}, {1, "Valid in 8/8"}, {2, "Valid in 2/last 3"}, {3, "Valid in 2/last 4"},
                         {4, "Valid in 2/8"}, {5, "Valid in 1/last 2"}, {6, "Valid in 1/last 5"},
                         {7, "Valid in 1/8"}, {8, "Always on"}}});
}

}  // namespace kv2sim

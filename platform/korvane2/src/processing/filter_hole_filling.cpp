// Hole filling: every pixel without depth gets a value from its
// neighbourhood. Fill from left copies the nearest valid pixel to its left;
// the two "around" modes take the farthest or the nearest valid depth of the
// eight neighbours. One raster pass sees the neighbours above and to the left
// already filled, so holes of any size close.
#include <algorithm>

#include "filter_support.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv2sim {

namespace {

enum mode { fill_from_left = 0, farthest_around = 1, nearest_around = 2 };

class hole_filling_filter : public processing_block_impl {
public:
    hole_filling_filter() : processing_block_impl("Hole Filling Filter") {
        options_.add({KV2_OPTION_HOLES_FILL, 0, 2, 1, 1, "Hole filling mode",
                      false, {{0, "Fill from left"}, {1, "Farthest from around"}, {2, "Nearest from around"}}});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_HOLE_FILLING_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        const int m = static_cast<int>(options_.get(KV2_OPTION_HOLES_FILL));
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_depth_image(f)) return {};
            auto out = frames_.copy(f);
            if (is_z16_depth(f)) {
                if (m == fill_from_left) fill_left_z16(*out);
                else fill_around_z16(*out, m == farthest_around);
                return out;
            }
            auto v = read_depth(f);
            if (m == fill_from_left) fill_left(v, f.width, f.height);
            // On disparity the farthest point has the smallest value.
            else fill_around(v, f.width, f.height, (m == farthest_around) != is_disparity32(f));
            write_depth(*out, v);
            return out;
        }));
    }

private:
    // The first zero of r[x..n), or n; most pixels have depth, so eight are looked at at once.
    static int next_hole(const uint16_t* r, int x, int n) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= n; x += 8) {
            const int mask = _mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)), zero));
            if (mask) return x + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
#endif
        while (x < n && r[x]) ++x;
        return x;
    }

    static void fill_left_z16(kv2_frame& f) {
        for (int y = 0; y < f.height; ++y) {
            uint16_t* r = row_of<uint16_t>(f, y);
            for (int x = next_hole(r, 1, f.width); x < f.width; x = next_hole(r, x + 1, f.width)) r[x] = r[x - 1];
        }
    }

    // In place, as fill_around: neighbours above and to the left are already filled.
    static void fill_around_z16(kv2_frame& f, bool largest) {
        const int w = f.width, h = f.height;
        for (int y = 0; y < h; ++y) {
            uint16_t* r = row_of<uint16_t>(f, y);
            for (int x = next_hole(r, 0, w); x < w; x = next_hole(r, x + 1, w)) {
                unsigned best = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    if (y + dy < 0 || y + dy >= h) continue;
                    const uint16_t* q = row_of<uint16_t>(f, y + dy);
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= w) continue;
                        const unsigned v = q[x + dx];
                        if (v && (best == 0 || (largest ? v > best : v < best))) best = v;
                    }
                }
                r[x] = static_cast<uint16_t>(best);
            }
        }
    }

    static void fill_left(std::vector<float>& v, int w, int h) {
        for (int y = 0; y < h; ++y) {
            float* r = v.data() + static_cast<size_t>(y) * w;
            for (int x = 1; x < w; ++x)
                if (r[x] <= 0) r[x] = r[x - 1];
        }
    }

    static void fill_around(std::vector<float>& v, int w, int h, bool largest) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float& p = v[static_cast<size_t>(y) * w + x];
                if (p > 0) continue;
                float best = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const float q = v[static_cast<size_t>(ny) * w + nx];
                        if (q > 0 && (best == 0 || (largest ? q > best : q < best))) best = q;
                    }
                p = best;
            }
    }

    output_frames frames_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_hole_filling_filter() { return std::make_shared<hole_filling_filter>(); }

}  // namespace kv2sim

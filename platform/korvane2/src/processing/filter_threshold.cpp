// Threshold: depth nearer than the minimum or farther than the maximum
// distance (metres) is removed.
#include "filter_support.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv2sim {

namespace {

class threshold_filter : public processing_block_impl {
public:
    threshold_filter() : processing_block_impl("Threshold Filter") {
        options_.add({KV2_OPTION_MIN_DISTANCE, 0, 16, 0.1f, 0.1f, "Min range in meters"});
        options_.add({KV2_OPTION_MAX_DISTANCE, 0, 16, 0.1f, 4.0f, "Max range in meters"});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_THRESHOLD_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        const float lo = options_.get(KV2_OPTION_MIN_DISTANCE), hi = options_.get(KV2_OPTION_MAX_DISTANCE);
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_z16_depth(f)) return {};
            auto out = frames_.blank_like(f);
            const kept_range keep = kept(units_of(f), lo, hi);
            for (int y = 0; y < out->height; ++y) keep.apply(row_of<uint16_t>(f, y), row_of<uint16_t>(*out, y), f.width);
            return out;
        }));
    }

private:
    // The depth steps a range keeps: r is kept when r * units lies in [lo, hi],
    // which (the product growing with r) holds for r in [first, last].
    struct kept_range {
        int first, last;
        void apply(const uint16_t* in, uint16_t* out, int n) const {
            int x = 0;
#if defined(__SSE2__)
            // Unsigned compares through signed ones on values with the top bit flipped.
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i lo = _mm_set1_epi16(static_cast<short>(first ^ 0x8000));
            const __m128i hi = _mm_set1_epi16(static_cast<short>(last ^ 0x8000));
            for (; x + 8 <= n; x += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                const __m128i s = _mm_xor_si128(v, flip);
                const __m128i out_of_range = _mm_or_si128(_mm_cmplt_epi16(s, lo), _mm_cmpgt_epi16(s, hi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_andnot_si128(out_of_range, v));
            }
#endif
            for (; x < n; ++x) out[x] = in[x] >= first && in[x] <= last ? in[x] : 0;
        }
    };

    static kept_range kept(float units, float lo, float hi) {
        auto metres = [units](int r) { return static_cast<float>(r) * units; };
        // The first step for which `pred` holds, of a predicate false below it and true above.
        auto first_where = [](auto pred) {
            int a = 0, b = 65536;
            while (a < b) {
                const int m = (a + b) / 2;
                if (pred(m)) b = m;
                else a = m + 1;
            }
            return a;
        };
        const int first = first_where([&](int r) { return !(metres(r) < lo); });
        const int last = first_where([&](int r) { return metres(r) > hi; }) - 1;
        if (first > last) return {1, 0};
        return {first, last};
    }

    output_frames frames_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_threshold_filter() { return std::make_shared<threshold_filter>(); }

}  // namespace kv2sim

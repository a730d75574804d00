// Threshold: depth nearer than the minimum or farther than the maximum
// distance (metres) is removed.
#include "filter_support.h"

namespace kv2sim {

namespace {

// Works on Z16 depth only; other frames and parts pass through unchanged.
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
        // Read once per frame, so one pair of limits applies to all its pixels.
        const float lo = options_.get(KV2_OPTION_MIN_DISTANCE), hi = options_.get(KV2_OPTION_MAX_DISTANCE);
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_z16_depth(f)) return {};
            // Edits a copy, because the incoming frame may have other holders.
            auto out = copy_frame(f);
            const float units = units_of(f);
            for (int y = 0; y < out->height; ++y) {
                uint16_t* r = row_of<uint16_t>(*out, y);
                for (int x = 0; x < out->width; ++x) {
                    const float d = r[x] * units;
                    // Both limits are inclusive. With units of 0.001 and a maximum of 4, raw 4100
                    // is 4.1 m and becomes 0, the value for no depth. A minimum above the maximum
                    // removes everything.
                    if (d < lo || d > hi) r[x] = 0;
                }
            }
            return out;
        }));
    }
};

}  // namespace

std::shared_ptr<processing_block_impl> make_threshold_filter() { return std::make_shared<threshold_filter>(); }

}  // namespace kv2sim

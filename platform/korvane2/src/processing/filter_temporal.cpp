// Temporal filter: each pixel is smoothed over time with an exponential
// moving average while its depth changes by less than delta; a pixel that
// loses its depth keeps its last valid value when the persistence mode's
// condition on its recent history holds.
#include <map>

#include "filter_support.h"

namespace kv2sim {

namespace {

constexpr float kDisparityStep = 1.0f / 32;  // delta on disparity images, in pixels

class temporal_filter : public processing_block_impl {
public:
    temporal_filter() : processing_block_impl("Temporal Filter") {
        add_temporal_filter_options(options_);
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_TEMPORAL_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        const float alpha = options_.get(KV2_OPTION_FILTER_SMOOTH_ALPHA);
        const float delta = options_.get(KV2_OPTION_FILTER_SMOOTH_DELTA);
        const int persistence = static_cast<int>(options_.get(KV2_OPTION_HOLES_FILL));
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_depth_image(f)) return {};
            // One history per stream and representation.
            auto& state = states_[{f.profile->unique_id, f.profile->format}];
            if (is_z16_depth(f)) {
                auto out = frames_.blank_like(f);
                state.apply_z16(f, *out, alpha, delta, persistence);
                return out;
            }
            auto out = copy_frame(f);
            auto v = read_depth(f);
            state.apply(v, f.width, f.height, alpha, delta * kDisparityStep, persistence);
            write_depth(*out, v);
            return out;
        }));
    }

private:
    std::map<std::pair<int, int>, temporal_state> states_;
    output_frames frames_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_temporal_filter() { return std::make_shared<temporal_filter>(); }

}  // namespace kv2sim

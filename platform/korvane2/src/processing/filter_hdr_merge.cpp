// HDR merge: a camera in HDR mode alternates between two exposures, each
// frame tagged with its sequence step. Each depth frame is merged with the
// frame of the other step just before it: a pixel takes the depth of the
// frame with the longer exposure where it has depth, else that of the other
// frame. Frames outside a sequence, and a frame whose partner is missing,
// pass unchanged.
#include <map>

#include "filter_support.h"

namespace kv2sim {

namespace {

long long meta_or(const kv2_frame& f, kv2_frame_metadata_value m, long long fallback) {
    return f.has_metadata.test(m) ? f.metadata[m] : fallback;
}

class hdr_merge : public processing_block_impl {
public:
    hdr_merge() : processing_block_impl("HDR Merge") {}

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_HDR_MERGE || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        emit(map_parts(frame, [&](kv2_frame& f) -> frame_ref {
            if (!is_depth_image(f) || !f.has_metadata.test(KV2_FRAME_METADATA_SEQUENCE_ID)) return {};
            auto& last = last_[f.profile->unique_id];
            const long long step = f.metadata[KV2_FRAME_METADATA_SEQUENCE_ID];
            frame_ref partner;
            for (auto& [s, other] : last)
                if (s != step && other->number + 1 == f.number && other->width == f.width &&
                    other->height == f.height && other->bpp == f.bpp)
                    partner = other;
            frame_ref merged = partner ? merge(f, *partner) : frame_ref{};
            last[step] = share(&f);
            return merged;
        }));
    }

private:
    static frame_ref merge(const kv2_frame& now, const kv2_frame& before) {
        const bool now_first = meta_or(now, KV2_FRAME_METADATA_ACTUAL_EXPOSURE, 0) >=
                               meta_or(before, KV2_FRAME_METADATA_ACTUAL_EXPOSURE, 0);
        const kv2_frame& first = now_first ? now : before;
        const kv2_frame& second = now_first ? before : now;
        auto out = copy_frame(now);
        auto a = read_depth(first), b = read_depth(second);
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i] > 0)) a[i] = b[i];
        write_depth(*out, a);
        // The merged frame belongs to no single step of the sequence.
        out->has_metadata.reset(KV2_FRAME_METADATA_SEQUENCE_ID);
        return out;
    }

    // The newest depth frame of each sequence step, per stream.
    std::map<int, std::map<long long, frame_ref>> last_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_hdr_merge() { return std::make_shared<hdr_merge>(); }

}  // namespace kv2sim

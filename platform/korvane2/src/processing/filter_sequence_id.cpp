// Sequence id filter: of frames that belong to an exposure sequence, passes
// only those of one sequence step; frames outside any sequence pass.
#include "filter_support.h"

namespace kv2sim {

namespace {

// A set with some passing parts becomes a new, smaller set; one with none produces no output at
// all.
class sequence_id_filter : public processing_block_impl {
public:
    sequence_id_filter() : processing_block_impl("Sequence Id Filter") {
        options_.add({KV2_OPTION_SEQUENCE_ID, 0, 1, 1, 0, "Sequence step whose frames pass",
                      false, {{0, "0"}, {1, "1"}}});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_SEQUENCE_ID_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        if (!frame) return;
        const long long wanted = static_cast<long long>(options_.get(KV2_OPTION_SEQUENCE_ID));
        auto passes = [wanted](const kv2_frame& f) {
            // The presence flag is tested first, so the value is compared only on a frame that
            // carries a sequence id.
            return !f.has_metadata.test(KV2_FRAME_METADATA_SEQUENCE_ID) ||
                   f.metadata[KV2_FRAME_METADATA_SEQUENCE_ID] == wanted;
        };
        if (!(frame->kinds & kind::composite)) {
            if (passes(*frame)) emit(std::move(frame));
            return;
        }
        std::vector<frame_ref> kept;
        // The children are raw pointers, so share() takes a reference of its own for each part the
        // new set will hold.
        for (auto* c : frame->children)
            if (passes(*c)) kept.push_back(share(c));
        // Equal counts mean nothing was dropped, and the original set goes on without being
        // rebuilt; a set with no children also takes this way.
        if (kept.size() == frame->children.size()) emit(std::move(frame));
        else if (!kept.empty()) emit(make_composite(std::move(kept)));
    }
};

}  // namespace

std::shared_ptr<processing_block_impl> make_sequence_id_filter() { return std::make_shared<sequence_id_filter>(); }

}  // namespace kv2sim

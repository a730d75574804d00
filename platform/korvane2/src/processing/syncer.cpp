/*
 * Groups frames of different streams into composites by timestamp. Each fed frame joins its
 * stream's queue, then match() repeatedly takes the oldest waiting frame, gathers the queue heads
 * close to it in time and decides whether to wait, deliver or drop. Queues and settings share one
 * mutex. Finished groups are collected in a list, and the block at the end emits them after
 * feeding is done.
 */
#include "syncer.h"

#include <algorithm>
#include <cmath>

#include "processing_block.h"

namespace kv2sim {

namespace {
constexpr size_t kMaxPending = 8;
}

void syncer_core::expect(std::vector<int> ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = std::move(ids);
}

void syncer_core::set_mode(int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

// The queues are swapped out so that their frames are released after the unlock.
void syncer_core::clear() {
    std::map<int, stream_state> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(streams_);
    }
}

void syncer_core::feed(frame_ref frame, std::vector<frame_ref>& ready) {
    if (!frame) return;
    if (frame->kinds & kind::composite) {
        for (auto* c : frame->children) {
            add_ref(c);
            feed(frame_ref(c), ready);
        }
        return;
    }
    feed_one(std::move(frame), ready);
}

void syncer_core::feed_one(frame_ref frame, std::vector<frame_ref>& ready) {
    // Motion frames and frames without a profile are not matched; each goes out at once, alone in
    // a composite.
    if (!frame->profile || frame->profile->is_motion) {
        std::vector<frame_ref> one;
        one.push_back(std::move(frame));
        ready.push_back(make_composite(std::move(one)));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& p = *frame->profile;
    auto& st = streams_[p.unique_id];
    st.period_ms = p.fps > 0 ? 1000.0 / p.fps : 33.3;
    st.type_order = static_cast<int>(p.stream) * 16 + p.index;
    st.last_ts = frame->timestamp;
    st.pending.push_back(std::move(frame));
    if (st.pending.size() > kMaxPending) st.pending.pop_front();
    match(ready);
}

// Needs mutex_ held. Each pass that does not return removes at least the anchor, so the loop ends.
void syncer_core::match(std::vector<frame_ref>& ready) {
    for (;;) {
        // The oldest waiting frame anchors the next group.
        int anchor = -1;
        double t0 = 0, newest = -1e300;
        for (auto& [uid, st] : streams_) {
            newest = std::max(newest, st.last_ts);
            if (st.pending.empty()) continue;
            double t = st.pending.front()->timestamp;
            if (anchor < 0 || t < t0) {
                anchor = uid;
                t0 = t;
            }
        }
        if (anchor < 0) return;
        const double anchor_period = streams_[anchor].period_ms;
        // Half the longer period: a 30 fps stream against a 15 fps anchor gets 33.3 ms.
        auto tolerance = [&](const stream_state& s) { return 0.5 * std::max(anchor_period, s.period_ms); };

        std::vector<int> group;
        for (auto& [uid, st] : streams_)
            if (!st.pending.empty() && std::fabs(st.pending.front()->timestamp - t0) < tolerance(st))
                group.push_back(uid);

        std::vector<int> wanted = expected_;
        if (wanted.empty())
            for (auto& s : streams_) wanted.push_back(s.first);
        bool complete = true, may_come = false;
        double longest = anchor_period;
        for (int uid : wanted) {
            if (std::find(group.begin(), group.end(), uid) != group.end()) continue;
            complete = false;
            auto it = streams_.find(uid);
            if (it == streams_.end()) {
                may_come = true;
                continue;
            }
            longest = std::max(longest, it->second.period_ms);
            // A stream whose latest frame is already past the window is not waited for.
            if (it->second.last_ts < t0 + tolerance(it->second)) may_come = true;
        }
        // Wait for the missing frames: in full-frameset mode for as long as
        // the pending frames allow, since a late sensor still delivers them.
        const double patience = mode_ == 0 ? 2 : kMaxPending - 2;
        if (!complete && may_come && newest - t0 <= patience * longest) return;

        std::sort(group.begin(), group.end(),
                  [&](int a, int b) { return streams_[a].type_order < streams_[b].type_order; });
        std::vector<frame_ref> parts;
        for (int uid : group) {
            auto& st = streams_[uid];
            parts.push_back(std::move(st.pending.front()));
            st.pending.pop_front();
        }
        // Mode 0 delivers incomplete groups; other modes drop their frames.
        if (complete || mode_ == 0) ready.push_back(make_composite(std::move(parts)));
    }
}

namespace {

class syncer_block : public processing_block_impl {
public:
    syncer_block() : processing_block_impl("Syncer") {}

protected:
    void process(frame_ref frame, kv2_source&) override {
        std::vector<frame_ref> ready;
        core_.feed(std::move(frame), ready);
        // Emitted after feed() has released the core's mutex, so an output may feed this block
        // again.
        for (auto& r : ready) emit(std::move(r));
    }

private:
    syncer_core core_;
};

}  // namespace

std::shared_ptr<processing_block_impl> make_syncer_block() { return std::make_shared<syncer_block>(); }

}  // namespace kv2sim

#pragma once
// Groups frames of several streams into framesets by their timestamps.
// Frames of two streams match when their timestamps differ by less than half
// the longer of the two frame periods. A group is complete when it holds a
// frame of every expected stream; an incomplete one is given up once a
// missing stream has moved past it, or after two frame periods without it
// (six in full-frameset mode, where a late sensor is waited for), and is
// then published as it is (default mode) or dropped (full-frameset mode). Motion samples are not grouped: each becomes a frameset of its own.
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "frame.h"

namespace kv2sim {

class syncer_core {
public:
    // Streams (by profile unique id) a complete frameset holds; empty: every
    // stream seen so far.
    void expect(std::vector<int> unique_ids);
    void set_mode(int mode);
    // Takes one frame (a frameset is taken apart) and appends the framesets
    // that became ready.
    void feed(frame_ref frame, std::vector<frame_ref>& ready);
    void clear();

private:
    struct stream_state {
        std::deque<frame_ref> pending;
        double period_ms = 33.3;
        double last_ts = -1e300;
        int type_order = 0;
    };
    void feed_one(frame_ref frame, std::vector<frame_ref>& ready);
    void match(std::vector<frame_ref>& ready);

    std::mutex mutex_;
    std::map<int, stream_state> streams_;
    std::vector<int> expected_;
    int mode_ = 0;
};

}  // namespace kv2sim

// The syncers of sensors started with synchronization: frames of several
// streams in, time-matched framesets out to the post-processing worker.
#pragma once

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv2 {

class syncer_model {
public:
    // A new syncer; frames handed to it come out of try_wait_for_framesets.
    std::shared_ptr<syncer> create_syncer();
    void remove_syncer(const std::shared_ptr<syncer>& s);

    // The framesets the syncers have ready, waiting up to `timeout_ms` on
    // each. Nothing while inactive.
    std::vector<frameset> try_wait_for_framesets(unsigned timeout_ms = 30);

    // The framesets the syncers have ready, waiting up to `timeout_ms` on
    // each while the model is active; holds the list's lock throughout.
    std::vector<frameset> collect_framesets(unsigned timeout_ms = 1);
    bool empty();

    bool is_active() const { return active; }
    void start() { active = true; }
    void stop() { active = false; }

    std::function<void(frame)> on_frame = [](frame) {};

private:
    std::vector<std::shared_ptr<syncer>> syncers_;
    std::mutex mutex_;

public:
    std::atomic<bool> active{true};
};

}  // namespace kv2

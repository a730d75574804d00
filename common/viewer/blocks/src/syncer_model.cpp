/*
 * Keeps a shared list of syncers and gathers the framesets they have ready. A mutex guards the
 * list, and callers hold shared ownership of the syncers they create. One way of gathering keeps
 * the lock while it waits, the other waits on a copy of the list.
 */
#include "viewer/blocks/syncer_model.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kv2 {

std::shared_ptr<syncer> syncer_model::create_syncer() {
    auto s = std::make_shared<syncer>(10);
    std::lock_guard<std::mutex> lock(mutex_);
    syncers_.push_back(s);
    return s;
}

void syncer_model::remove_syncer(const std::shared_ptr<syncer>& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    syncers_.erase(std::remove(syncers_.begin(), syncers_.end(), s), syncers_.end());
}

// The lock is held through the waits, so adding or removing a syncer blocks until this returns.
std::vector<frameset> syncer_model::collect_framesets(unsigned timeout_ms) {
    std::vector<frameset> result;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : syncers_) {
        if (!active) break;
        frameset f;
        if (s->try_wait_for_frames(&f, timeout_ms)) result.push_back(f);
    }
    return result;
}

bool syncer_model::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncers_.empty();
}

std::vector<frameset> syncer_model::try_wait_for_framesets(unsigned timeout_ms) {
    std::vector<frameset> result;
    if (!active) return result;
    std::vector<std::shared_ptr<syncer>> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copied pointers keep a syncer alive if it is removed during the waits below, which
        // run without the lock.
        current = syncers_;
    }
    if (current.empty()) {
        // Nothing to wait on: pace the caller as a wait would.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return result;
    }
    // The timeout applies to each syncer in turn: three silent ones at 100 ms can take 300 ms.
    for (const auto& s : current) {
        frameset f;
        if (s->try_wait_for_frames(&f, timeout_ms)) result.push_back(f);
    }
    return result;
}

}  // namespace kv2

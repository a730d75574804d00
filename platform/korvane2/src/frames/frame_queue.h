/*
 * Lets producers push frames and consumers poll or wait for them through one deque guarded by a
 * mutex, which the C handle reaches through a shared pointer.
 */
#pragma once
// A bounded queue of frames; when full, the oldest frame is dropped.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "frame.h"
#include "live_counters.h"

namespace kv2sim {

class frame_queue {
public:
    explicit frame_queue(size_t capacity) : capacity_(capacity) {}
    void push(frame_ref f);
    frame_ref poll();
    frame_ref wait(std::chrono::milliseconds timeout);
    size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<frame_ref> frames_;
    size_t capacity_;
};

}  // namespace kv2sim

struct kv2_frame_queue : kv2sim::counted<KV2_TEST_HANDLE_FRAME_QUEUE> {
    explicit kv2_frame_queue(size_t capacity) : queue(std::make_shared<kv2sim::frame_queue>(capacity)) {}
    // Shared, so a holder of a copy can go on using the queue after the handle is deleted.
    std::shared_ptr<kv2sim::frame_queue> queue;
};

/*
 * Hands frames from producers to consumers in arrival order and exposes that to C callers. A push
 * appends at the back and wakes one waiter, while poll and wait take from the front, all under one
 * mutex. Each frame_ref moved through the deque carries one reference. The C functions adopt that
 * reference on the way in and give it to the caller on the way out.
 */
#include "frame_queue.h"

#include "api_export.h"
#include "api_guard.h"

namespace kv2sim {

void frame_queue::push(frame_ref f) {
    if (!f) return;
    frame_ref dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(f));
        // One push adds one frame, so removing one restores the bound: with capacity 2 and A, B
        // queued, pushing C drops A and leaves B, C.
        if (frames_.size() > capacity_) {
            dropped = std::move(frames_.front());
            frames_.pop_front();
        }
    }
    arrived_.notify_one();
    // `dropped` is released outside the lock.
}

frame_ref frame_queue::poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.empty()) return {};
    frame_ref f = std::move(frames_.front());
    frames_.pop_front();
    return f;
}

// The predicate is checked again after each wake-up, so a spurious wake-up or a frame taken by
// another consumer continues the wait until the timeout. A timeout of 0 behaves like poll().
frame_ref frame_queue::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return !frames_.empty(); })) return {};
    frame_ref f = std::move(frames_.front());
    frames_.pop_front();
    return f;
}

size_t frame_queue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

void frame_queue::clear() {
    // Receives the frames so that their references are dropped after the lock is released.
    std::deque<frame_ref> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(frames_);
    }
}

}  // namespace kv2sim

using kv2sim::require;

extern "C" {

KV2_API kv2_frame_queue* kv2_create_frame_queue(int capacity, kv2_error** error) {
    KV2_ENTRY(capacity);
    return KV2_GUARD(error, nullptr, [&] {
        // Checked before the cast, which would turn -1 into a huge capacity.
        if (capacity < 1) kv2sim::throw_invalid_value("a frame queue needs a capacity of at least 1");
        return new kv2_frame_queue(static_cast<size_t>(capacity));
    });
}

KV2_API void kv2_delete_frame_queue(kv2_frame_queue* queue) {
    KV2_COUNT_CALL();
    delete queue;
}

KV2_API void kv2_enqueue_frame(kv2_frame* frame, kv2_frame_queue* queue) {
    KV2_COUNT_CALL();
    // Adopts the caller's reference even when `queue` is null; the frame is then released on
    // return.
    kv2sim::frame_ref f(frame);
    if (queue) queue->queue->push(std::move(f));
}

KV2_API int kv2_poll_for_frame(kv2_frame_queue* queue, kv2_frame** output_frame, kv2_error** error) {
    KV2_ENTRY(queue);
    return KV2_GUARD(error, 0, [&] {
        auto& q = require(queue, "queue");
        require(output_frame, "output_frame");
        auto f = q.queue->poll();
        if (!f) return 0;
        *output_frame = f.release_ownership();
        return 1;
    });
}

KV2_API int kv2_try_wait_for_frame(kv2_frame_queue* queue, unsigned int timeout_ms, kv2_frame** output_frame,
                                   kv2_error** error) {
    KV2_ENTRY(queue, timeout_ms);
    return KV2_GUARD(error, 0, [&] {
        auto& q = require(queue, "queue");
        require(output_frame, "output_frame");
        auto f = q.queue->wait(std::chrono::milliseconds(timeout_ms));
        if (!f) return 0;
        *output_frame = f.release_ownership();
        return 1;
    });
}

KV2_API kv2_frame* kv2_wait_for_frame(kv2_frame_queue* queue, unsigned int timeout_ms, kv2_error** error) {
    KV2_ENTRY(queue, timeout_ms);
    return KV2_GUARD(error, nullptr, [&] {
        auto f = require(queue, "queue").queue->wait(std::chrono::milliseconds(timeout_ms));
        // Here a timeout is an error, whereas kv2_try_wait_for_frame returns 0 for it.
        if (!f)
            kv2sim::throw_wrong_sequence("Frame did not arrive in time (" + std::to_string(timeout_ms) + " ms)");
        return f.release_ownership();
    });
}

KV2_API int kv2_frame_queue_size(kv2_frame_queue* queue, kv2_error** error) {
    KV2_ENTRY(queue);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(require(queue, "queue").queue->size()); });
}

}

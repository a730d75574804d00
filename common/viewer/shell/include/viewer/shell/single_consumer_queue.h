// A bounded queue for many producers and one consumer: an item beyond the
// capacity pushes the oldest out (to the drop callback, when set).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kv2 {

template <typename T>
class single_consumer_queue {
public:
    explicit single_consumer_queue(unsigned capacity = 10,
                                   std::function<void(const T&)> on_drop = nullptr)
        : capacity_(capacity), on_drop_(std::move(on_drop)) {}

    // False (and the item goes to the drop callback) once the queue stopped
    // accepting.
    bool enqueue(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!accepting_) {
            lock.unlock();
            if (on_drop_) on_drop_(item);
            return false;
        }
        items_.push_back(std::move(item));
        if (items_.size() > capacity_) {
            T oldest = std::move(items_.front());
            items_.pop_front();
            if (on_drop_) on_drop_(oldest);
        }
        lock.unlock();
        added_.notify_one();
        return true;
    }

    bool try_dequeue(T* item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        removed_.notify_one();
        return true;
    }

    // Waits up to `timeout_ms` for an item while the queue accepts.
    bool dequeue(T* item, unsigned timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const auto limit = std::chrono::steady_clock::time_point::max() - now;
        const auto wait = std::chrono::milliseconds(timeout_ms);
        const auto deadline = wait < limit ? now + wait : std::chrono::steady_clock::time_point::max();
        added_.wait_until(lock, deadline, [this] { return !accepting_ || !items_.empty(); });
        if (items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        removed_.notify_one();
        return true;
    }

    // Stops accepting and wakes every waiter.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            accepting_ = false;
        }
        added_.notify_all();
    }

    // A copy of the items, oldest first.
    std::deque<T> items() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    std::deque<T> items_;
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::condition_variable removed_;
    unsigned capacity_;
    bool accepting_ = true;
    std::function<void(const T&)> on_drop_;
};

}  // namespace kv2

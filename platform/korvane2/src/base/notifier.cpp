/*
 * Runs posted tasks one at a time on a single background thread. post() queues a task and counts
 * it in posted_, run() takes tasks from the front and counts them in done_, and flush() compares
 * the two. The queue and counters are guarded by mutex_, which run() lets go of while a task
 * executes, so the task may post more.
 */
#include "notifier.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "log.h"

namespace kv2sim {
namespace {

class notifier {
public:
    notifier() : thread_([this] { run(); }) {}
    ~notifier() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            ++posted_;
        }
        wake_.notify_all();
    }

    void flush() {
        // The worker would otherwise wait here for the very task it is running.
        if (std::this_thread::get_id() == thread_.get_id()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        // Tasks run in order, so done_ reaching the target means all earlier posts are finished.
        // With 5 posted and 3 done it waits for two, whatever is posted later.
        auto target = posted_;
        done_cv_.wait(lock, [&] { return done_ >= target; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
            // Stopping drains the queue first: the thread leaves only when nothing is left to run.
            if (tasks_.empty()) return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log(KV2_LOG_SEVERITY_ERROR, std::string("notification callback threw: ") + e.what());
            } catch (...) {
                log(KV2_LOG_SEVERITY_ERROR, "notification callback threw");
            }
            // What the task holds (callback objects among it) goes before it counts as done.
            task = nullptr;
            lock.lock();
            ++done_;
            done_cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_cv_;
    std::deque<std::function<void()>> tasks_;
    unsigned long long posted_ = 0, done_ = 0;
    bool stop_ = false;
    // Declared last, so that the mutex, queue and counters exist before run() starts using them.
    std::thread thread_;
};

notifier& instance() {
    static notifier n;
    return n;
}

}  // namespace

void post_notification(std::function<void()> task) { instance().post(std::move(task)); }
void flush_notifications() { instance().flush(); }

}  // namespace kv2sim

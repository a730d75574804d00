/*
 * Collects log entries and passes frames on to the open dashboards. Both lists are guarded by
 * `mutex_`, and `entries` returns a copy, so a reader can walk it without the lock.
 */
#include "viewer/output_model.h"

#include <ctime>

namespace kv2 {

void output_model::add_log(int severity, const std::string& file, int line, const std::string& text) {
    if (text.empty()) return;
    char stamp[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct rather than a shared static one, so threads can log at once.
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({severity, file, line, text, stamp});
    // Drops the oldest entry once the limit is passed.
    if (entries_.size() > max_entries) entries_.pop_front();
}

std::vector<log_entry> output_model::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void output_model::update_dashboards(frame f) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const frame_queue& queue : dashboards_) queue.enqueue(f);
}

frame_queue output_model::open_dashboard(unsigned capacity, bool keep_frames) {
    frame_queue queue(capacity, keep_frames);
    std::lock_guard<std::mutex> lock(mutex_);
    dashboards_.push_back(queue);
    return queue;
}

}  // namespace kv2

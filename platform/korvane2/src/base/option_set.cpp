/*
 * Stores each option's range, value and hooks in a map under mutex_, and reports changes to one
 * callback on the notification thread. set() and store() write the value, then notify() queues a
 * report, which reads the value again when it runs. The callback's state lives in a shared
 * reporting block with its own mutex, so a queued report can outlive the set. Hooks, readers and
 * the callback run with neither mutex held, so they may call back into the set.
 */
#include "option_set.h"

#include <cmath>

#include "api_guard.h"
#include "callback_holder.h"
#include "notifier.h"
#include "options_list.h"

namespace kv2sim {

option_set::option_set() : reporting_(std::make_shared<reporting>()) { reporting_->owner = this; }

option_set::~option_set() {
    std::shared_ptr<kv2_options_changed_callback> holder;
    std::unique_lock<std::mutex> lock(reporting_->mutex);
    // Reports already posted share this block; a null owner makes them return without touching the
    // set.
    reporting_->owner = nullptr;
    reporting_->queued.clear();
    std::swap(reporting_->callback, holder);
    wait_unused(*reporting_, lock, nullptr);
    lock.unlock();
    holder.reset();
}

void option_set::add(option_info info, std::function<void(float)> on_set, std::function<float()> reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto id = info.id;
    float def = info.def;
    entries_[id] = entry{std::move(info), def, std::move(on_set), std::move(reader)};
}

bool option_set::supports(kv2_option id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(id) != 0;
}

// The caller must hold mutex_. An unknown id throws, so a returned reference is always to a real
// entry.
const option_set::entry& option_set::find(kv2_option id) const {
    auto it = entries_.find(id);
    if (it == entries_.end())
        throw_invalid_value(std::string("object doesn't support option ") + kv2_option_to_string(id));
    return it->second;
}

float option_set::get(kv2_option id) const {
    std::function<float()> reader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& e = find(id);
        if (!e.reader) return e.value;
        reader = e.reader;
    }
    return reader();
}

void option_set::set(kv2_option id, float value) {
    std::function<void(float)> on_set;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& e = const_cast<entry&>(find(id));
        if (e.info.read_only)
            throw_invalid_value(std::string("option ") + kv2_option_to_string(id) + " is read-only");
        // The slack forgives float rounding at the ends: a range of 0 to 100 allows about 0.0001
        // beyond, and ranges narrower than 1 allow 0.000001.
        const float slack = 1e-6f * std::max(1.0f, std::fabs(e.info.max - e.info.min));
        // Written as a negated test so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(value >= e.info.min - slack && value <= e.info.max + slack)) {
            std::ostringstream os;
            os << "value " << value << " of option " << kv2_option_to_string(id) << " is outside [" << e.info.min
               << ", " << e.info.max << "]";
            throw_invalid_value(os.str());
        }
        changed = e.value != value;
        e.value = value;
        on_set = e.on_set;
    }
    // on_set runs even when the value is the same as before; the callback hears only of real
    // changes.
    if (on_set) on_set(value);
    if (changed) notify(id);
}

// Doesn't call on_set, but a changed value is still reported.
void option_set::store(kv2_option id, float value) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& e = const_cast<entry&>(find(id));
        changed = e.value != value;
        e.value = value;
    }
    if (changed) notify(id);
}

const option_info& option_set::info(kv2_option id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(id).info;  // entries are never removed
}

void option_set::describe_value(kv2_option id, float value, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& names = const_cast<entry&>(find(id)).info.value_names;
    if (text.empty()) names.erase(value);
    else names[value] = text;
}

void option_set::set_read_only(kv2_option id, bool read_only) {
    std::lock_guard<std::mutex> lock(mutex_);
    const_cast<entry&>(find(id)).info.read_only = read_only;
}

std::vector<kv2_option> option_set::ids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<kv2_option> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

void option_set::set_changed_callback(kv2_options_changed_callback* callback) {
    auto holder = hold_callback(callback);
    std::unique_lock<std::mutex> lock(reporting_->mutex);
    // After the swap, holder has the old callback and new reports can only pick up the new one.
    std::swap(reporting_->callback, holder);
    if (!holder) return;
    wait_unused(*reporting_, lock, holder.get());
    lock.unlock();
    holder.reset();
}

void option_set::notify(kv2_option id) {
    {
        std::lock_guard<std::mutex> lock(reporting_->mutex);
        // An id already queued is not posted again: three writes before the report runs give one
        // report, which carries the last value.
        if (!reporting_->callback || !reporting_->queued.insert(id).second) return;
    }
    post_notification([r = reporting_, id] { report(r, id); });
}

void option_set::report(const std::shared_ptr<reporting>& r, kv2_option id) {
    std::unique_lock<std::mutex> lock(r->mutex);
    // Taken off the queue before the value is read, so a write from now on posts a fresh report
    // and isn't lost.
    r->queued.erase(id);
    if (!r->owner || !r->callback) return;
    // This reference keeps the callback alive if it replaces itself during the call.
    auto cb = r->callback;
    r->reporter = std::this_thread::get_id();
    r->in_use = cb.get();
    lock.unlock();
    // The set outlives this report: its destructor waits for it.
    struct done_guard {
        reporting& r;
        std::shared_ptr<kv2_options_changed_callback>& cb;
        ~done_guard() {
            // Released before in_use is cleared, so a thread in wait_unused() resumes only when
            // this report no longer holds the callback. As a destructor, this also runs when the
            // callback throws.
            cb.reset();
            std::lock_guard<std::mutex> l(r.mutex);
            r.reporter = {};
            r.in_use = nullptr;
            r.idle.notify_all();
        }
    } guard{*r, cb};
    cb->on_value_changed(make_options_list(*r->owner, {id}));
}

void option_set::wait_unused(reporting& r, std::unique_lock<std::mutex>& lock,
                             const kv2_options_changed_callback* callback) {
    // A callback that replaces or deletes from inside its own report cannot wait for itself.
    if (r.reporter == std::this_thread::get_id()) return;
    r.idle.wait(lock, [&] { return !r.in_use || (callback && r.in_use != callback); });
}

}  // namespace kv2sim

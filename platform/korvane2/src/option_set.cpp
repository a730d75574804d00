/*
 * Keeps a set of options with their ranges, values and hooks, and reports changed values to one
 * registered callback. set() validates, stores, runs the option's on_set and then notifies;
 * store() skips the validation and on_set. mutex_ guards the entries and is released before
 * readers, on_set or notify() run, so these may call back into the set. posting_mutex_ covers the
 * reporting of a change, which lets a replaced callback be waited out.
 */
#include "option_set.h"

#include <cmath>

#include "api_guard.h"
#include "callback_holder.h"
#include "notifier.h"
#include "options_list.h"

namespace kv2sim {

void option_set::add(option_info info, std::function<void(float)> on_set, std::function<float()> reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto id = info.id;
    float def = info.def;
    // Adding an id again replaces its entry, including the current value and both hooks.
    entries_[id] = entry{std::move(info), def, std::move(on_set), std::move(reader)};
}

bool option_set::supports(kv2_option id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(id) != 0;
}

// The caller must hold mutex_, and the reference is into the shared entries.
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
        // The tolerance grows with the range: 1e-6 for 0 to 1, but 0.2 for 0 to 200000. A value
        // accepted within it is stored as given, not clamped.
        const float slack = 1e-6f * std::max(1.0f, std::fabs(e.info.max - e.info.min));
        // Written as a negation so that NaN, for which both comparisons are false, is refused.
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
    // Runs even when the value is unchanged. If it throws, the new value stays stored and no
    // change is reported.
    if (on_set) on_set(value);
    if (changed) notify(id);
}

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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(changed_, holder);
    }
    if (!holder) return;
    // A change being reported right now may still hold the replaced callback:
    // wait until it has posted, then until every posted notification ran, so
    // that the replaced callback is released and never called once this returns.
    { std::lock_guard<std::mutex> posting(posting_mutex_); }
    // After the swap this is the previous callback; dropping it before the flush leaves only the
    // references held by posted notifications.
    holder.reset();
    flush_notifications();
}

void option_set::notify(kv2_option id) {
    // Taken before mutex_, and held from reading the callback until the post. Code holding mutex_
    // must not take this one, or the two could deadlock.
    std::lock_guard<std::mutex> posting(posting_mutex_);
    std::shared_ptr<kv2_options_changed_callback> cb;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cb = changed_;
    }
    if (!cb) return;
    auto* list = make_options_list(*this, {id});
    post_notification([cb, list] { cb->on_value_changed(list); });
}

}  // namespace kv2sim

#pragma once
// The options of one sensor or processing block: ranges, values,
// descriptions and the change callback.
#include <korvane2/kv2_types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kv2sim {

struct option_info {
    kv2_option id;
    float min, max, step, def;
    std::string description;
    bool read_only = false;
    std::map<float, std::string> value_names = {};  // enumerated values
    // Writes go to the debug log; off for the state a caller's own block
    // keeps in its options (a renderer's pointer and pick, every frame).
    bool logged = true;
};

class option_set {
public:
    option_set();
    // Drops the changes not yet reported and releases the callback; a report
    // running on another thread is waited for.
    ~option_set();
    option_set(const option_set&) = delete;
    option_set& operator=(const option_set&) = delete;

    // `on_set` runs (with the lock released) after a new value is stored;
    // `reader` replaces the stored value for options the device measures.
    void add(option_info info, std::function<void(float)> on_set = {}, std::function<float()> reader = {});
    bool supports(kv2_option id) const;
    float get(kv2_option id) const;
    void set(kv2_option id, float value);
    // Stores a value without the range and read-only checks (the device's own writes).
    void store(kv2_option id, float value);
    const option_info& info(kv2_option id) const;
    // Changes an option's description of one value (empty text: none) and its
    // read-only flag; for tests, before other threads read the option.
    void describe_value(kv2_option id, float value, const std::string& text);
    void set_read_only(kv2_option id, bool read_only);
    std::vector<kv2_option> ids() const;
    // Once this returns the replaced callback is released and never called again.
    void set_changed_callback(kv2_options_changed_callback* callback);

private:
    struct entry {
        option_info info;
        float value;
        std::function<void(float)> on_set;
        std::function<float()> reader;
    };
    // What the notification thread shares with the set: an option is queued
    // at most once until it is reported (with its value then), so the queue
    // is bounded by the number of options.
    struct reporting {
        std::mutex mutex;
        std::condition_variable idle;
        option_set* owner;  // null once the set is destroyed
        std::shared_ptr<kv2_options_changed_callback> callback;
        std::set<kv2_option> queued;
        std::thread::id reporter;                           // thread in a report, if any
        const kv2_options_changed_callback* in_use = nullptr;  // the callback it holds
    };
    const entry& find(kv2_option id) const;
    void notify(kv2_option id);
    static void report(const std::shared_ptr<reporting>& r, kv2_option id);
    // Waits (with r.mutex held through `lock`) until no report on another
    // thread holds `callback` (any callback when null).
    static void wait_unused(reporting& r, std::unique_lock<std::mutex>& lock, const kv2_options_changed_callback* callback);

    mutable std::mutex mutex_;
    std::map<kv2_option, entry> entries_;
    std::shared_ptr<reporting> reporting_;
};

}  // namespace kv2sim

// The common head of every handle with options: sensors, processing blocks
// and embedded filters start with it, so their pointers cast to kv2_options*.
struct kv2_options {
    static constexpr unsigned kMagic = 0x6b76326fu;
    explicit kv2_options(kv2sim::option_set* o) : magic(kMagic), options(o) {}
    kv2_options(const kv2_options&) = delete;
    ~kv2_options() { magic = 0; }
    unsigned magic;
    kv2sim::option_set* options;
};

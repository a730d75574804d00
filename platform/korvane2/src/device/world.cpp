/*
 * Keeps the process-wide set of simulated devices and the scene they share, and offers C entry
 * points to change both. A JSON description is checked and built into devices by load, which swaps
 * them in under mutex_; reset, plug and unplug then wake waiters and post listener notifications
 * after releasing that mutex. Devices that leave move to a retired list until nothing outside
 * holds them, their sensors or their profiles. Delayed arrivals run on their own threads under a
 * second mutex, and reset must cancel and join them before it takes the first one.
 */
#include "world.h"

#include "advanced_groups.h"
#include "ethernet_transport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api_guard.h"
#include "log.h"
#include "notifier.h"
#include "sensor.h"

namespace kv2sim {

namespace {
// These are atomics because noise_seed and noise_per_scene read them without the world's mutex,
// while load and the test entry point write them.
std::atomic<uint64_t> seed{1};
std::atomic<bool> per_scene{false};
std::atomic<recording_opener> opener{nullptr};

// A recording of the description that cannot be played: its own text
// names the file and says what is wrong with it.
struct recording_problem : api_error {
    // A type of its own lets the world's constructor tell a bad recording from other errors and
    // use the message as it stands.
    explicit recording_problem(const api_error& e) : api_error(e) {}
};

// A missing opener throws outside the try block, so it is not turned into a recording_problem.
// Only an api_error from the opener itself is.
std::shared_ptr<sim_device> open_named_recording(const std::string& file) {
    auto open = opener.load();
    if (!open) throw_not_implemented("recordings cannot be played back");
    try {
        return open(file);
    } catch (const api_error& e) {
        throw recording_problem(e);
    }
}
}  // namespace

// The atomic starts as a constant null before any dynamic initialisation runs, so an opener
// installed while the library loads is not overwritten later.
void set_recording_opener(recording_opener o) { opener.store(o); }

// Relaxed order is enough, since the number stands alone and no other data is published through
// it.
uint64_t noise_seed() { return seed.load(std::memory_order_relaxed); }
bool noise_per_scene() { return per_scene.load(std::memory_order_relaxed); }

// Only a leading brace, after blanks, marks the value as JSON: "  {}" is returned whole, blanks
// included, while "cam.json" or a text starting with "[" is taken as a file name. An unset or
// empty variable gives an empty string, which callers treat as an empty description.
std::string simulation_description_from_environment() {
    const char* v = std::getenv("KORVANE_SIM");
    if (!v || !*v) return {};
    std::string s(v);
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && s[first] == '{') return s;
    std::ifstream in(s);
    if (!in) throw_invalid_value("KORVANE_SIM names a file that cannot be read: " + s);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

world& world::instance() {
    static world* w = new world;  // lives to the end: sensor threads may still run at exit
    // Arrivals still waiting at exit are cancelled before the statics they
    // would use are gone.
    static const struct arrivals_closer {
        ~arrivals_closer() { w->cancel_arrivals(true); }
    } closer;
    return *w;
}

// Runs without mutex_, because the static initialisation in instance() lets no other thread see
// the object yet. Failures end up in problem_ instead of leaving the constructor. The two lists
// are dropped, as nobody can be listening.
world::world() {
    devices removed, added;
    std::string text;
    nlohmann::json j = nlohmann::json::object();
    try {
        text = simulation_description_from_environment();
        if (!text.empty()) j = nlohmann::json::parse(text);
        load(j, removed, added);
    } catch (const recording_problem& e) {
        connected_.clear();
        problem_ = std::string(e.what()) + " KORVANE_SIM is not a valid description with it: no camera is simulated.";
    } catch (const std::exception& e) {
        // A description that cannot be used is no camera at all: another
        // camera in its place would be calibrated or streamed unnoticed.
        connected_.clear();
        problem_ = std::string("KORVANE_SIM is not a valid description (") + e.what() + "): no camera is simulated";
    }
}

std::string world::problem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

// Needs mutex_ held, or the constructor's exclusive access. The first number is 231122070092 and
// the next 231122070093. Each device created uses one up, even if plug then refuses it as a
// duplicate.
std::string world::next_serial() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "2311220%05d", 70092 + next_serial_++);
    return buf;
}

// Builds a complete new set of devices from j and hands back the old and new sets for the caller
// to disconnect and announce. Callers hold mutex_, except the constructor. The connected devices
// and scene_ are replaced only after the last check, so a description that throws leaves them as
// they were.
void world::load(const nlohmann::json& j, devices& removed, devices& added) {
    if (!j.is_object()) throw_invalid_value("the simulation description must be a JSON object");
    // Unknown names are refused, so a misspelt "device" is an error and does not quietly produce
    // the default camera.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "scene" && it.key() != "seed" && it.key() != "noise" && it.key() != "devices" &&
            it.key() != "recordings")
            throw_invalid_value("unknown member \"" + it.key() + "\" of the simulation description");
    scene s;
    if (j.contains("scene")) s.apply(j["scene"]);
    if (j.contains("seed")) {
        // The parser stores a non-negative integer as unsigned, so 7 passes while -1 and 1.5 are
        // refused. Without a seed member the current seed stays, whereas a missing noise member
        // goes back to noise per frame.
        if (!j["seed"].is_number_unsigned()) throw_invalid_value("seed must be a non-negative integer");
        seed = j["seed"].get<uint64_t>();
    }
    bool by_scene = false;
    if (j.contains("noise")) {
        const auto& n = j["noise"];
        if (!n.is_string() || (n != "per_frame" && n != "per_scene"))
            throw_invalid_value("noise must be \"per_frame\" or \"per_scene\"");
        by_scene = n == "per_scene";
    }
    per_scene = by_scene;
    next_serial_ = 0;
    devices fresh;
    // A missing list means one default camera, but an empty list means none.
    if (j.contains("devices")) {
        if (!j["devices"].is_array()) throw_invalid_value("devices must be a list");
        for (const auto& d : j["devices"]) fresh.push_back(sim_device::create(d, s, next_serial()));
    } else {
        fresh.push_back(sim_device::create(nlohmann::json::object(), s, next_serial()));
    }
    for (size_t i = 0; i < fresh.size(); ++i)
        for (size_t k = i + 1; k < fresh.size(); ++k)
            if (fresh[i]->serial() == fresh[k]->serial())
                throw_invalid_value("two devices with serial number " + fresh[i]->serial());
    // Recordings play back as devices of their own, after the cameras (a
    // recording keeps the serial number of the camera it was made with).
    if (j.contains("recordings")) {
        if (!j["recordings"].is_array()) throw_invalid_value("recordings must be a list of file names");
        for (const auto& r : j["recordings"]) {
            if (!r.is_string()) throw_invalid_value("recordings must be a list of file names");
            fresh.push_back(open_named_recording(r.get<std::string>()));
        }
    }
    // From here the new world takes effect. The old devices go to retired_ as well as to removed,
    // so they outlive the caller's list if the program still holds parts of them.
    scene_ = s;
    removed = connected_;
    for (auto& d : connected_) retired_.push_back(d);
    connected_ = fresh;
    added = fresh;
}

// Returns a copy, so the caller can walk it without the lock, and its references keep the devices
// alive even if they are unplugged meanwhile.
world::devices world::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

std::shared_ptr<sim_device> world::wait_for_device() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases mutex_ and has no time limit. A reset to an empty world also wakes it, and
    // the condition then sends it back to waiting.
    plugged_.wait(lock, [&] { return !connected_.empty(); });
    return connected_.front();
}

// Must be called without mutex_, which it takes itself. Listeners are copied and called later, so
// one that is removed after the copy can still receive this change.
void world::announce(devices removed, devices added) {
    std::vector<listener> ls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : listeners_) ls.push_back(l.second);
    }
    if (removed.empty() && added.empty()) return;
    for (auto& l : ls) post_notification([l, removed, added] { l(removed, added); });
    // The notifications hold the devices that left until they have run.
    if (!ls.empty() && !removed.empty()) post_notification([this] { release_retired(); });
}

// Callers drop their own references first, or the device would count as held. It runs directly
// after an unplug or reset, and again behind the notifications, whose copies of the list may have
// kept a device from going the first time.
void world::release_retired() {
    // Each count of one is the owner's own reference, so a program that keeps a single profile
    // raises that count to 2 and retains the whole device. The loops use const references because
    // a copy would itself raise the count.
    const auto held = [](const std::shared_ptr<sim_device>& d) {
        if (d.use_count() > 1) return true;  // retired_ holds one
        for (const auto& s : d->sensors()) {
            if (s.use_count() > 1) return true;  // the device holds one
            for (const auto& p : s->profiles())
                if (p.use_count() > 1) return true;  // the sensor holds one
        }
        return false;
    };
    devices gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = retired_.begin(); it != retired_.end();)
            if (held(*it)) {
                ++it;
            } else {
                gone.push_back(std::move(*it));
                it = retired_.erase(it);
            }
    }
    // Destroyed outside the lock: their sensors join their threads.
    gone.clear();
}

// A null text reads the environment again, and an empty one gives the default camera. Parsing
// comes before anything is cancelled or cleared, so malformed JSON leaves waiting arrivals and the
// tables alone.
void world::reset(const std::string* text) {
    devices removed, added;
    {
        nlohmann::json j = nlohmann::json::object();
        std::string t = text ? *text : simulation_description_from_environment();
        if (!t.empty()) {
            try {
                j = nlohmann::json::parse(t);
            } catch (const nlohmann::json::exception& e) {
                throw_invalid_value(std::string("invalid simulation description: ") + e.what());
            }
        }
        // A new world brings new cameras: their persistent tables start
        // afresh, and cameras still restarting in the old one never arrive.
        cancel_arrivals();
        clear_advanced_groups();
        clear_eth_configurations();
        // Taken only after the arrivals are joined: one that is already inside plug() needs this
        // mutex to finish, and joining it with the lock held would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        load(j, removed, added);
        problem_.clear();
    }
    for (auto& d : removed) d->disconnect();  // outside the lock: a frame callback may call back in
    plugged_.notify_all();
    // Moving the lists away leaves no reference here that would make release_retired see the old
    // devices as held.
    announce(std::move(removed), std::move(added));
    release_retired();
}

// The scene, the serial number and the duplicate check are handled under one lock, so two plugs at
// once cannot both add the same number. Only connected devices are compared: a camera may return
// while the program still holds its retired predecessor.
std::shared_ptr<sim_device> world::plug(const nlohmann::json& d, std::shared_ptr<raw_data_responder> firmware) {
    std::shared_ptr<sim_device> dev;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dev = sim_device::create(d, scene_, next_serial(), std::move(firmware));
        for (const auto& c : connected_)
            if (c->serial() == dev->serial())
                throw_invalid_value("a device with serial number " + dev->serial() + " is already connected");
        connected_.push_back(dev);
    }
    plugged_.notify_all();
    announce({}, {dev});
    return dev;
}

void world::plug_later(nlohmann::json next, int delay_ms) {
    std::lock_guard<std::mutex> lock(arrivals_mutex_);
    if (closing_) return;
    // Arrivals that came are joined here, so restarts don't pile up threads.
    for (auto it = arrivals_.begin(); it != arrivals_.end();)
        if (it->done->load()) {
            // The flag is the thread's last step, so this join is short, and the thread no longer
            // needs the arrivals mutex held here.
            it->thread.join();
            it = arrivals_.erase(it);
        } else {
            ++it;
        }
    // Read under the lock, so that a cancel is noticed even before the new thread starts to wait:
    // if 3 was captured and a cancel makes it 4, the wait returns at once.
    const unsigned generation = arrivals_generation_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, next = std::move(next), delay_ms, generation, done] {
        bool cancelled;
        {
            std::unique_lock<std::mutex> wait(arrivals_mutex_);
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
            // Returns the condition's value: true after a cancel, false once the time is up. The
            // deadline is fixed beforehand, so stray wake-ups do not lengthen the delay.
            cancelled = arrivals_wake_.wait_until(wait, due, [&] { return arrivals_generation_ != generation; });
        }
        if (!cancelled) {
            // An exception that left the thread function would end the process.
            try {
                plug(next);
            } catch (const std::exception&) {
                // its serial number came back some other way meanwhile
            }
        }
        done->store(true);
    });
    arrivals_.push_back({std::move(t), std::move(done)});
}

// Threads are moved out under the lock and joined after it is released, because they need the same
// mutex to wake up. An arrival past its wait still plugs its camera in; a reset joins it first and
// then replaces that camera with the others. Once closing_ is set it stays set, and plug_later
// does nothing.
void world::cancel_arrivals(bool closing) {
    std::vector<arrival> waiting;
    {
        std::lock_guard<std::mutex> lock(arrivals_mutex_);
        ++arrivals_generation_;
        closing_ = closing_ || closing;
        waiting.swap(arrivals_);
    }
    arrivals_wake_.notify_all();
    for (auto& a : waiting)
        if (a.thread.get_id() == std::this_thread::get_id())
            a.thread.detach();  // a listener of this arrival resets the world: its thread ends by itself
        else
            a.thread.join();
}

// Removes the first match only. A recording may share the serial number of its camera, and load
// lists cameras before recordings, so there the camera goes first.
void world::unplug(const std::string& serial) {
    std::shared_ptr<sim_device> dev;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connected_.begin(); it != connected_.end(); ++it)
            if ((*it)->serial() == serial) {
                dev = *it;
                connected_.erase(it);
                retired_.push_back(dev);
                break;
            }
    }
    if (!dev) throw_invalid_value("no connected device has serial number " + serial);
    dev->disconnect();
    announce({dev}, {});
    // Drops the local reference, so that without listeners or outside holders the device is
    // destroyed by the next call.
    dev.reset();
    release_retired();
}

// With a serial number only that device changes, and cameras plugged in later still get the
// world's scene. Without one, the change goes to every connected device and to the scene for later
// ones.
void world::change_scene(const std::string* serial, const nlohmann::json& j) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial) {
        for (auto& d : connected_)
            if (d->serial() == *serial) return d->change_scene(j);
        throw_invalid_value("no connected device has serial number " + *serial);
    }
    scene s = scene_;
    s.apply(j);  // validates before anything changes
    for (auto& d : connected_) d->change_scene(j);
    scene_ = s;
}

// Numbers start at 1 and are not reused. A new listener hears only of later changes; connected()
// gives the devices already there.
int world::add_listener(listener l) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_[next_listener_] = std::move(l);
    return next_listener_++;
}

void world::remove_listener(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(id);
}

}  // namespace kv2sim

#include "api_export.h"

extern "C" {

KV2_API void kv2_test_reset_simulation(const char* json_description, kv2_error** error) {
    KV2_ENTRY(json_description);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (json_description) {
            std::string t(json_description);
            kv2sim::world::instance().reset(&t);
        } else {
            kv2sim::world::instance().reset(nullptr);
        }
    });
}

KV2_API void kv2_test_set_scene(const char* serial, const char* json_scene, kv2_error** error) {
    KV2_ENTRY(serial, json_scene);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::require(json_scene, "json_scene");
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(json_scene);
        } catch (const nlohmann::json::exception& e) {
            kv2sim::throw_invalid_value(std::string("invalid scene: ") + e.what());
        }
        // Null means the whole world, but an empty string is looked up as a serial number. The
        // string built for null is never used, as null is passed on in its place.
        std::string s = serial ? serial : "";
        kv2sim::world::instance().change_scene(serial ? &s : nullptr, j);
    });
}

KV2_API const char* kv2_test_plug_device(const char* json_device, kv2_error** error) {
    KV2_ENTRY(json_device);
    return KV2_GUARD(error, nullptr, [&]() -> const char* {
        nlohmann::json j = nlohmann::json::object();
        if (json_device) {
            try {
                j = nlohmann::json::parse(json_device);
            } catch (const nlohmann::json::exception& e) {
                kv2sim::throw_invalid_value(std::string("invalid device description: ") + e.what());
            }
        }
        return kv2sim::world::instance().plug(j)->serial().c_str();
    });
}

KV2_API void kv2_test_unplug_device(const char* serial, kv2_error** error) {
    KV2_ENTRY(serial);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // Checked before the call, which builds a std::string from the pointer and must not do so
        // from null.
        kv2sim::require(serial, "serial");
        kv2sim::world::instance().unplug(serial);
    });
}

// Takes effect for the next reader of the seed and does not create the world. If the world is
// first made afterwards, a seed in its description replaces this one.
KV2_API void kv2_test_set_noise_seed(uint64_t s) { kv2sim::seed.store(s); }

}

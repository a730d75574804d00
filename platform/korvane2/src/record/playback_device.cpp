// Playback devices: a device made from a recording, whose sensors and
// profiles are the recorded ones and whose frames come from its player.
#include "playback_device.h"

#include <korvane2/kv2_record_playback.h>

#include <algorithm>
#include <condition_variable>

#include "api_export.h"
#include "api_guard.h"
#include "bag_player.h"
#include "device.h"
#include "sensor.h"
#include "world.h"

namespace kv2sim {

namespace {

// The player of a playback device: the only playback source there is.
std::shared_ptr<bag_player> player_of(const sim_device& device) {
    // The cast is unchecked, so a device's player must be a bag_player or null; a null pointer
    // passes through as null.
    return std::static_pointer_cast<bag_player>(device.player());
}

// A sensor of a recording. Started, it takes the frames the player hands it
// for its open profiles; the first start plays the file from its start, the
// last stop stops the playback.
class playback_sensor final : public sim_sensor {
public:
    playback_sensor(std::shared_ptr<sim_device> device, std::string name, std::vector<int> extensions)
        : sim_sensor(std::move(device), std::move(name)), extensions_(std::move(extensions)) {}

    // Registers one recorded stream as a profile and returns that same object, which deliver()
    // later recognises by its address. Streams of one sensor may each carry depth units or a
    // baseline; the first positive value sets the option and later ones are ignored.
    std::shared_ptr<kv2_stream_profile> add_recorded(const recorded_stream& s) {
        // The view is a plain number from the file, so it is range-checked before the cast to the
        // enum. Anything outside 0 to motion creates the profile as a colour view and is then
        // marked as having none.
        const bool known_view = s.view >= 0 && s.view <= static_cast<int>(viewpoint::motion);
        auto p = add_profile(s.stream, s.index, s.format, s.width, s.height, s.fps, true,
                             known_view ? static_cast<viewpoint>(s.view) : viewpoint::color);
        if (!known_view) p->view = viewpoint::none;
        if (s.has_intrinsics) p->intrinsics = s.intrinsics;
        // Minimum, maximum and default are all the recorded value and the step is 0, so the option
        // can report just that one value.
        if (s.depth_units > 0 && !options_.supports(KV2_OPTION_DEPTH_UNITS))
            options_.add({KV2_OPTION_DEPTH_UNITS, s.depth_units, s.depth_units, 0, s.depth_units,
                          "Number of meters represented by a single depth unit", true});
        if (s.baseline_mm > 0 && !options_.supports(KV2_OPTION_STEREO_BASELINE))
            options_.add({KV2_OPTION_STEREO_BASELINE, s.baseline_mm, s.baseline_mm, 0, s.baseline_mm,
                          "Distance in mm between the stereo imagers", true});
        return p;
    }

    // The recorded extension numbers add to what the base class answers; they never take an
    // extension away.
    bool is_extendable_to(kv2_extension e) const override {
        return std::find(extensions_.begin(), extensions_.end(), static_cast<int>(e)) != extensions_.end() ||
               sim_sensor::is_extendable_to(e);
    }

    void start(frame_sink sink) override {
        if (active_profiles().empty()) throw_wrong_sequence("sensor " + name() + " is not open");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (sink_) throw_wrong_sequence("sensor " + name() + " is already streaming");
            // The sink has to be in place before the player starts, or deliver() would drop the
            // first frames for want of one. The player is then started outside the lock, because
            // deliver() takes the same mutex.
            sink_ = std::move(sink);
        }
        if (auto p = player()) p->start();
    }

    // Ends streaming in three steps: wait for callbacks under way, clear the sink, then stop the
    // player if no other sensor of the device still streams. The sink is moved to a local so that
    // it is destroyed without the lock held.
    void stop() override {
        frame_sink sink;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!sink_) throw_wrong_sequence("sensor " + name() + " is not streaming");
            // Called from its own callback, stop() would wait below for a delivery that cannot
            // finish until stop() returns.
            if (delivering_ && delivering_on_ == std::this_thread::get_id())
                throw_wrong_sequence("a sensor cannot be stopped from its own frame callback");
            // Once this wait is over and the sink is cleared under the same lock, no further
            // callback can begin.
            idle_.wait(lock, [&] { return delivering_ == 0; });
            sink = std::move(sink_);
            // A moved-from sink need not test as empty, and emptiness is what start(), streaming()
            // and close() take to mean stopped.
            sink_ = nullptr;
        }
        auto dev = device();
        if (!dev) return;
        bool any = false;
        // This sensor counts as stopped here, since its sink is already cleared. streaming() locks
        // mutex_, which is not recursive, so the lock above must have been released by now.
        for (const auto& s : dev->sensors()) any |= s->streaming();
        if (!any && dev->player()) dev->player()->stop();
        // `sink` (and the callback it holds) is released here, after its last call.
    }

    bool streaming() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(sink_);
    }

    void close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (sink_) throw_wrong_sequence("sensor " + name() + " is streaming; stop it before closing");
        }
        sim_sensor::close();
    }

    // Nothing to do: the sensor keeps its sink and its open profiles.
    void disconnect() override {}

    // A frame of the recording for one of this sensor's profiles; dropped
    // when the sensor does not stream that profile.
    void deliver(const std::shared_ptr<kv2_stream_profile>& profile, frame_ref f) {
        // Profiles are compared by pointer, so a different object with equal settings would not
        // match.
        const auto open = active_profiles();
        if (std::find(open.begin(), open.end(), profile) == open.end()) return;
        frame_sink sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sink_) return;
            // The sink is copied and called without the lock, so a callback may ask this sensor
            // whether it is streaming without blocking itself. The counter raised here is what
            // keeps stop() waiting meanwhile.
            sink = sink_;
            ++delivering_;
            delivering_on_ = std::this_thread::get_id();
        }
        f->profile = profile;
        f->sensor = weak_from_this();
        publish(f.get());
        // Ownership of the frame passes to the sink, so f must not be used after this line.
        sink(f.release_ownership());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The count drops under the mutex so that a stop() about to wait cannot miss the
            // change.
            --delivering_;
        }
        idle_.notify_all();
    }

protected:
    void render(const kv2_stream_profile&, kv2_frame&, uint64_t) override {}  // frames come from the file
    void prepare(const kv2_stream_profile&) override {}

private:
    // Null once the device is gone, which callers have to check.
    std::shared_ptr<bag_player> player() const {
        auto dev = device();
        return dev ? player_of(*dev) : nullptr;
    }

    std::vector<int> extensions_;
    // Guards sink_, delivering_ and delivering_on_; mutable because streaming() is const and locks
    // it.
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    frame_sink sink_;
    // Sink calls in progress; stop() waits until this is 0.
    int delivering_ = 0;
    std::thread::id delivering_on_;
};

}  // namespace

// Builds the device in a fixed order: the player first, as it reads the contents, then the device
// with its sensors, and last the delivery callback, which needs the finished sensors.
std::shared_ptr<sim_device> open_recording(const std::string& file) {
    auto player = std::make_shared<bag_player>(file);
    const auto& rec = player->contents();
    std::map<kv2_camera_info, std::string> info;
    // Identifiers outside the known range are dropped instead of being cast to an enum value that
    // does not exist.
    for (const auto& [id, text] : rec.device_info)
        if (id >= 0 && id < KV2_CAMERA_INFO_COUNT) info[static_cast<kv2_camera_info>(id)] = text;
    if (!info.count(KV2_CAMERA_INFO_NAME)) info[KV2_CAMERA_INFO_NAME] = "Recorded device";
    if (!info.count(KV2_CAMERA_INFO_SERIAL_NUMBER)) info[KV2_CAMERA_INFO_SERIAL_NUMBER] = "Unknown";
    // The recording is no camera: no link, no firmware to talk to.
    for (auto i : {KV2_CAMERA_INFO_PHYSICAL_PORT, KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR, KV2_CAMERA_INFO_CONNECTION_TYPE,
                   KV2_CAMERA_INFO_IP_ADDRESS, KV2_CAMERA_INFO_SUBNET_MASK, KV2_CAMERA_INFO_DEBUG_OP_CODE})
        info.erase(i);
    // Set after the erase above, so the port shows the file path in place of the recorded camera's
    // port.
    info[KV2_CAMERA_INFO_PHYSICAL_PORT] = file;

    // Sensors in the order the recording names them, each with its streams.
    std::vector<std::pair<std::shared_ptr<playback_sensor>, std::shared_ptr<kv2_stream_profile>>> targets;
    // Groups streams by sensor name and adds one target for each stream, in stream order. Streams
    // on sensors A, B, A give two sensors and three targets, with targets 0 and 2 sharing sensor
    // A.
    auto make_sensors = [&](const std::shared_ptr<sim_device>& dev) {
        std::vector<std::pair<std::string, std::shared_ptr<playback_sensor>>> named;
        std::vector<std::shared_ptr<sim_sensor>> sensors;
        for (const auto& s : rec.streams) {
            auto it = std::find_if(named.begin(), named.end(), [&](const auto& e) { return e.first == s.sensor; });
            if (it == named.end()) {
                auto sensor = std::make_shared<playback_sensor>(dev, s.sensor, s.sensor_extensions);
                named.emplace_back(s.sensor, sensor);
                sensors.push_back(sensor);
                it = std::prev(named.end());
            }
            targets.emplace_back(it->second, it->second->add_recorded(s));
        }
        return sensors;
    };
    // A missing or non-positive baseline falls back to 0.05 m. The sensors must have been made by
    // the time this returns, because targets is read next.
    auto dev = sim_device::create_playback(std::move(info), rec.baseline_m > 0 ? rec.baseline_m : 0.05, player,
                                           make_sensors);
    // The callback is kept by the player, so it holds the sensors weakly and does not prolong
    // their lives; frames for a sensor that is gone are dropped.
    std::vector<std::pair<std::weak_ptr<playback_sensor>, std::shared_ptr<kv2_stream_profile>>> weak_targets;
    for (const auto& [sensor, profile] : targets) weak_targets.emplace_back(sensor, profile);
    player->set_delivery([weak_targets](size_t stream, frame_ref f) {
        // The stream number is the position in the recording's stream list, the order in which
        // targets was filled; at() throws if it is out of range.
        const auto& [sensor, profile] = weak_targets.at(stream);
        if (auto s = sensor.lock()) s->deliver(profile, std::move(f));
    });
    return dev;
}

namespace {
// The world opens the recordings its description names through this.
[[maybe_unused]] const bool opener_installed = (set_recording_opener(&open_recording), true);
}  // namespace

}  // namespace kv2sim

namespace {

// Rejects a null handle and a device without a player, so the entry points below can use the
// result directly.
kv2sim::bag_player& player_of(const kv2_device* device) {
    auto& d = *kv2sim::require(device, "device").device;
    if (!d.player()) kv2sim::throw_invalid_value("device " + d.serial() + " is not a playback device");
    return *kv2sim::player_of(d);
}

}  // namespace

extern "C" {

KV2_API const char* kv2_playback_device_get_file_path(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&] { return player_of(device).file().c_str(); });
}

KV2_API unsigned long long kv2_playback_get_duration(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, 0ull, [&] { return static_cast<unsigned long long>(player_of(device).duration()); });
}

KV2_API unsigned long long kv2_playback_get_position(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    // A failed call also yields 0, so callers need the error to tell it from a position at the
    // start.
    return KV2_GUARD(error, 0ull, [&] { return static_cast<unsigned long long>(player_of(device).position()); });
}

KV2_API void kv2_playback_seek(const kv2_device* device, long long time_ns, kv2_error** error) {
    KV2_ENTRY(device, time_ns);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { player_of(device).seek(time_ns); });
}

KV2_API void kv2_playback_device_pause(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { player_of(device).pause(); });
}

KV2_API void kv2_playback_device_resume(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& player = player_of(device);
        // A stopped playback whose sensors are still started plays again from the start.
        bool started = false;
        // player_of() has already rejected a null handle, so the device can be read here.
        for (const auto& s : device->device->sensors()) started |= s->streaming();
        if (player.status() == KV2_PLAYBACK_STATUS_STOPPED && started) player.start();
        else player.resume();
    });
}

KV2_API void kv2_playback_device_stop(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    // Stops the player alone. The sensors keep their sinks and still count as streaming, which is
    // what lets a later resume play from the start.
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { player_of(device).stop(); });
}

KV2_API void kv2_playback_device_set_playback_speed(const kv2_device* device, float speed, kv2_error** error) {
    KV2_ENTRY(device, speed);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { player_of(device).set_speed(speed); });
}

KV2_API void kv2_playback_device_set_real_time(const kv2_device* device, int real_time, kv2_error** error) {
    KV2_ENTRY(device, real_time);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { player_of(device).set_real_time(real_time != 0); });
}

KV2_API kv2_playback_status kv2_playback_device_get_current_status(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, KV2_PLAYBACK_STATUS_UNKNOWN, [&] { return player_of(device).status(); });
}

}

#pragma once
// The simulated world: the devices plugged in now and the scene they look
// at. Made on first use from the description named by KORVANE_SIM.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "device.h"
#include "scene.h"

namespace kv2sim {

// How a recording that the world's description names becomes a playback
// device; installed by the recording side when the library loads.
using recording_opener = std::shared_ptr<sim_device> (*)(const std::string& file);
void set_recording_opener(recording_opener opener);

class world {
public:
    using devices = std::vector<std::shared_ptr<sim_device>>;
    // Called (on the notification thread) with the devices that left and came.
    using listener = std::function<void(const devices& removed, const devices& added)>;

    static world& instance();

    devices connected() const;
    // Why the description KORVANE_SIM names cannot be used (the world then
    // holds no camera); empty when it was used, or a reset replaced it.
    std::string problem() const;
    // Blocks until a device is connected and returns the first one.
    std::shared_ptr<sim_device> wait_for_device();

    void reset(const std::string* json_description);
    // `firmware`: that of a camera coming back from a restart, flash and all.
    std::shared_ptr<sim_device> plug(const nlohmann::json& device_description,
                                     std::shared_ptr<raw_data_responder> firmware = nullptr);
    void unplug(const std::string& serial);
    // Plugs `device_description` in after `delay_ms` on a thread of the
    // world's own, as a camera comes back from a restart. A reset of the
    // world, or the end of the process, cancels arrivals still waiting.
    void plug_later(nlohmann::json device_description, int delay_ms);
    void change_scene(const std::string* serial, const nlohmann::json& scene);

    int add_listener(listener l);
    void remove_listener(int id);

private:
    world();
    void load(const nlohmann::json& description, devices& removed, devices& added);
    void announce(devices removed, devices added);
    std::string next_serial();
    // Cancels the waiting arrivals and joins their threads; `closing`: for
    // good, as the process ends.
    void cancel_arrivals(bool closing = false);
    // Destroys the devices of retired_ that nothing outside the world holds
    // any more: neither the device, nor a sensor of it, nor one of the
    // sensors' profiles (which every frame and profile list of it holds).
    void release_retired();

    mutable std::mutex mutex_;
    std::condition_variable plugged_;
    devices connected_;
    // Devices that left (unplugged, or replaced by a reset) stay alive while
    // the program still holds something of them, so that profiles and frames
    // taken from them remain valid; release_retired() drops the others.
    devices retired_;
    scene scene_;
    std::string problem_;
    int next_serial_ = 0;
    std::map<int, listener> listeners_;
    int next_listener_ = 1;

    std::mutex arrivals_mutex_;
    std::condition_variable arrivals_wake_;
    struct arrival {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<arrival> arrivals_;
    unsigned arrivals_generation_ = 0;  // bumped by each cancel
    bool closing_ = false;              // the process is ending
};

// The JSON description text of KORVANE_SIM: the variable's value when it is
// a JSON object, else the content of the file it names; empty when unset.
std::string simulation_description_from_environment();

}  // namespace kv2sim

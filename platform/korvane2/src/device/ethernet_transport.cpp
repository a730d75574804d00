/*
 * Answers whether a camera is linked over Ethernet and how fast, and gives such a camera's sensors
 * their transport and trigger options. The connection type is the gate for all of it: for another
 * device add_ethernet_options adds nothing and the link speed falls back to 0.
 */
#include "ethernet_transport.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "device.h"
#include "log.h"

namespace kv2sim {

bool is_ethernet_device(const sim_device& device) {
    return device.supports_info(KV2_CAMERA_INFO_CONNECTION_TYPE) &&
           device.info(KV2_CAMERA_INFO_CONNECTION_TYPE) == "Ethernet";
}

int ethernet_link_speed(const sim_device& device) {
    // The description must be valid JSON, or parse throws. An integer such as 2500 is returned as
    // it is; a missing key, a text or a fraction gives the fallback.
    const auto d = nlohmann::json::parse(device.description());
    const int fallback = is_ethernet_device(device) ? 1000 : 0;
    const auto it = d.find("link_speed_mbps");
    return it != d.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

void add_ethernet_options(option_set& options, const sim_device& device, const std::string& sensor_name, bool stereo) {
    if (!is_ethernet_device(device)) return;
    const std::string who = sensor_name + " of " + device.serial();
    options.add({KV2_OPTION_INTER_PACKET_DELAY, 0, 1500, 1, 0, "Inter-packet delay of the stream channel (usec)"});
    options.add({KV2_OPTION_PACKET_SIZE, 500, 9000, 1, 1500, "Packet size of the stream channel (bytes)"});
    options.add({KV2_OPTION_SYNC_MODE, 0, 2, 1, 0, "Frame synchronisation: 0:Free run, 1:External trigger, 2:Software and external trigger",
                 false, {{0, "Free run"}, {1, "External trigger"}, {2, "Software and external trigger"}}});
    // Writing 1 fires one trigger; the option reads 0 again afterwards.
    auto fired = std::make_shared<std::atomic<int>>(0);
    // The callback refers to the option set itself, so the set must stay at its address as long as
    // the option can be written. The counter is shared so that copies of the callback go on
    // counting together.
    options.add({KV2_OPTION_SOFTWARE_TRIGGER, 0, 1, 1, 0, "Fires the software trigger when set to 1"},
                [&options, fired, who](float v) {
                    // Writing 0 does nothing: no count, no log line.
                    if (v != 1) return;
                    const int n = ++*fired;
                    options.store(KV2_OPTION_SOFTWARE_TRIGGER, 0);
                    log(KV2_LOG_SEVERITY_DEBUG, "software trigger " + std::to_string(n) + " fired on " + who);
                });
    if (!stereo)
        options.add({KV2_OPTION_INTER_CAM_SYNC_MODE, 0, 3, 1, 0,
                     "Inter-camera synchronization mode: 0:Default, 1:Master, 2:Slave, 3:Full Slave"});
    if (stereo)
        options.add({KV2_OPTION_SOFTWARE_TRIGGER_ALL_SENSORS, 0, 1, 1, 1,
                     "Software trigger forwarded: 1:to all sensors, 0:to the stereo module only"});
    options.add({KV2_OPTION_EXTERNAL_EVENT_BURST_COUNT, 1, 10000, 1, 1, "Frames per external event in burst mode"});
}

}  // namespace kv2sim

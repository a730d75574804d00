#pragma once
// Options of the Ethernet cameras' sensors: packet transport, frame
// synchronisation and the software trigger.
#include <memory>
#include <string>

#include "option_set.h"

namespace kv2sim {

class sim_device;

// True for a device connected over Ethernet.
bool is_ethernet_device(const sim_device& device);

// Speed of the camera's Ethernet link, Mbit/s: the description's
// "link_speed_mbps" (1000 for a camera connected over Ethernet, else 0).
int ethernet_link_speed(const sim_device& device);

// Forgets every camera's stored network configuration (a new world's
// cameras start from their factory settings).
void clear_eth_configurations();

// Adds the transport and trigger options to a sensor of an Ethernet camera
// (nothing for other cameras). `stereo`: the stereo module, which also
// chooses whether its software trigger is forwarded to every sensor.
void add_ethernet_options(option_set& options, const sim_device& device, const std::string& sensor_name, bool stereo);

}  // namespace kv2sim

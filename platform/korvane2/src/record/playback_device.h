#pragma once
// Playback devices: a device made from a recording made by a record device;
// its sensors and profiles are the recorded ones.
#include <memory>
#include <string>

namespace kv2sim {

class sim_device;

std::shared_ptr<sim_device> open_recording(const std::string& file);

}  // namespace kv2sim

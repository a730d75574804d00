#pragma once
// A device's settings as JSON text: the values of its sensors' writable
// options, by sensor and option name, in a stable layout:
//   {"advanced": {"<group>": {"<field>": <value>, ...}, ...},
//    "sensors": {"<sensor name>": {"<option name>": <value>, ...}, ...}, "version": 1}
// "advanced" is there while advanced mode is on.
// Members are sorted by key and written with an indent of 4.
#include <string>

namespace kv2sim {

class sim_device;

std::string serialize_settings(const sim_device& device);
// Applies settings text: every named value is checked (sensor and option
// known, writable, a number within its range) before any is set. Members
// other than "sensors" and "version" belong to other layers (a viewer's
// stream selection, presets) and are left alone.
void load_settings(sim_device& device, const std::string& text);

}  // namespace kv2sim

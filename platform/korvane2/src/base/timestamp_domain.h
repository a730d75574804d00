// The clock a simulated camera stamps its frames with.
#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

#include "korvane2/kv2_types.h"

namespace kv2sim {

// The "timestamp_domain" member of a device description ("hardware_clock",
// the default, "system_time" or "global_time").
kv2_timestamp_domain parse_timestamp_domain(const nlohmann::json& description);

// The timestamp in milliseconds of a frame made at `when` by a device whose
// hardware clock started at `epoch`: time since the epoch on the hardware
// and global clocks, host time since 1970 in the system-time domain.
double frame_timestamp(kv2_timestamp_domain domain, std::chrono::steady_clock::time_point epoch,
                       std::chrono::steady_clock::time_point when);

}  // namespace kv2sim

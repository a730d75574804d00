/*
 * Reads the clock domain from a device description and computes frame timestamps in it, both from
 * steady-clock times, so that only the system-time domain consults the host's wall clock.
 */
#include "timestamp_domain.h"

#include <string>

#include "api_guard.h"

namespace kv2sim {

kv2_timestamp_domain parse_timestamp_domain(const nlohmann::json& d) {
    if (!d.contains("timestamp_domain")) return KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    const auto& v = d["timestamp_domain"];
    // A value that is not text matches none of the names and ends in the same error as an unknown
    // name.
    const std::string name = v.is_string() ? v.get<std::string>() : std::string();
    if (name == "hardware_clock") return KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK;
    if (name == "system_time") return KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME;
    if (name == "global_time") return KV2_TIMESTAMP_DOMAIN_GLOBAL_TIME;
    throw_invalid_value("timestamp_domain must be \"hardware_clock\", \"system_time\" or \"global_time\"");
}

double frame_timestamp(kv2_timestamp_domain domain, std::chrono::steady_clock::time_point epoch,
                       std::chrono::steady_clock::time_point when) {
    using ms = std::chrono::duration<double, std::milli>;
    if (domain != KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME) return ms(when - epoch).count();
    // The steady clock has no calendar meaning, so the frame's age is taken on it and subtracted
    // from the wall clock: a frame made 40 ms ago gets the host time of 40 ms ago.
    const auto age = std::chrono::steady_clock::now() - when;
    return ms(std::chrono::system_clock::now().time_since_epoch() - age).count();
}

}  // namespace kv2sim

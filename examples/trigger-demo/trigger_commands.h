// The trigger example's device recognition, command table and packet timing.
#pragma once

#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <kvwrap/kvwrap.h>

namespace trigger_demo {

using command_table = std::vector<std::pair<std::string, std::string>>;

inline bool search(const std::string& text, const char* pattern) {
    return std::regex_search(text, std::regex(pattern, std::regex::ECMAScript));
}

inline bool is_series(const std::string& name) { return search(name, "OLVARA Ulvor-[A-Z][0-9]"); }
inline bool is_d5(const std::string& name) { return search(name, "OLVARA Ulvor-D5"); }
inline bool is_f5(const std::string& name) { return search(name, "OLVARA Ulvor-F5"); }
inline bool is_version_a(const std::string& version) {
    return search(version, "HW:[1-9].[1-9]_FW:[1-9].[1-9][1-9].[0-9].[0-9]");
}
inline bool is_version_b(const std::string& version) {
    return search(version, "HW:[1-9].[1-9]_FW:[1-9].(?:(?:[5-9])|(?:[1-9][1-9])).[0-9].[0-9]");
}
// A D5 camera with a firmware of version A; an F5 camera with one of version B.
inline bool test_da(const std::string& name, const std::string& version) { return is_d5(name) && is_version_a(version); }
inline bool test_fb(const std::string& name, const std::string& version) { return is_f5(name) && is_version_b(version); }

// Inter-packet delay for a packet size, in the camera's units.
inline float calc_inter_packet_delay(int multiplier, int packet_size) {
    const float bits = static_cast<float>(packet_size + 38) * 8;
    const float per_packet = static_cast<float>(bits / 1000.0);
    const float rounded = static_cast<float>(std::ceil(per_packet + 0.5));
    return rounded * static_cast<float>(multiplier);
}

inline command_table build_command_table() {
    return {{"a|A", "Change Software Trigger Mode For All Sensors "},
            {"s|S", "Change Software Trigger Mode For Stereo Sensor Only "},
            {"d|D", "Execute Stereo Software Trigger"},
            {"r|R", "Execute RGB Software Trigger"},
            {"g|G", "Set To GenLock Mode"},
            {"b|B", "Set To External Event Burst Mode"},
            {"e|E", "Set to External Event Mode, Default Settings"},
            {"w|W", "Set Syncer Mode To Wait For Full Frameset"},
            {"n|N", "Set Syncer Mode To Default"},
            {"h|H", "Help"}};
}

inline std::string device_display_name(const kv2::device& dev) {
    const std::string name = dev.supports(KV2_CAMERA_INFO_NAME) ? dev.get_info(KV2_CAMERA_INFO_NAME) : "Unknown Device";
    const std::string serial =
        dev.supports(KV2_CAMERA_INFO_SERIAL_NUMBER) ? dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER) : "########";
    return name + " #" + serial;
}

}  // namespace trigger_demo

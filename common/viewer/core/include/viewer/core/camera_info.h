// Camera information texts of devices and sensors as the panels show them.
#pragma once

#include <kvwrap/kvwrap.h>

#include <string>

namespace kv2::detail {

// The text of `id`, or an empty text when the owner does not report it.
template <class T>
std::string info_or_empty(const T& owner, kv2_camera_info id) {
    if (!owner.supports(id)) return {};
    const char* v = owner.get_info(id);
    return v ? v : "";
}

inline std::string sensor_name(const kv2::sensor& s) { return info_or_empty(s, static_cast<kv2_camera_info>(0)); }

}  // namespace kv2::detail

// Auto-exposure control of advanced mode: the mean-intensity set point that
// the camera's auto exposure aims at. The firmware keeps it per camera, so
// it outlives the restart that switching advanced mode causes.
#include <map>
#include <mutex>
#include <string>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"

namespace {

constexpr uint32_t kSetPointMin = 0;
constexpr uint32_t kSetPointMax = 4095;
constexpr uint32_t kSetPointDefault = 1000;

std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, uint32_t>& set_points() {
    static std::map<std::string, uint32_t> s;
    return s;
}

kv2sim::sim_device& advanced_camera(const kv2_device* d) {
    auto& dev = *kv2sim::require(d, "device").device;
    if (!dev.connected()) kv2sim::throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!dev.is_extendable_to(KV2_EXTENSION_ADVANCED_MODE))
        kv2sim::throw_invalid_value("device " + dev.serial() + " has no advanced mode");
    if (dev.info(KV2_CAMERA_INFO_ADVANCED_MODE) != "YES")
        kv2sim::throw_wrong_sequence("advanced mode of device " + dev.serial() + " is off");
    return dev;
}

}  // namespace

extern "C" {

KV2_API void kv2_set_ae_control(kv2_device* device, const kv2_ae_control_group* group, kv2_error** error) {
    KV2_ENTRY(device, group);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = advanced_camera(device);
        const uint32_t v = kv2sim::require(group, "group").mean_intensity_set_point;
        if (v > kSetPointMax) kv2sim::throw_invalid_value("mean intensity set point out of range");
        std::lock_guard<std::mutex> lock(store_mutex());
        set_points()[dev.serial()] = v;
    });
}

KV2_API void kv2_get_ae_control(kv2_device* device, kv2_ae_control_group* group, int mode, kv2_error** error) {
    KV2_ENTRY(device, group, mode);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = advanced_camera(device);
        auto& out = kv2sim::require(group, "group");
        if (mode == KV2_ADVANCED_MODE_GET_MINIMUM) {
            out.mean_intensity_set_point = kSetPointMin;
        } else if (mode == KV2_ADVANCED_MODE_GET_MAXIMUM) {
            out.mean_intensity_set_point = kSetPointMax;
        } else if (mode == KV2_ADVANCED_MODE_GET_CURRENT) {
            std::lock_guard<std::mutex> lock(store_mutex());
            auto it = set_points().find(dev.serial());
            out.mean_intensity_set_point = it == set_points().end() ? kSetPointDefault : it->second;
        } else {
            kv2sim::throw_invalid_value("unknown advanced-mode getter mode");
        }
    });
}

}

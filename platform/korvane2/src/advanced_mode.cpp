// Advanced mode: the switch of the series' depth cameras. Switching restarts
// the camera: it leaves and comes back with the same serial number, its
// camera information ADVANCED_MODE changed.
#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "world.h"

namespace {

kv2sim::sim_device& camera_of(const kv2_device* d) {
    auto& dev = *kv2sim::require(d, "device").device;
    if (!dev.connected()) kv2sim::throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!dev.is_extendable_to(KV2_EXTENSION_ADVANCED_MODE))
        kv2sim::throw_invalid_value("device " + dev.serial() + " has no advanced mode");
    return dev;
}

bool advanced_mode_on(const kv2sim::sim_device& dev) { return dev.info(KV2_CAMERA_INFO_ADVANCED_MODE) == "YES"; }

}  // namespace

extern "C" {

KV2_API void kv2_toggle_advanced_mode(kv2_device* device, int enable, kv2_error** error) {
    KV2_ENTRY(device, enable);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = camera_of(device);
        if (advanced_mode_on(dev) == (enable != 0)) return;
        auto description = nlohmann::json::parse(dev.description());
        description["serial"] = dev.serial();
        description["advanced_mode"] = enable != 0;
        const std::string serial = dev.serial();
        auto& w = kv2sim::world::instance();
        w.unplug(serial);
        w.plug(description);
    });
}

KV2_API void kv2_is_enabled(kv2_device* device, int* enabled, kv2_error** error) {
    KV2_ENTRY(device, enabled);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::require(enabled, "enabled") = advanced_mode_on(camera_of(device)) ? 1 : 0;
    });
}

}

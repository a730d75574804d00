// Hardware reset: the camera leaves and comes back as it was described, with
// the same serial number; streams it had running are gone.
#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "world.h"

extern "C" {

KV2_API void kv2_hardware_reset(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = *kv2sim::require(device, "device").device;
        if (!dev.connected()) kv2sim::throw_disconnected("device " + dev.serial() + " is disconnected");
        auto description = nlohmann::json::parse(dev.description());
        description["serial"] = dev.serial();
        description["advanced_mode"] = dev.info(KV2_CAMERA_INFO_ADVANCED_MODE) == "YES";
        const std::string serial = dev.serial();
        auto& w = kv2sim::world::instance();
        w.unplug(serial);
        w.plug(description);
    });
}

}

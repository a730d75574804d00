// Advanced mode: the switch of the series' depth cameras. Switching restarts
// the camera: it leaves and comes back with the same serial number, its
// camera information ADVANCED_MODE changed.
#include <nlohmann/json.hpp>

#include <korvane2/kv2_advanced_mode.h>

#include "advanced_groups.h"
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
        // The camera restarts into the other mode; its flash (calibration
        // tables and all) stays as it was.
        auto firmware = dev.responder();
        auto& w = kv2sim::world::instance();
        w.unplug(serial);
        w.plug(description, std::move(firmware));
    });
}

KV2_API void kv2_is_enabled(kv2_device* device, int* enabled, kv2_error** error) {
    KV2_ENTRY(device, enabled);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        kv2sim::require(enabled, "enabled") = advanced_mode_on(camera_of(device)) ? 1 : 0;
    });
}

}

namespace {

// A group read or written through the C API: advanced mode must be on.
kv2sim::sim_device& advanced_camera(const kv2_device* d) {
    auto& dev = camera_of(d);
    if (!advanced_mode_on(dev)) kv2sim::throw_wrong_sequence("advanced mode of device " + dev.serial() + " is off");
    return dev;
}

template <class Group>
void get_group(const char* key, kv2_device* device, Group* group, int mode) {
    auto& dev = advanced_camera(device);
    const auto& layout = kv2sim::advanced_group(key);
    static_assert(sizeof(Group) % 4 == 0, "groups are records of 32-bit fields");
    if (layout.fields.size() * 4 != sizeof(Group)) kv2sim::throw_invalid_value("group layout mismatch");
    kv2sim::read_group(dev.serial(), layout, mode, &kv2sim::require(group, "group"));
}

template <class Group>
void set_group(const char* key, kv2_device* device, const Group* group) {
    auto& dev = advanced_camera(device);
    const auto& layout = kv2sim::advanced_group(key);
    if (layout.fields.size() * 4 != sizeof(Group)) kv2sim::throw_invalid_value("group layout mismatch");
    kv2sim::write_group(dev.serial(), layout, &kv2sim::require(group, "group"));
}

}  // namespace

#define KV2_ADVANCED_GROUP(name, type, key)                                                                  \
    KV2_API void kv2_get_##name(kv2_device* device, type* group, int mode, kv2_error** error) {               \
        KV2_ENTRY(device, group, mode);                                                                        \
        return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { get_group(key, device, group, mode); });          \
    }                                                                                                          \
    KV2_API void kv2_set_##name(kv2_device* device, const type* group, kv2_error** error) {                    \
        KV2_ENTRY(device, group);                                                                              \
        return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { set_group(key, device, group); });                \
    }

extern "C" {
KV2_ADVANCED_GROUP(depth_control, kv2_depth_control_group, "depth-control")
KV2_ADVANCED_GROUP(rsm, kv2_rsm_group, "rsm")
KV2_ADVANCED_GROUP(rau_support_vector_control, kv2_rau_support_vector_control_group, "rau-support-vector-control")
KV2_ADVANCED_GROUP(color_control, kv2_color_control_group, "color-control")
KV2_ADVANCED_GROUP(rau_thresholds_control, kv2_rau_color_thresholds_control_group, "rau-color-thresholds-control")
KV2_ADVANCED_GROUP(slo_color_thresholds_control, kv2_slo_color_thresholds_control_group, "slo-color-thresholds-control")
KV2_ADVANCED_GROUP(slo_penalty_control, kv2_slo_penalty_control_group, "slo-penalty-control")
KV2_ADVANCED_GROUP(hdad, kv2_hdad_group, "hdad")
KV2_ADVANCED_GROUP(color_correction, kv2_color_correction_group, "color-correction")
KV2_ADVANCED_GROUP(depth_table, kv2_depth_table_group, "depth-table")
KV2_ADVANCED_GROUP(ae_control, kv2_ae_control_group, "ae-control")
KV2_ADVANCED_GROUP(census, kv2_census_radius_group, "census")
KV2_ADVANCED_GROUP(amp_factor, kv2_amp_factor_group, "amp-factor")
}

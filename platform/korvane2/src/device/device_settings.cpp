/*
 * Saves a device's settings as JSON and applies such text back. Saving walks the option set of
 * each sensor and adds the advanced groups and the HDR preset where the device has them. Loading
 * works in two passes: the first checks the sensor entries and collects the option values in a
 * list, the second hands over the HDR preset, the advanced groups and then the list. A sensor
 * entry that fails its check therefore throws before anything has been applied.
 */
#include "device_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "advanced_groups.h"
#include "api_guard.h"
#include "device.h"
#include "hdr_sequence.h"
#include "sensor.h"

namespace kv2sim {

namespace {

constexpr int kVersion = 1;

// The shortest decimal that reads back as the same float, so that 0.001f
// is written as 0.001.
double decimal_of(float v) {
    char text[32];
    // Widened directly, 0.001f would print as 0.0010000000474974513. Six digits already give
    // "0.001", which reads back equal and ends the loop; nine digits identify every finite float,
    // so a match comes at the latest there.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v) break;
    }
    return std::strtod(text, nullptr);
}

bool writable(const option_set& o, kv2_option id) { return !o.info(id).read_only; }

// The first sensor with a sequence decides. Null means that the device has none: saving then omits
// the member, while load_hdr_preset throws if the text carries one.
hdr_sequence* hdr_of(const sim_device& device) {
    for (const auto& s : device.sensors())
        if (hdr_sequence* h = s->hdr()) return h;
    return nullptr;
}

void load_hdr_preset(const sim_device& device, const nlohmann::json& root) {
    if (!root.contains("hdr-preset")) return;
    hdr_sequence* h = hdr_of(device);
    if (!h) throw_invalid_value("device " + device.serial() + " has no HDR sequence");
    h->load_preset(root["hdr-preset"]);
}

}  // namespace

std::string serialize_settings(const sim_device& device) {
    nlohmann::json sensors = nlohmann::json::object();
    for (const auto& s : device.sensors()) {
        // An explicit object, because a default json value is null: a sensor without writable
        // options must be saved as {} for load_settings to accept it again.
        nlohmann::json values = nlohmann::json::object();
        auto& options = s->options();
        for (kv2_option id : options.ids())
            if (writable(options, id)) values[kv2_option_to_string(id)] = decimal_of(options.get(id));
        sensors[s->name()] = std::move(values);
    }
    nlohmann::json root = {{"sensors", std::move(sensors)}, {"version", kVersion}};
    // The same condition that load_settings demands for "advanced". The extension is asked first,
    // so the info is read only from a device that has it.
    if (device.is_extendable_to(KV2_EXTENSION_ADVANCED_MODE) && device.info(KV2_CAMERA_INFO_ADVANCED_MODE) == "YES")
        root["advanced"] = groups_to_json(device.serial());
    if (const hdr_sequence* h = hdr_of(device)) root["hdr-preset"] = h->preset();
    return root.dump(4);
}

void load_settings(sim_device& device, const std::string& text) {
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw_invalid_value(std::string("invalid settings JSON: ") + e.what());
    }
    if (!root.is_object()) throw_invalid_value("settings JSON must be an object");
    // Text without a version passes. A present one must compare equal to 1 as a number, so the
    // string "1" is refused.
    if (root.contains("version") && root["version"] != kVersion)
        throw_invalid_value("settings JSON of unsupported version " + root["version"].dump());
    // Tested here, ahead of the HDR preset and the options, so that text for the wrong mode
    // changes nothing.
    if (root.contains("advanced")) {
        if (!device.is_extendable_to(KV2_EXTENSION_ADVANCED_MODE) || device.info(KV2_CAMERA_INFO_ADVANCED_MODE) != "YES")
            throw_wrong_sequence("settings carry advanced-mode groups but advanced mode of device " + device.serial() +
                                 " is off");
    }
    if (!root.contains("sensors")) {
        load_hdr_preset(device, root);
        if (root.contains("advanced")) groups_from_json(device.serial(), root["advanced"]);
        return;
    }
    const auto& sensors = root["sensors"];
    if (!sensors.is_object()) throw_invalid_value("settings member \"sensors\" must be an object");

    // One checked option value waiting to be set. It borrows the sensor's option set and does not
    // own it.
    struct write {
        option_set* options;
        kv2_option id;
        float value;
    };
    std::vector<write> writes;
    for (auto it = sensors.begin(); it != sensors.end(); ++it) {
        // If two sensors shared a name the last would be taken, which is also the one whose values
        // serialize_settings keeps.
        std::shared_ptr<sim_sensor> sensor;
        for (const auto& s : device.sensors())
            if (s->name() == it.key()) sensor = s;
        if (!sensor) throw_invalid_value("the device has no sensor \"" + it.key() + "\"");
        if (!it->is_object()) throw_invalid_value("settings of sensor \"" + it.key() + "\" must be an object");
        auto& options = sensor->options();
        for (auto o = it->begin(); o != it->end(); ++o) {
            const std::string where = "option \"" + o.key() + "\" of sensor \"" + it.key() + "\"";
            bool found = false;
            kv2_option id{};
            for (kv2_option candidate : options.ids())
                if (o.key() == kv2_option_to_string(candidate)) {
                    id = candidate;
                    found = true;
                }
            if (!found) throw_invalid_value("unknown " + where);
            if (!writable(options, id)) throw_invalid_value(where + " is read-only");
            if (!o->is_number()) throw_invalid_value(where + " must be a number");
            const double v = o->get<double>();
            const auto& info = options.info(id);
            // Decimal text can fall just outside a float bound: a minimum of 0.1f is about
            // 0.1000000015, so a saved 0.1 lies below it. The slack is a millionth of the span but
            // at least 1e-6: 0.01 for a span of 10000, 1e-6 for 0 to 1.
            const double slack = 1e-6 * std::max(1.0, std::fabs(double(info.max) - info.min));
            if (!(v >= info.min - slack && v <= info.max + slack))
                throw_invalid_value(where + ": value " + o->dump() + " is outside [" +
                                    nlohmann::json(decimal_of(info.min)).dump() + ", " +
                                    nlohmann::json(decimal_of(info.max)).dump() + "]");
            writes.push_back({&options, id, static_cast<float>(v)});
        }
    }
    // From here on the device changes. The options come last, so a value named under "sensors" is
    // set after the preset and the groups; they follow the sorted keys, not the order in the text.
    load_hdr_preset(device, root);
    if (root.contains("advanced")) groups_from_json(device.serial(), root["advanced"]);
    for (const auto& w : writes) w.options->set(w.id, w.value);
}

}  // namespace kv2sim

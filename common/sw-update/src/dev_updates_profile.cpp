/*
 * Compares the installed software and firmware versions of one device with what the versions
 * database offers. The constructor copies the identity and versions out of the device;
 * retrieve_updates then asks the database for each policy and files newer offers in the map of
 * that component. Callers read the outcome from a copy of the profile. Once the database could not
 * be loaded, the object stops asking for it.
 */
#include "sw_update/dev_updates_profile.h"

#include <stdexcept>

namespace kv2::sw_update {

namespace {

std::string info_or(const kv2::device& dev, kv2_camera_info info, const char* fallback) {
    return dev.supports(info) ? std::string(dev.get_info(info)) : std::string(fallback);
}

bool find_policy(const std::map<update_policy_type, update_description>& offers, update_policy_type policy,
                 update_description& out) {
    for (const auto& entry : offers) {
        if (entry.second.policy == policy) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

}  // namespace

bool dev_updates_profile::update_profile::get_sw_update(update_policy_type policy, update_description& out) const {
    return find_policy(software_versions, policy, out);
}

bool dev_updates_profile::update_profile::get_fw_update(update_policy_type policy, update_description& out) const {
    return find_policy(firmware_versions, policy, out);
}

dev_updates_profile::dev_updates_profile(const kv2::device& dev, const std::string& source, bool use_local_file,
                                         http::progress_callback callback)
    : versions_db_(source, use_local_file, std::move(callback)) {
    profile_.device_name = info_or(dev, KV2_CAMERA_INFO_NAME, "Unknown");
    profile_.serial_number = info_or(dev, KV2_CAMERA_INFO_SERIAL_NUMBER, "Unknown");
    profile_.fw_update_serial = info_or(dev, KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID, "Unknown");
    // Without a reported firmware version, "0.0.0" parses to value 0, below every valid version,
    // so each firmware offer found counts as newer.
    profile_.firmware_version = version(info_or(dev, KV2_CAMERA_INFO_FIRMWARE_VERSION, "0.0.0"));
    profile_.software_version = version(software_version_text);
    profile_.dev = dev;
}

bool dev_updates_profile::retrieve_updates(component_part_type component, bool& db_unavailable) {
    if (component != LIBKORVANE && component != FIRMWARE)
        throw std::runtime_error("update component: " + to_string(component) + " not supported");
    const version current = component == LIBKORVANE ? profile_.software_version : profile_.firmware_version;
    auto& target = component == LIBKORVANE ? profile_.software_versions : profile_.firmware_versions;
    bool added = false, experimental_unavailable = false;
    for (update_policy_type policy : {EXPERIMENTAL, RECOMMENDED, ESSENTIAL}) {
        update_description offer;
        query_status status = DB_LOAD_FAILURE;
        if (versions_db_available_) {
            status = versions_db_.query_versions(profile_.device_name, component, policy, offer);
            if (status == DB_LOAD_FAILURE) versions_db_available_ = false;
        }
        // EXPERIMENTAL is asked first, and a load that succeeds there is kept for the other
        // policies, so its status speaks for the whole call.
        if (policy == EXPERIMENTAL) experimental_unavailable = status == DB_LOAD_FAILURE;
        if (status != VERSION_FOUND) continue;
        // The SDK's recommended and essential offers count without their build part.
        if (component == LIBKORVANE && policy != EXPERIMENTAL) offer.ver = version(offer.ver.value() & ~uint64_t(0xFFFF));
        if (current < offer.ver) {
            target[policy] = offer;
            added = true;
        }
    }
    db_unavailable = experimental_unavailable;
    return added;
}

}  // namespace kv2::sw_update

// Which newer software and firmware versions the versions database offers
// for one connected device, per update policy.
#pragma once

#include "sw_update/versions_db_manager.h"

#include <kvwrap/context.h>

#include <map>
#include <string>

namespace kv2::sw_update {

// The software version of this build.
inline constexpr const char* software_version_text = "2.58.10.0";

class dev_updates_profile {
public:
    struct update_profile {
        std::string device_name;
        std::string serial_number;
        std::string fw_update_serial;
        version software_version;
        version firmware_version;
        std::map<update_policy_type, update_description> software_versions;
        std::map<update_policy_type, update_description> firmware_versions;
        kv2::device dev;
        bool device_connected = true;

        bool get_sw_update(update_policy_type policy, update_description& out) const;
        bool get_fw_update(update_policy_type policy, update_description& out) const;
    };

    dev_updates_profile(const kv2::device& dev, const std::string& source, bool use_local_file,
                        http::progress_callback callback = nullptr);

    // True when an offer newer than the current version was added. Sets
    // `db_unavailable` when the database could not be obtained.
    bool retrieve_updates(component_part_type component, bool& db_unavailable);

    update_profile get_update_profile() const { return profile_; }

private:
    versions_db_manager versions_db_;
    update_profile profile_;
    bool versions_db_available_ = true;
};

}  // namespace kv2::sw_update

#include "viewer/toasts/metadata_helper.h"

#include <kvwrap/kvwrap.h>
#include <os/elevation.h>
#include <os/key_store.h>
#include <os/known_folders.h>
#include <os/win_status.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <stdexcept>

namespace kv2 {

namespace {

constexpr const char* class_root = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{";
constexpr const char* value_prefix = "MetadataBufferSizeInKB";
constexpr std::uint32_t metadata_buffer_kb = 5;

const std::regex& interface_pattern() {
    static const std::regex pattern(
        "pid_([0-9a-f]+)&mi_([0-9a-f]+)#[0-9a-f]&([0-9a-f]+)&[\\s\\S]*\\{([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
        "[0-9a-f]{4}-[0-9a-f]{12})\\}",
        std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool same_device(const device_id& a, const device_id& b) {
    return same_text(a.pid, b.pid) && same_text(a.mi, b.mi) && same_text(a.guid, b.guid) &&
           same_text(a.unique_id, b.unique_id);
}

void sdk_log(int severity, const std::string& text) {
    kv2_error* e = nullptr;
    kv2_log(static_cast<kv2_log_severity>(severity), text.c_str(), &e);
    if (e) kv2_free_error(e);
}

os::key_store registry() { return os::key_store(os::windows_state_root()); }

}  // namespace

bool parse_device_path(const std::string& path, device_id& out) {
    std::smatch m;
    if (!std::regex_search(path, m, interface_pattern()) || m.size() < 5) return false;
    for (int i = 1; i <= 4; ++i)
        if (!m[i].matched) return false;
    out.pid = m[1];
    out.mi = m[2];
    out.unique_id = m[3];
    out.guid = m[4];
    return true;
}

int metadata_value_count(const device_id& id) {
    if (id.mi != "00") return 1;
    return same_text(id.pid, "0b5b") ? 3 : 2;
}

void foreach_device_path(const os::key_store& reg, const std::vector<device_id>& devices,
                         const std::function<void(const device_id&, const std::string& key)>& visit) {
    std::map<std::string, std::vector<device_id>> by_guid;
    for (const device_id& id : devices) by_guid[id.guid].push_back(id);
    for (const auto& [guid, ids] : by_guid) {
        const std::string class_key = class_root + guid + "}";
        std::uint32_t count = 0;
        if (reg.subkey_count(class_key, count) != os::win32::success) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (reg.enum_subkey(class_key, i, name, 255) != os::win32::success) continue;
            device_id found;
            if (!parse_device_path(name, found)) continue;
            for (const device_id& id : ids)
                if (same_device(id, found)) visit(id, class_key + "\\" + name + "\\#GLOBAL\\Device Parameters");
        }
    }
}

bool is_running_as_admin() { return os::is_elevated(os::windows_state_root()); }

void run_elevated_enable_metadata() {
    const std::string& chosen = windows_metadata_helper::instance().program;
    const std::string program = chosen.empty() ? os::own_executable() : chosen;
    if (program.empty()) {
        sdk_log(2, "Unable to fetch module name!");
        return;
    }
    const os::elevated_run run = os::run_elevated(os::windows_state_root(), program, {"--enable_metadata"});
    if (run.error != os::win32::success) {
        sdk_log(2, "Unable to elevate to admin privilege to enable metadata! " + os::system_message(run.error));
        return;
    }
    if (run.exit_code != 0) throw std::runtime_error("Failed to set metadata registry keys!");
}

windows_metadata_helper& windows_metadata_helper::instance() {
    static windows_metadata_helper helper;
    return helper;
}

bool windows_metadata_helper::is_enabled(std::string device_path) const {
    device_id id;
    if (!parse_device_path(device_path, id)) return true;
    const os::key_store reg = registry();
    bool enabled = false;
    foreach_device_path(reg, {id}, [&](const device_id& dev, const std::string& key) {
        if (reg.open_key(key) != os::win32::success) return;
        bool all = true;
        for (int i = 0; i < metadata_value_count(dev); ++i) {
            std::uint32_t value = 0;
            std::size_t size = sizeof value;
            if (reg.query_value(key, value_prefix + std::to_string(i), &value, size) != os::win32::success) {
                sdk_log(0, "Unable to read metadata registry key!");
                value = 0;
            }
            all = all && value != 0;
        }
        if (all) enabled = true;
    });
    return enabled;
}

void windows_metadata_helper::enable_metadata() {
    if (!is_running_as_admin()) {
        run_elevated_enable_metadata();
        return;
    }
    std::vector<device_id> ids;
    context ctx;
    const device_list list = ctx.query_devices();
    for (uint32_t i = 0; i < list.size(); ++i) {
        try {
            const device dev = list[i];
            if (!dev.supports(KV2_CAMERA_INFO_PRODUCT_LINE)) continue;
            const std::string line = dev.get_info(KV2_CAMERA_INFO_PRODUCT_LINE);
            if (line != "Arvo" && line != "Dravo") continue;
            for (const sensor& s : dev.query_sensors()) {
                if (!s.supports(KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH)) continue;
                device_id id;
                if (parse_device_path(s.get_info(KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH), id)) ids.push_back(id);
            }
        } catch (const error&) {
            // this device is skipped
        }
    }
    const os::key_store reg = registry();
    bool failed = false;
    foreach_device_path(reg, ids, [&](const device_id& dev, const std::string& key) {
        if (reg.open_key(key) != os::win32::success) return;
        for (int i = 0; i < metadata_value_count(dev); ++i) {
            if (reg.set_dword(key, value_prefix + std::to_string(i), metadata_buffer_kb) != os::win32::success) {
                sdk_log(0, "Unable to write metadata registry key!");
                failed = true;
            }
        }
    });
    if (failed) throw std::runtime_error("Unable to write to metadata registry key!");
}

int run_enable_metadata() {
    try {
        windows_metadata_helper::instance().enable_metadata();
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // namespace kv2

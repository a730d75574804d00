/*
 * Answers which version the database offers a device for a component and policy, and gives the
 * texts that go with it. query_versions calls find_version, which loads and checks the JSON text
 * the first time and then scans the stored rows; afterwards it takes the links and description
 * from those rows by version. Rows keep their values as strings, and versions are parsed from them
 * when compared. server_data_loaded_ is set after a parse that did not throw, so a failed load is
 * tried again at the next lookup.
 */
#include "sw_update/versions_db_manager.h"

#include <kvutils/log.h>
#include <kvutils/os.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace kv2::sw_update {

namespace {

[[noreturn]] void reject(const std::string& message) {
    KV_LOG(ERROR) << message;
    throw std::runtime_error(message);
}

bool is_one_of(const std::string& v, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (v == a) return true;
    return false;
}

// Links of the database are fetched or opened as they stand: HTTPS only.
bool is_https(const std::string& v) { return v.rfind("https://", 0) == 0 && v.size() > 8; }

// The members of an element and their checks, in ascending name order.
const std::array<std::pair<const char*, std::function<bool(const std::string&)>>, 8>& members() {
    // The table does two jobs: it holds the check for each member, and its size tells how many
    // members a complete element has. A member added here becomes mandatory for every element.
    static const std::array<std::pair<const char*, std::function<bool(const std::string&)>>, 8> table = {{
        {"component", [](const std::string& v) { return is_one_of(v, {"LIBKORVANE", "VIEWER", "FLATSCOPE", "FIRMWARE"}); }},
        {"description", [](const std::string&) { return true; }},
        {"device_name", [](const std::string&) { return true; }},
        {"link", [](const std::string& v) { return is_https(v); }},
        {"platform",
         [](const std::string& v) {
             return is_one_of(v, {"*", "Windows amd64", "Windows x86", "Linux amd64", "Linux arm", "Mac OS"});
         }},
        {"policy_type", [](const std::string& v) { return is_one_of(v, {"EXPERIMENTAL", "RECOMMENDED", "ESSENTIAL"}); }},
        {"release_notes_link", [](const std::string& v) { return v.empty() || is_https(v); }},
        {"version", [](const std::string& v) { return version(v).value() != 0; }},
    }};
    return table;
}

bool platform_matches(const std::string& p) { return p == "*" || p == kvutils::os::platform_name(); }

}  // namespace

version::version(const char* text) {
    if (!text || !*text) return;
    uint64_t result = 0;
    int parts = 0;
    const char* p = text;
    for (;;) {
        if (*p < '0' || *p > '9') return;  // an empty part or another character
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + static_cast<uint32_t>(*p - '0');
            // Checked after each digit, so n stays below 655360 and cannot overflow 32 bits.
            if (n > 65535) return;
            ++p;
        }
        result = (result << 16) | n;
        if (++parts > 4) return;
        if (*p == 0) break;
        if (*p != '.') return;
        // A dot must be followed by a digit: "1.2.3." comes back to the top of the loop at the
        // terminator and is refused.
        ++p;
    }
    if (parts < 3) return;
    if (parts == 3) result <<= 16;
    value_ = result;
}

std::string version::to_string() const {
    std::string s = std::to_string(part(0)) + "." + std::to_string(part(1)) + "." + std::to_string(part(2));
    // Dropping a zero build loses nothing, because three parts parse back to the same value.
    if (part(3) != 0) s += "." + std::to_string(part(3));
    return s;
}

std::string to_string(component_part_type c) {
    switch (c) {
    case LIBKORVANE: return "LIBKORVANE";
    case VIEWER: return "VIEWER";
    case FLATSCOPE: return "FLATSCOPE";
    case FIRMWARE: return "FIRMWARE";
    }
    KV_LOG(ERROR) << "Unknown component type: " << static_cast<int>(c);
    return "";
}

std::string to_string(update_policy_type p) {
    switch (p) {
    case EXPERIMENTAL: return "EXPERIMENTAL";
    case RECOMMENDED: return "RECOMMENDED";
    case ESSENTIAL: return "ESSENTIAL";
    }
    KV_LOG(ERROR) << "Unknown policy type: " << static_cast<int>(p);
    return "";
}

bool device_name_matches(const std::string& pattern, const std::string& device_name) {
    // The star's index is the length to compare: "Mernak Korvane Arvo*" compares 19 characters, a
    // lone "*" compares none and fits every name. Text behind the star is ignored.
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == device_name;
    return device_name.size() >= star && device_name.compare(0, star, pattern, 0, star) == 0;
}

versions_db_manager::versions_db_manager(std::string source, bool use_local_file, http::progress_callback callback)
    : source_(std::move(source)), use_local_file_(use_local_file), download_callback_(std::move(callback)) {}

bool versions_db_manager::get_server_data(std::stringstream& out) {
    if (!use_local_file_) {
        http::http_downloader d;
        d.set_size_limit(versions_db_size_limit);
        return d.download_to_stream(source_, out, download_callback_);
    }
    std::ifstream file(source_, std::ios::binary);
    if (!file) {
        KV_LOG(ERROR) << "Cannot open file: " << source_;
        return false;
    }
    // An empty file still gives true; the parser then throws on the empty text.
    out << file.rdbuf();
    return true;
}

void versions_db_manager::parse_versions_data(const std::stringstream& text) {
    const nlohmann::json root = nlohmann::json::parse(text.str());
    // Objects keep their members in ascending name order: "versions" must come first.
    const auto first = root.begin();
    // key() must not be called on the end iterator of an empty object, so that case gets an empty
    // key and is refused below. For a root that is not an object, key() throws by itself.
    const bool empty = root.is_object() && root.empty();
    const std::string key = empty ? std::string() : first.key();
    const bool is_array = !empty && first.value().is_array();
    // A member that sorts before "versions", such as "about", is refused; one that sorts after it,
    // such as "zeta", goes unread.
    if (key != "versions" || !is_array)
        reject("Server versions json file corrupted - Expect versions field of type array \n)Parsed key: " + key +
               ", value type array: " + (is_array ? "TRUE" : "FALSE"));

    std::vector<row> accepted;
    for (const nlohmann::json& element : first.value()) {
        row r;
        for (auto m = element.begin(); m != element.end(); ++m) {
            const std::string name = m.key();
            const auto& table = members();
            auto check = std::find_if(table.begin(), table.end(), [&](const auto& e) { return name == e.first; });
            if (check == table.end()) reject("Server versions file parsing error - " + name + " - unknown field");
            if (!m.value().is_string())
                reject("Server versions file parsing error - " + name + " should be represented as a string");
            const std::string value = m.value().get<std::string>();
            if (!check->second(value))
                reject("Server versions file parsing error - validation fail on key: " + name + " value: " + value + " \n");
            r[name] = value;
        }
        // Unknown names were refused above and an object holds a name once, so an equal count
        // means that no member is absent.
        if (r.size() != members().size())
            reject("Server versions json file corrupted - not matching schema requirements");
        accepted.push_back(std::move(r));
    }
    rows_ = std::move(accepted);
}

query_status versions_db_manager::find_version(const std::string& device_name, component_part_type component,
                                               update_policy_type policy, version& out) {
    if (!server_data_loaded_) {
        std::stringstream text;
        if (!get_server_data(text)) {
            out = version();
            return DB_LOAD_FAILURE;
        }
        parse_versions_data(text);
        server_data_loaded_ = true;
    }
    const std::string policy_name = to_string(policy), component_name = to_string(component);
    if (policy_name.empty() || component_name.empty()) return VERSION_NOT_FOUND;
    // The first fitting row in file order wins, even when a later one holds a higher version.
    for (const row& r : rows_) {
        if (device_name_matches(r.at("device_name"), device_name) && r.at("policy_type") == policy_name &&
            r.at("component") == component_name && platform_matches(r.at("platform"))) {
            out = version(r.at("version"));
            return VERSION_FOUND;
        }
    }
    out = version();
    return VERSION_NOT_FOUND;
}

bool versions_db_manager::find_entry_field(component_part_type component, version v, const std::string& member,
                                           std::string& out) const {
    const std::string component_name = to_string(component);
    if (!server_data_loaded_ || component_name.empty()) return false;
    for (const row& r : rows_) {
        // Versions are compared by value, so a row written "2.58.10" also fits 2.58.10.0.
        if (version(r.at("version")) == v && r.at("component") == component_name && platform_matches(r.at("platform"))) {
            out = r.at(member);
            return true;
        }
    }
    return false;
}

query_status versions_db_manager::query_versions(const std::string& device_name, component_part_type component,
                                                 update_policy_type policy, update_description& out) {
    version v;
    const query_status status = find_version(device_name, component, policy, v);
    if (status != VERSION_FOUND) return status;
    // These lookups find a row each time, since the row that gave v passes the same component,
    // version and platform tests.
    find_entry_field(component, v, "link", out.link);
    find_entry_field(component, v, "release_notes_link", out.release_notes_link);
    find_entry_field(component, v, "description", out.description);
    out.ver = v;
    // Built from the full version, so the text keeps a build part that retrieve_updates may later
    // clear from ver.
    out.display_name = v.to_string() + " (" + to_string(policy) + ")";
    out.policy = policy;
    return VERSION_FOUND;
}

}  // namespace kv2::sw_update

// The versions database: one JSON file listing the software and firmware
// versions on offer per device name, component, policy and platform. It is
// fetched (or read from a local file) at the first lookup, checked strictly,
// and kept as rows of text.
#pragma once

#include "sw_update/http_downloader.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv2::sw_update {

// major.minor.patch[.build], 16 bits each, most significant first; 0 is no
// valid version.
class version {
public:
    version() = default;
    explicit version(uint64_t value) : value_(value) {}
    explicit version(const char* text);
    explicit version(const std::string& text) : version(text.c_str()) {}

    uint64_t value() const { return value_; }
    uint16_t part(int i) const { return static_cast<uint16_t>(value_ >> (48 - 16 * i)); }
    // "major.minor.patch", then ".build" when build is not 0.
    std::string to_string() const;

    friend bool operator<(version a, version b) { return a.value_ < b.value_; }
    friend bool operator==(version a, version b) { return a.value_ == b.value_; }
    friend bool operator!=(version a, version b) { return a.value_ != b.value_; }

private:
    uint64_t value_ = 0;
};

enum component_part_type { LIBKORVANE = 0, VIEWER = 1, FLATSCOPE = 2, FIRMWARE = 3 };
enum update_policy_type { EXPERIMENTAL = 0, RECOMMENDED = 1, ESSENTIAL = 2 };
enum query_status { VERSION_FOUND = 0, VERSION_NOT_FOUND = 1, DB_LOAD_FAILURE = 2 };

// Their names in the database; "" (and an error line) for other values.
std::string to_string(component_part_type c);
std::string to_string(update_policy_type p);

// The device-name rule of the database: the characters before the first "*"
// must begin the name; without "*" the whole name must be equal.
bool device_name_matches(const std::string& pattern, const std::string& device_name);

struct update_description {
    version ver;
    std::string display_name;
    std::string release_notes_link;
    std::string link;
    std::string description;
    update_policy_type policy = EXPERIMENTAL;
};

// The largest versions database taken from a server, and the largest
// firmware image downloaded from one of its links (bytes).
constexpr uint64_t versions_db_size_limit = 1u << 20;
constexpr uint64_t firmware_image_size_limit = 64u << 20;

class versions_db_manager {
public:
    versions_db_manager(std::string source, bool use_local_file, http::progress_callback download_callback = nullptr);

    bool get_server_data(std::stringstream& out);
    // Checks the whole text; the rows replace the previous ones only when
    // every element was accepted. Throws on any violation of the format.
    void parse_versions_data(const std::stringstream& text);

    query_status find_version(const std::string& device_name, component_part_type component,
                              update_policy_type policy, version& out);
    bool find_entry_field(component_part_type component, version v, const std::string& member, std::string& out) const;
    query_status query_versions(const std::string& device_name, component_part_type component,
                                update_policy_type policy, update_description& out);

    using row = std::unordered_map<std::string, std::string>;
    const std::vector<row>& rows() const { return rows_; }
    bool server_data_loaded() const { return server_data_loaded_; }

private:
    std::string source_;
    bool use_local_file_;
    bool server_data_loaded_ = false;
    std::vector<row> rows_;
    http::progress_callback download_callback_;
};

}  // namespace kv2::sw_update

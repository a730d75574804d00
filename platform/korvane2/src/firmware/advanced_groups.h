#pragma once
// The depth engine's advanced-mode parameter groups of the simulated cameras.
// Each group is a fixed record of 32-bit fields with a current value and a
// range per field. The tables are the camera's persistent memory: they are
// kept per serial number, so they survive the restart of an advanced-mode
// switch.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kv2sim {

enum class field_kind { u32, i32, f32 };

struct field_layout {
    const char* key;
    field_kind kind;
    double min, max, initial;
};

struct group_layout {
    const char* key;  // JSON member name
    std::vector<field_layout> fields;
};

// The thirteen groups in the order of the advanced-mode header.
const std::vector<group_layout>& advanced_groups();
const group_layout& advanced_group(const std::string& key);

// Reads the current (mode 0), minimum (1) or maximum (2) record of a group of
// the camera `serial` into `out` (size of the group's record in bytes).
void read_group(const std::string& serial, const group_layout& g, int mode, void* out);
// Writes a whole record; every field is checked against its range before any
// is stored.
void write_group(const std::string& serial, const group_layout& g, const void* in);

// Every group's current values by field key, and the reverse (checked whole
// before anything is stored).
nlohmann::json groups_to_json(const std::string& serial);
void groups_from_json(const std::string& serial, const nlohmann::json& j);
// Forgets every camera's tables (a new simulated world).
void clear_advanced_groups();

}  // namespace kv2sim

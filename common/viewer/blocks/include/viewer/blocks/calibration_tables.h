#pragma once
// The depth calibration table as the calibration window reads and edits it:
// byte offsets of the two layouts (chosen by product line), the resolution
// codes of the Arvo layout, the table's CRC, and its exchange with a JSON
// file whose values are texts holding numbers.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kv2 {

class config_file;

enum class calibration_layout { arvo, dravo };

namespace arvo_table {
constexpr size_t size = 512;
constexpr size_t intrinsic_left = 16, intrinsic_right = 52, world2left_rot = 88, world2right_rot = 124;
constexpr size_t baseline = 160, rectified = 256;  // entry n at rectified + 16 n: fx, fy, ppx, ppy
constexpr int rectified_count = 16;
}  // namespace arvo_table

namespace dravo_table {
constexpr size_t min_size = 364;
constexpr size_t left_sensor = 16, right_sensor = 176, sensor_size = 160;
// Offsets inside a sensor record.
constexpr size_t base_intrinsics = 0, distortion_model = 24, distortion = 28, rotation = 124;
constexpr size_t baseline = 336, realignment_essential = 341, vertical_shift = 342, rectified_intrinsics = 344;
constexpr int coefficient_count = 13;
}  // namespace dravo_table

// Intrinsics record of the Dravo layout (20 bytes).
namespace intrinsics_record {
constexpr size_t width = 0, height = 2, ppx = 4, ppy = 8, fx = 12, fy = 16;
}

// Width and height of each Arvo resolution code (0 x 0 for codes 10 and 11).
const std::map<uint16_t, std::pair<uint32_t, uint32_t>>& arvo_resolutions();

// Little-endian float and integer access at a byte offset.
float table_float(const std::vector<uint8_t>& table, size_t at);
void set_table_float(std::vector<uint8_t>& table, size_t at, float value);

// Standard reflected CRC-32 of bytes 16 to the end, stored at bytes 12 to 15.
void store_table_crc(std::vector<uint8_t>& table);
uint32_t table_crc(const std::vector<uint8_t>& table);

// The six key routines; `at` points into the table.
void save_matrix(config_file& doc, const std::string& prefix, const uint8_t* at);
void load_matrix(const config_file& doc, const std::string& prefix, uint8_t* at);
void save_intrinsics(config_file& doc, const std::string& prefix, const uint8_t* record);
void load_intrinsics(const config_file& doc, const std::string& prefix, uint8_t* record);
void save_coefficients(config_file& doc, const std::string& prefix, const uint8_t* at);
void load_coefficients(const config_file& doc, const std::string& prefix, uint8_t* at);

// Every key a file of the layout holds, in the order a save writes them.
std::vector<std::string> calibration_json_keys(calibration_layout layout);
// The keys a load reads.
std::vector<std::string> calibration_json_read_keys(calibration_layout layout);

// Writes the table's keyed values into the file at `path`, keeping the keys
// it already holds.
void save_calibration_json(const std::string& path, calibration_layout layout, const std::vector<uint8_t>& table);
// The table with the values of the file at `path`; throws std::runtime_error
// (naming the file or the key) when the file does not parse, is not an
// object, or lacks a key the load reads or holds one that is no number text.
std::vector<uint8_t> load_calibration_json(const std::string& path, calibration_layout layout,
                                           const std::vector<uint8_t>& table);

}  // namespace kv2

/*
 * Moves a camera's calibration between its raw byte table and a flat JSON document whose values
 * are number texts. Saving checks the table's size, then copies floats from fixed offsets to named
 * keys; loading checks the needed keys first, then overwrites those floats in a copy of a given
 * table. The two layouts, arvo and dravo, share the small save and load helpers, which work on
 * bare pointers and rely on the size check made before them. Loading leaves the table header as it
 * was, so store_table_crc is a separate step for whoever changes the values.
 */
#include "viewer/blocks/calibration_tables.h"

#include <core/config_file.h>
#include <core/file_problem.h>
#include <os/atomic_file.h>

#include <cerrno>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kv2 {

namespace {

// The position in this list is the position in the table: suffix i names the float at byte 4 * i
// of a matrix, so ".y.x", index 3, sits at byte 12.
const char* const kMatrixKeys[9] = {".x.x", ".x.y", ".x.z", ".y.x", ".y.y", ".y.z", ".z.x", ".z.y", ".z.z"};
// Paired by index with kArvoMatrixOffsets; an entry added or moved here needs the same change
// there.
const char* const kArvoMatrices[4] = {"intrinsic_left", "intrinsic_right", "world2left_rot", "world2right_rot"};
const size_t kArvoMatrixOffsets[4] = {arvo_table::intrinsic_left, arvo_table::intrinsic_right,
                                      arvo_table::world2left_rot, arvo_table::world2right_rot};
const char* const kSides[2] = {"left", "right"};

// The copy through memcpy allows any byte offset, where a cast to float* would need an aligned
// address. The bytes are taken in the order of the host.
float read_float(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}
void write_float(uint8_t* at, float v) { std::memcpy(at, &v, 4); }

// A key's text read as a float; 0 when it holds no number.
float read_key(const config_file& doc, const std::string& key) {
    std::istringstream s(doc.get(key).str());
    // A new stream takes the global locale, which may expect a decimal comma; the classic one
    // reads "1.5" the same everywhere.
    s.imbue(std::locale::classic());
    float v = 0;
    // A failed read can leave something other than 0 in v, such as the largest float after an
    // overflow, hence the explicit 0.
    if (!(s >> v)) return 0;
    return v;
}

// Parses just as read_key does, so a text accepted here does not fall back to 0 there. The number
// has to stand at the start: "1.5 mm" passes as 1.5, "mm" and an empty text do not.
bool holds_number(const std::string& text) {
    std::istringstream s(text);
    s.imbue(std::locale::classic());
    float v;
    return static_cast<bool>(s >> v);
}

std::string rectified_prefix(int n) { return "rectified." + std::to_string(n); }

// An arvo table must have the exact size, a dravo table may be longer than its minimum. The offset
// arithmetic in the save and load functions has no other bounds check.
void require_size(calibration_layout layout, const std::vector<uint8_t>& table) {
    if (layout == calibration_layout::arvo ? table.size() != arvo_table::size : table.size() < dravo_table::min_size)
        throw std::runtime_error("calibration table of " + std::to_string(table.size()) +
                                 " bytes does not have the layout of this camera");
}

}  // namespace

// Maps a resolution code to width and height. The code is also the index of the 16-byte rectified
// record in an arvo table: code 3 is 848 x 480 and its record starts 48 bytes into that area.
// Codes 10 and 11 carry no size and are saved as 0 x 0.
const std::map<uint16_t, std::pair<uint32_t, uint32_t>>& arvo_resolutions() {
    static const std::map<uint16_t, std::pair<uint32_t, uint32_t>> codes = {
        {0, {1920, 1080}}, {1, {1280, 720}}, {2, {640, 480}},  {3, {848, 480}},   {4, {640, 360}},   {5, {424, 240}},
        {6, {320, 240}},   {7, {480, 270}},  {8, {1280, 800}}, {9, {960, 540}},   {10, {0, 0}},      {11, {0, 0}},
        {12, {640, 400}},  {13, {576, 576}}, {14, {720, 720}}, {15, {1152, 1152}}};
    return codes;
}

// The caller must keep at + 4 within the table; neither accessor checks it.
float table_float(const std::vector<uint8_t>& table, size_t at) { return read_float(table.data() + at); }
void set_table_float(std::vector<uint8_t>& table, size_t at, float value) { write_float(table.data() + at, value); }

// Bitwise CRC-32 in its reflected form, with all bits set at the start and inverted at the end. It
// begins at byte 16, so the header, which holds the checksum itself in bytes 12 to 15, does not
// take part. A table of 16 bytes or fewer gives 0.
uint32_t table_crc(const std::vector<uint8_t>& table) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 16; i < table.size(); ++i) {
        c ^= table[i];
        // One round per bit, lowest first: the polynomial is mixed in when the bit shifted out is
        // 1.
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

void store_table_crc(std::vector<uint8_t>& table) {
    if (table.size() < 16) throw std::runtime_error("calibration table without a header");
    const uint32_t crc = table_crc(table);
    // Lowest byte first, whatever the host: 0x11223344 is stored as 44 33 22 11 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i) table[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void save_matrix(config_file& doc, const std::string& prefix, const uint8_t* at) {
    for (int i = 0; i < 9; ++i) doc.set<float>(prefix + kMatrixKeys[i], read_float(at + 4 * i));
}
// Writes 36 bytes from at. A key without a number would put 0 into the matrix, which is why
// load_calibration_json checks the texts beforehand.
void load_matrix(const config_file& doc, const std::string& prefix, uint8_t* at) {
    for (int i = 0; i < 9; ++i) write_float(at + 4 * i, read_key(doc, prefix + kMatrixKeys[i]));
}

void save_intrinsics(config_file& doc, const std::string& prefix, const uint8_t* record) {
    doc.set<float>(prefix + ".ppx", read_float(record + intrinsics_record::ppx));
    doc.set<float>(prefix + ".ppy", read_float(record + intrinsics_record::ppy));
    doc.set<float>(prefix + ".fx", read_float(record + intrinsics_record::fx));
    doc.set<float>(prefix + ".fy", read_float(record + intrinsics_record::fy));
}
void load_intrinsics(const config_file& doc, const std::string& prefix, uint8_t* record) {
    write_float(record + intrinsics_record::ppx, read_key(doc, prefix + ".ppx"));
    write_float(record + intrinsics_record::ppy, read_key(doc, prefix + ".ppy"));
    write_float(record + intrinsics_record::fx, read_key(doc, prefix + ".fx"));
    write_float(record + intrinsics_record::fy, read_key(doc, prefix + ".fy"));
}

// Coefficient i goes under the prefix, a dot and i, so "left_distortion_coeffs.2" is the float at
// byte 8 of the left list.
void save_coefficients(config_file& doc, const std::string& prefix, const uint8_t* at) {
    for (int i = 0; i < dravo_table::coefficient_count; ++i)
        doc.set<float>(prefix + "." + std::to_string(i), read_float(at + 4 * i));
}
void load_coefficients(const config_file& doc, const std::string& prefix, uint8_t* at) {
    for (int i = 0; i < dravo_table::coefficient_count; ++i)
        write_float(at + 4 * i, read_key(doc, prefix + "." + std::to_string(i)));
}

// The names have to match those save_calibration_json writes, because loading refuses a file that
// lacks one of them, sizes excepted.
std::vector<std::string> calibration_json_keys(calibration_layout layout) {
    std::vector<std::string> keys;
    if (layout == calibration_layout::arvo) {
        keys.push_back("baseline");
        for (const char* m : kArvoMatrices)
            for (const char* k : kMatrixKeys) keys.push_back(std::string(m) + k);
        for (int n = 0; n < arvo_table::rectified_count; ++n)
            for (const char* k : {".width", ".height", ".fx", ".fy", ".ppx", ".ppy"})
                keys.push_back(rectified_prefix(n) + k);
        return keys;
    }
    for (const char* side : kSides)
        for (const char* k : {".ppx", ".ppy", ".fx", ".fy"}) keys.push_back(std::string(side) + "_coefficients_table" + k);
    for (const char* side : kSides)
        for (const char* k : kMatrixKeys) keys.push_back(std::string(side) + "_rotation_matrix" + k);
    for (const char* side : kSides)
        for (int i = 0; i < dravo_table::coefficient_count; ++i)
            keys.push_back(std::string(side) + "_distortion_coeffs." + std::to_string(i));
    return keys;
}

// Width and height come from arvo_resolutions and have no place in the table, so a file without
// them still loads.
std::vector<std::string> calibration_json_read_keys(calibration_layout layout) {
    std::vector<std::string> keys;
    for (auto& k : calibration_json_keys(layout)) {
        // The length tests come first because k.size() - 6 would wrap around for a shorter key.
        const bool size_key = k.size() > 6 && (k.compare(k.size() - 6, 6, ".width") == 0 ||
                                               (k.size() > 7 && k.compare(k.size() - 7, 7, ".height") == 0));
        // The list being walked is a temporary that lives until the loop ends, so its strings can
        // be moved out.
        if (!size_key) keys.push_back(std::move(k));
    }
    return keys;
}

void save_calibration_json(const std::string& path, calibration_layout layout, const std::vector<uint8_t>& table) {
    require_size(layout, table);
    config_file doc(path);
    const uint8_t* t = table.data();
    if (layout == calibration_layout::arvo) {
        doc.set<float>("baseline", read_float(t + arvo_table::baseline));
        for (int m = 0; m < 4; ++m) save_matrix(doc, kArvoMatrices[m], t + kArvoMatrixOffsets[m]);
        for (const auto& code : arvo_resolutions()) {
            const std::string p = rectified_prefix(code.first);
            // A record is four floats, fx, fy, ppx, ppy; code 2 starts at byte 32 of the area.
            const uint8_t* e = t + arvo_table::rectified + 16 * static_cast<size_t>(code.first);
            doc.set<uint32_t>(p + ".width", code.second.first);
            doc.set<uint32_t>(p + ".height", code.second.second);
            doc.set<float>(p + ".fx", read_float(e));
            doc.set<float>(p + ".fy", read_float(e + 4));
            doc.set<float>(p + ".ppx", read_float(e + 8));
            doc.set<float>(p + ".ppy", read_float(e + 12));
        }
        return;
    }
    // Both sensor blocks have the same inner layout, so a part is found by the block's start plus
    // the part's offset. The order matches kSides: left, then right.
    const size_t sensors[2] = {dravo_table::left_sensor, dravo_table::right_sensor};
    for (int s = 0; s < 2; ++s)
        save_intrinsics(doc, std::string(kSides[s]) + "_coefficients_table", t + sensors[s] + dravo_table::base_intrinsics);
    for (int s = 0; s < 2; ++s)
        save_matrix(doc, std::string(kSides[s]) + "_rotation_matrix", t + sensors[s] + dravo_table::rotation);
    for (int s = 0; s < 2; ++s)
        save_coefficients(doc, std::string(kSides[s]) + "_distortion_coeffs", t + sensors[s] + dravo_table::distortion);
}

// The given table supplies the bytes that the JSON does not name, and it stays unchanged itself. A
// file that cannot be read, parsed or fully checked throws and yields no table.
std::vector<uint8_t> load_calibration_json(const std::string& path, calibration_layout layout,
                                           const std::vector<uint8_t>& table) {
    require_size(layout, table);
    std::string text;
    if (!os::read_file(path, text)) throw std::runtime_error(unreadable_file_text(path, errno));
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(json_syntax_error_text(path, text, e));
    }
    // An array or a bare number is valid JSON too, but has no keys to look up.
    if (!j.is_object()) throw std::runtime_error(path + " does not hold a JSON object");
    // Every value is checked before any reaches the table.
    config_file doc;
    for (const auto& key : calibration_json_read_keys(layout)) {
        auto it = j.find(key);
        if (it == j.end()) throw std::runtime_error(path + " lacks the key \"" + key + "\"");
        // The type test guards the get, which throws on anything but a string. A quoted "1.5" is
        // accepted, a bare 1.5 is refused.
        if (!it->is_string() || !holds_number(it->get<std::string>()))
            throw std::runtime_error("\"" + key + "\" in " + path + " is not a number text");
        doc.set(key, it->get<std::string>());
    }
    std::vector<uint8_t> out = table;
    uint8_t* t = out.data();
    if (layout == calibration_layout::arvo) {
        write_float(t + arvo_table::baseline, read_key(doc, "baseline"));
        for (int m = 0; m < 4; ++m) load_matrix(doc, kArvoMatrices[m], t + kArvoMatrixOffsets[m]);
        for (int n = 0; n < arvo_table::rectified_count; ++n) {
            const std::string p = rectified_prefix(n);
            uint8_t* e = t + arvo_table::rectified + 16 * static_cast<size_t>(n);
            write_float(e, read_key(doc, p + ".fx"));
            write_float(e + 4, read_key(doc, p + ".fy"));
            write_float(e + 8, read_key(doc, p + ".ppx"));
            write_float(e + 12, read_key(doc, p + ".ppy"));
        }
        return out;
    }
    const size_t sensors[2] = {dravo_table::left_sensor, dravo_table::right_sensor};
    for (int s = 0; s < 2; ++s) {
        load_intrinsics(doc, std::string(kSides[s]) + "_coefficients_table", t + sensors[s] + dravo_table::base_intrinsics);
        load_matrix(doc, std::string(kSides[s]) + "_rotation_matrix", t + sensors[s] + dravo_table::rotation);
        load_coefficients(doc, std::string(kSides[s]) + "_distortion_coeffs", t + sensors[s] + dravo_table::distortion);
    }
    return out;
}

}  // namespace kv2

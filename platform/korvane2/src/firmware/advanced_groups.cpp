/*
 * Keeps the advanced-mode parameter values of each camera, by serial number, and converts them
 * between three forms: doubles in the tables, raw 32-bit words for read_group and write_group, and
 * JSON objects. The static layouts give every field its position, kind, range and initial value,
 * and the value vectors run parallel to them by index. A camera's group is filled with initial
 * values when it is first touched. One mutex guards all tables, and both write paths check their
 * whole input before they store any of it.
 */
#include "advanced_groups.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "api_guard.h"

namespace kv2sim {

namespace {

using K = field_kind;

// The order of fields is the binary layout: field i is word i of the record, so depth-control with
// its ten fields takes 40 bytes. Moving or inserting a field shifts the ones after it for callers
// of read_group and write_group. Field keys are unique only within a group; diff-threshold-red
// occurs in two.
std::vector<group_layout> make_groups() {
    return {
        {"depth-control",
         {{"estimate-median-increment", K::u32, 0, 255, 5},
          {"estimate-median-decrement", K::u32, 0, 255, 5},
          {"median-threshold", K::u32, 0, 1023, 192},
          {"score-minimum-threshold", K::u32, 0, 1023, 1},
          {"score-maximum-threshold", K::u32, 0, 1023, 512},
          {"texture-difference-threshold", K::u32, 0, 4095, 0},
          {"texture-count-threshold", K::u32, 0, 15, 0},
          {"second-peak-threshold", K::u32, 0, 1023, 325},
          {"neighbor-threshold", K::u32, 0, 1023, 7},
          {"lr-threshold", K::u32, 0, 2047, 24}}},
        {"rsm",
         {{"rsm-bypass", K::u32, 0, 1, 0},
          {"diff-threshold", K::f32, 0, 15.96875, 4},
          {"slo-rau-diff-threshold", K::f32, 0, 7.96875, 1},
          {"remove-threshold", K::u32, 0, 63, 63}}},
        {"rau-support-vector-control",
         {{"min-west", K::u32, 0, 3, 1},
          {"min-east", K::u32, 0, 3, 1},
          {"min-we-sum", K::u32, 0, 7, 3},
          {"min-north", K::u32, 0, 3, 1},
          {"min-south", K::u32, 0, 3, 1},
          {"min-ns-sum", K::u32, 0, 7, 3},
          {"u-shrink", K::u32, 0, 15, 3},
          {"v-shrink", K::u32, 0, 15, 1}}},
        {"color-control",
         {{"disable-sad-color", K::u32, 0, 1, 0},
          {"disable-rau-color", K::u32, 0, 1, 0},
          {"disable-slo-right-color", K::u32, 0, 1, 0},
          {"disable-slo-left-color", K::u32, 0, 1, 0},
          {"disable-sad-normalize", K::u32, 0, 1, 0}}},
        {"rau-color-thresholds-control",
         {{"diff-threshold-red", K::u32, 0, 1023, 368},
          {"diff-threshold-green", K::u32, 0, 1023, 368},
          {"diff-threshold-blue", K::u32, 0, 1023, 368}}},
        {"slo-color-thresholds-control",
         {{"diff-threshold-red", K::u32, 0, 1023, 72},
          {"diff-threshold-green", K::u32, 0, 1023, 72},
          {"diff-threshold-blue", K::u32, 0, 1023, 72}}},
        {"slo-penalty-control",
         {{"k1-penalty", K::u32, 0, 1023, 60},
          {"k2-penalty", K::u32, 0, 1023, 342},
          {"k1-penalty-mod1", K::u32, 0, 1023, 115},
          {"k2-penalty-mod1", K::u32, 0, 1023, 300},
          {"k1-penalty-mod2", K::u32, 0, 1023, 51},
          {"k2-penalty-mod2", K::u32, 0, 1023, 300}}},
        {"hdad",
         {{"census-lambda", K::f32, 0, 4096, 26},
          {"ad-lambda", K::f32, 0, 4096, 800},
          {"ignore-sad", K::u32, 0, 1, 0}}},
        {"color-correction",
         {{"cc1", K::f32, -2, 2, 0.461}, {"cc2", K::f32, -2, 2, 0.554}, {"cc3", K::f32, -2, 2, -0.015},
          {"cc4", K::f32, -2, 2, 0.0},   {"cc5", K::f32, -2, 2, -0.11},  {"cc6", K::f32, -2, 2, 0.969},
          {"cc7", K::f32, -2, 2, 0.346}, {"cc8", K::f32, -2, 2, 0.0},    {"cc9", K::f32, -2, 2, -0.442},
          {"cc10", K::f32, -2, 2, 0.79}, {"cc11", K::f32, -2, 2, 0.903}, {"cc12", K::f32, -2, 2, 0.0}}},
        {"depth-table",
         {{"depth-units", K::u32, 1, 100000, 1000},
          {"depth-clamp-min", K::i32, 0, 65535, 0},
          {"depth-clamp-max", K::i32, 0, 65535, 65535},
          {"disparity-mode", K::u32, 0, 1, 0},
          {"disparity-shift", K::i32, 0, 512, 0}}},
        {"ae-control", {{"mean-intensity-set-point", K::u32, 0, 4095, 400}}},
        {"census", {{"u-diameter", K::u32, 1, 9, 9}, {"v-diameter", K::u32, 1, 9, 9}}},
        {"amp-factor", {{"a-factor", K::f32, 0, 0.16, 0.08}}},
    };
}

// A field's value as a 32-bit word of its kind.
uint32_t to_word(K kind, double v) {
    uint32_t w = 0;
    switch (kind) {
    case K::u32: w = static_cast<uint32_t>(v); break;
    case K::i32: {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(&w, &i, 4);
        break;
    }
    case K::f32: {
        const float f = static_cast<float>(v);
        // Copies the bit pattern, not the number: 1.0 becomes 0x3F800000.
        std::memcpy(&w, &f, 4);
        break;
    }
    }
    return w;
}

// Inverse of to_word. Running a value through both gives what a 32-bit field can really hold, such
// as the float nearest to 0.461.
double from_word(K kind, uint32_t w) {
    switch (kind) {
    case K::u32: return w;
    case K::i32: {
        int32_t i;
        std::memcpy(&i, &w, 4);
        return i;
    }
    case K::f32: {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    }
    return 0;
}

void check_value(const group_layout& g, const field_layout& f, double v) {
    // NaN needs the isfinite test, since both comparisons are false for it and would let it
    // through. The limits themselves are allowed.
    if (!std::isfinite(v) || v < f.min || v > f.max)
        throw_invalid_value(std::string("advanced-mode field ") + g.key + "." + f.key + ": value " +
                            nlohmann::json(v).dump() + " is outside [" + nlohmann::json(f.min).dump() + ", " +
                            nlohmann::json(f.max).dump() + "]");
}

struct memory {
    std::mutex mutex;
    // serial -> group key -> current values
    std::map<std::string, std::map<std::string, std::vector<double>>> tables;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
memory& mem() {
    static memory m;
    return m;
}

// The caller must hold the mutex, and must not use the reference after releasing it:
// clear_advanced_groups destroys the vector behind it.
std::vector<double>& table_locked(const std::string& serial, const group_layout& g) {
    auto& groups = mem().tables[serial];
    auto it = groups.find(g.key);
    if (it == groups.end()) {
        std::vector<double> initial;
        // Initial values take the round trip through a word too, so a group that was never written
        // compares equal to one that was read and written back.
        for (const auto& f : g.fields) initial.push_back(from_word(f.kind, to_word(f.kind, f.initial)));
        it = groups.emplace(g.key, std::move(initial)).first;
    }
    return it->second;
}

}  // namespace

const std::vector<group_layout>& advanced_groups() {
    static const std::vector<group_layout> groups = make_groups();
    return groups;
}

// The reference points into the static layout list and stays valid for the life of the program.
const group_layout& advanced_group(const std::string& key) {
    for (const auto& g : advanced_groups())
        if (key == g.key) return g;
    throw_invalid_value("unknown advanced-mode group " + key);
}

// The size of out is not passed, so the caller must provide four bytes per field of the group.
void read_group(const std::string& serial, const group_layout& g, int mode, void* out) {
    if (mode < 0 || mode > 2) throw_invalid_value("advanced-mode read mode " + std::to_string(mode) + " is unknown");
    std::vector<uint32_t> words;
    {
        std::lock_guard<std::mutex> lock(mem().mutex);
        const auto& current = table_locked(serial, g);
        for (size_t i = 0; i < g.fields.size(); ++i) {
            const auto& f = g.fields[i];
            // For lr-threshold, mode 1 gives 0, mode 2 gives 2047, and mode 0 gives 24 until
            // something else is stored.
            const double v = mode == 0 ? current[i] : mode == 1 ? f.min : f.max;
            words.push_back(to_word(f.kind, v));
        }
    }
    std::memcpy(out, words.data(), words.size() * 4);
}

// Copying into words first means that in needs no alignment. A field out of range throws before
// the lock is taken, and the stored record stays as it was.
void write_group(const std::string& serial, const group_layout& g, const void* in) {
    std::vector<uint32_t> words(g.fields.size());
    std::memcpy(words.data(), in, words.size() * 4);
    std::vector<double> values;
    for (size_t i = 0; i < g.fields.size(); ++i) {
        const double v = from_word(g.fields[i].kind, words[i]);
        check_value(g, g.fields[i], v);
        values.push_back(v);
    }
    std::lock_guard<std::mutex> lock(mem().mutex);
    table_locked(serial, g) = std::move(values);
}

// The next access to any camera starts from the initial values again.
void clear_advanced_groups() {
    std::lock_guard<std::mutex> lock(mem().mutex);
    mem().tables.clear();
}

nlohmann::json groups_to_json(const std::string& serial) {
    nlohmann::json out = nlohmann::json::object();
    // Held across all groups, so the result is one consistent state and not a mix from before and
    // after a concurrent write. table_locked fills in groups that were never touched, which makes
    // the output complete even for a new serial.
    std::lock_guard<std::mutex> lock(mem().mutex);
    for (const auto& g : advanced_groups()) {
        const auto& current = table_locked(serial, g);
        nlohmann::json fields = nlohmann::json::object();
        for (size_t i = 0; i < g.fields.size(); ++i) fields[g.fields[i].key] = current[i];
        out[g.key] = std::move(fields);
    }
    return out;
}

// Accepts a partial object: groups that are left out stay untouched, and fields that are left out
// keep their current value.
void groups_from_json(const std::string& serial, const nlohmann::json& j) {
    if (!j.is_object()) throw_invalid_value("settings member \"advanced\" must be an object");
    std::map<std::string, std::vector<double>> staged;
    {
        // Stays locked from reading the current values to storing the new ones; otherwise a
        // write_group in between would be overwritten with older values.
        std::lock_guard<std::mutex> lock(mem().mutex);
        for (auto it = j.begin(); it != j.end(); ++it) {
            const group_layout& g = advanced_group(it.key());
            if (!it->is_object()) throw_invalid_value(std::string("advanced-mode group ") + g.key + " must be an object");
            std::vector<double> values = table_locked(serial, g);
            for (auto f = it->begin(); f != it->end(); ++f) {
                // The field count serves as "not found", as no valid index can reach it.
                size_t index = g.fields.size();
                for (size_t i = 0; i < g.fields.size(); ++i)
                    if (f.key() == g.fields[i].key) index = i;
                if (index == g.fields.size())
                    throw_invalid_value(std::string("advanced-mode group ") + g.key + " has no field " + f.key());
                if (!f->is_number())
                    throw_invalid_value(std::string("advanced-mode field ") + g.key + "." + f.key() + " must be a number");
                const double v = f->get<double>();
                check_value(g, g.fields[index], v);
                // Stores what the camera's word would hold, so 5.7 for a u32 field is kept as 5.
                // The range check has to come first, for to_word relies on it.
                values[index] = from_word(g.fields[index].kind, to_word(g.fields[index].kind, v));
            }
            staged[g.key] = std::move(values);
        }
        // Reached only when every group and field has passed; a throw above discards staged and
        // changes no values.
        for (auto& [key, values] : staged) mem().tables[serial][key] = std::move(values);
    }
}

}  // namespace kv2sim

/*
 * Moves depth-tuning parameters between the device's C calls and a uniform table of 32-bit words
 * that a panel can draw without knowing the record types. The wrappers in kvarvo read and write
 * one typed record per group and hand the error of each C call to kv2::error::handle.
 * build_groups() pairs the records with labels, field types and widgets, and hides the record type
 * behind read and write functions over word vectors. The remaining functions convert single words
 * to and from float and check typed text.
 */
#include "viewer/core/advanced_mode.h"

#include "viewer/core/option_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace kvarvo {

namespace {

// Fetches one record through a C getter; a record type that does not match the getter fails to
// compile. The panel passes mode 0 for the current values, 1 for the minima and 2 for the maxima.
template <class Group>
Group read(kv2_device* d, void (*get)(kv2_device*, Group*, int, kv2_error**), int mode) {
    Group g;
    // Any field the call leaves untouched then reads as 0 instead of leftover stack contents.
    std::memset(&g, 0, sizeof g);
    kv2_error* e = nullptr;
    get(d, &g, mode, &e);
    kv2::error::handle(e);
    return g;
}

// Sends a whole record. There is no call for a single field, so changing one value means sending
// the others along as they were last read.
template <class Group>
void write(kv2_device* d, void (*set)(kv2_device*, const Group*, kv2_error**), const Group& g) {
    kv2_error* e = nullptr;
    set(d, &g, &e);
    kv2::error::handle(e);
}

}  // namespace

// Starts from the handle of the given device and keeps it only if the device has the extension.
// The object can end up empty, so test it before use, as the panel does with !am.
advanced_mode::advanced_mode(kv2::device d) : kv2::device(d.get()) {
    keep_if_extendable_to(KV2_EXTENSION_ADVANCED_MODE);
}

bool advanced_mode::is_enabled() const {
    int on = 0;
    kv2_error* e = nullptr;
    kv2_is_enabled(_dev.get(), &on, &e);
    kv2::error::handle(e);
    return on != 0;
}

void advanced_mode::toggle_advanced_mode(bool enable) const {
    kv2_error* e = nullptr;
    kv2_toggle_advanced_mode(_dev.get(), enable ? 1 : 0, &e);
    kv2::error::handle(e);
}

// Pastes the name into both the member and the C function, so it has to match the kv2_get_ and
// kv2_set_ spelling exactly. The type is a separate argument because it does not always follow the
// name: rau_thresholds_control uses kv2_rau_color_thresholds_control_group.
#define KV2_GROUP_CALLS(name, type)                                                                            \
    type advanced_mode::get_##name(int mode) const { return read<type>(_dev.get(), kv2_get_##name, mode); }     \
    void advanced_mode::set_##name(const type& g) const { write<type>(_dev.get(), kv2_set_##name, g); }

KV2_GROUP_CALLS(depth_control, kv2_depth_control_group)
KV2_GROUP_CALLS(rsm, kv2_rsm_group)
KV2_GROUP_CALLS(rau_support_vector_control, kv2_rau_support_vector_control_group)
KV2_GROUP_CALLS(color_control, kv2_color_control_group)
KV2_GROUP_CALLS(rau_thresholds_control, kv2_rau_color_thresholds_control_group)
KV2_GROUP_CALLS(slo_color_thresholds_control, kv2_slo_color_thresholds_control_group)
KV2_GROUP_CALLS(slo_penalty_control, kv2_slo_penalty_control_group)
KV2_GROUP_CALLS(hdad, kv2_hdad_group)
KV2_GROUP_CALLS(color_correction, kv2_color_correction_group)
KV2_GROUP_CALLS(depth_table, kv2_depth_table_group)
KV2_GROUP_CALLS(ae_control, kv2_ae_control_group)
KV2_GROUP_CALLS(census, kv2_census_radius_group)
KV2_GROUP_CALLS(amp_factor, kv2_amp_factor_group)

#undef KV2_GROUP_CALLS

}  // namespace kvarvo

namespace kv2 {

namespace {

using T = advanced_field_type;
using W = advanced_widget;

// Copies a record into words, so that word i is the i-th 32-bit field. The bits are kept as they
// are; what they mean comes from the type of the matching advanced_field, which is why a field
// list must follow the record's layout.
template <class Group>
std::vector<uint32_t> words_of(const Group& g) {
    static_assert(sizeof(Group) % 4 == 0, "groups are records of 32-bit fields");
    std::vector<uint32_t> w(sizeof(Group) / 4);
    std::memcpy(w.data(), &g, sizeof(Group));
    return w;
}

template <class Group>
Group group_of(const std::vector<uint32_t>& w) {
    Group g;
    std::memset(&g, 0, sizeof g);
    // The smaller size limits the copy, so a vector of the wrong length neither overruns the
    // record nor is read past its end. Two words for a 12-byte record fill the first 8 bytes and
    // leave the last field 0.
    std::memcpy(&g, w.data(), std::min(sizeof(Group), w.size() * 4));
    return g;
}

// Builds one table entry. Group is deduced from the two member pointers, which must therefore
// agree on the record. The lambdas capture those pointers by value, since they outlive this call.
template <class Group>
advanced_group make(const char* label, std::vector<advanced_field> fields, std::vector<int> order, bool current_only,
                    Group (kvarvo::advanced_mode::*get)(int) const,
                    void (kvarvo::advanced_mode::*set)(const Group&) const) {
    // An empty order means record order. It is filled in here, before fields is moved from below.
    if (order.empty())
        for (int i = 0; i < static_cast<int>(fields.size()); ++i) order.push_back(i);
    return {label,
            std::move(fields),
            std::move(order),
            current_only,
            [get](const kvarvo::advanced_mode& am, int mode) { return words_of((am.*get)(mode)); },
            [set](const kvarvo::advanced_mode& am, const std::vector<uint32_t>& w) { (am.*set)(group_of<Group>(w)); }};
}

// The order of the entries matters beyond display: the panel stores its records by the same index.
// In each entry the fields stand in record order, and the optional index list changes only the
// order in which they are drawn. HDAD's {2, 1, 0}, for example, shows "Ignore SAD" first while its
// value stays in word 2.
std::vector<advanced_group> build_groups() {
    using am = kvarvo::advanced_mode;
    std::vector<advanced_group> g;
    g.push_back(make("Depth Control",
                     {{"Estimate Median Increment", T::u32, W::int_slider},
                      {"Estimate Median Decrement", T::u32, W::int_slider},
                      {"ZQ Median Threshold", T::u32, W::int_slider},
                      {"Score Minimum Threshold", T::u32, W::int_slider},
                      {"Score Maximum Threshold", T::u32, W::int_slider},
                      {"Texture Difference Threshold", T::u32, W::int_slider},
                      {"Texture Count Threshold", T::u32, W::int_slider},
                      {"ZQ Second Peak Threshold", T::u32, W::int_slider},
                      {"ZQ Neighbor Threshold", T::u32, W::int_slider},
                      {"ZQ LR Threshold", T::u32, W::int_slider}},
                     {7, 8, 2, 0, 1, 3, 4, 9, 6, 5}, false, &am::get_depth_control, &am::set_depth_control));
    g.push_back(make("Rsm",
                     {{"RSM Bypass", T::u32, W::checkbox},
                      {"Disparity Difference Threshold", T::f32, W::float_slider},
                      {"SLO RAU Difference Threshold", T::f32, W::float_slider},
                      {"Remove Threshold", T::u32, W::int_slider}},
                     {}, false, &am::get_rsm, &am::set_rsm));
    g.push_back(make("Rau Support Vector Control",
                     {{"Min West", T::u32, W::int_slider},
                      {"Min East", T::u32, W::int_slider},
                      {"Min WE Sum", T::u32, W::int_slider},
                      {"Min North", T::u32, W::int_slider},
                      {"Min South", T::u32, W::int_slider},
                      {"Min NS Sum", T::u32, W::int_slider},
                      {"U Shrink", T::u32, W::int_slider},
                      {"V Shrink", T::u32, W::int_slider}},
                     {}, false, &am::get_rau_support_vector_control, &am::set_rau_support_vector_control));
    g.push_back(make("Color Control",
                     {{"Disable SAD Color", T::u32, W::checkbox},
                      {"Disable RAU Color", T::u32, W::checkbox},
                      {"Disable SLO Right Color", T::u32, W::checkbox},
                      {"Disable SLO Left Color", T::u32, W::checkbox},
                      {"Disable SAD Normalize", T::u32, W::checkbox}},
                     {}, false, &am::get_color_control, &am::set_color_control));
    // Both threshold groups have the same three fields; make() takes the list by value, so each
    // entry gets its own copy.
    const std::vector<advanced_field> thresholds = {{"Diff Threshold Red", T::u32, W::int_slider},
                                                    {"Diff Threshold Green", T::u32, W::int_slider},
                                                    {"Diff Threshold Blue", T::u32, W::int_slider}};
    g.push_back(make("Rau Color Thresholds Control", thresholds, {}, false, &am::get_rau_thresholds_control,
                     &am::set_rau_thresholds_control));
    g.push_back(make("SLO Color Thresholds Control", thresholds, {}, false, &am::get_slo_color_thresholds_control,
                     &am::set_slo_color_thresholds_control));
    g.push_back(make("SLO Penalty Control",
                     {{"K1 Penalty", T::u32, W::int_slider},
                      {"K2 Penalty", T::u32, W::int_slider},
                      {"K1 Penalty Mod1", T::u32, W::int_slider},
                      {"K2 Penalty Mod1", T::u32, W::int_slider},
                      {"K1 Penalty Mod2", T::u32, W::int_slider},
                      {"K2 Penalty Mod2", T::u32, W::int_slider}},
                     {0, 1, 2, 4, 3, 5}, false, &am::get_slo_penalty_control, &am::set_slo_penalty_control));
    g.push_back(make("HDAD",
                     {{"Census Lambda", T::f32, W::float_slider},
                      {"AD Lambda", T::f32, W::float_slider},
                      {"Ignore SAD", T::u32, W::checkbox}},
                     {2, 1, 0}, true, &am::get_hdad, &am::set_hdad));
    static const char* const cc[] = {"Color Correction 1", "Color Correction 2",  "Color Correction 3",
                                     "Color Correction 4", "Color Correction 5",  "Color Correction 6",
                                     "Color Correction 7", "Color Correction 8",  "Color Correction 9",
                                     "Color Correction 10", "Color Correction 11", "Color Correction 12"};
    std::vector<advanced_field> cc_fields;
    for (const char* label : cc) cc_fields.push_back({label, T::f32, W::float_slider});
    g.push_back(make("Color Correction", cc_fields, {}, false, &am::get_color_correction, &am::set_color_correction));
    // These fields are integers behind float sliders. Their words go through
    // advanced_word_to_float and back, which drops any fraction the slider produces: 1234.6 is
    // stored as 1234.
    g.push_back(make("Depth Table",
                     {{"Depth Units", T::u32, W::float_slider},
                      {"Depth Clamp Min", T::i32, W::float_slider},
                      {"Depth Clamp Max", T::i32, W::float_slider},
                      {"Disparity Mode", T::u32, W::float_slider},
                      {"Disparity Shift", T::i32, W::float_slider}},
                     {}, false, &am::get_depth_table, &am::set_depth_table));
    // The true marks the group as current-only: the panel reads mode 0 alone and uses it for the
    // limits too, which makes min equal to max.
    g.push_back(make("AE Control", {{"Mean Intensity Set Point", T::u32, W::float_slider}}, {}, true,
                     &am::get_ae_control, &am::set_ae_control));
    g.push_back(make("Census Enable Reg",
                     {{"u-Diameter", T::u32, W::float_slider}, {"v-Diameter", T::u32, W::float_slider}}, {}, false,
                     &am::get_census, &am::set_census));
    g.push_back(make("Disparity Modulation", {{"A Factor", T::f32, W::float_slider}}, {}, false, &am::get_amp_factor,
                     &am::set_amp_factor));
    return g;
}

// The limits of a field's own type, as doubles.
void type_limits(advanced_field_type type, double& lo, double& hi) {
    // Doubles hold all three ranges exactly. A float could not: 4294967295 would round up to
    // 4294967296, and a value one too large would pass the check.
    switch (type) {
    case T::u32: lo = 0; hi = 4294967295.0; break;
    case T::i32: lo = INT32_MIN; hi = INT32_MAX; break;
    case T::f32: lo = -std::numeric_limits<float>::max(); hi = std::numeric_limits<float>::max(); break;
    }
}

// Default stream formatting gives six significant digits, so 4294967296 appears as 4.29497e+09 in
// a message.
std::string range_text(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the entries stay valid
// and the indexes never change.
const std::vector<advanced_group>& advanced_groups() {
    static const std::vector<advanced_group> groups = build_groups();
    return groups;
}

// Reads the word as its field type says: 0xFFFFFFFF is 4294967295 as u32, rounded to the nearest
// float, but -1 as i32. An f32 word is taken bit for bit, so 0x3F800000 gives 1.0. memcpy
// reinterprets the bits without breaking the aliasing rules.
float advanced_word_to_float(advanced_field_type type, uint32_t word) {
    switch (type) {
    case T::u32: return static_cast<float>(word);
    case T::i32: {
        int32_t i;
        std::memcpy(&i, &word, 4);
        return static_cast<float>(i);
    }
    case T::f32: {
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    }
    }
    return 0;
}

// The reverse of advanced_word_to_float. Integer types truncate toward zero: 7.9 becomes 7, and
// -2.5 becomes -2, stored as 0xFFFFFFFE. The value must fit the type, because converting an
// out-of-range float to an integer is undefined; parse_advanced_float checks this for typed text.
uint32_t advanced_float_to_word(advanced_field_type type, float value) {
    uint32_t w = 0;
    switch (type) {
    case T::u32: w = static_cast<uint32_t>(std::trunc(value)); break;
    case T::i32: {
        const int32_t i = static_cast<int32_t>(std::trunc(value));
        std::memcpy(&w, &i, 4);
        break;
    }
    case T::f32: std::memcpy(&w, &value, 4); break;
    }
    return w;
}

// Accepts a whole decimal number within the field's limits. On failure error is set and value is
// left alone; on success it is the other way round.
bool parse_advanced_int(const std::string& text, uint32_t min, uint32_t max, advanced_field_type type,
                        int64_t& value, std::string& error) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise reject
    // good input.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    double lo = 0, hi = 0;
    type_limits(type, lo, hi);
    // Without digits end stays at begin, and trailing characters leave *end non-zero, so "" and
    // "12abc" both fail here. Leading blanks are skipped by strtoll and do no harm.
    if (end == begin || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        error = "Invalid integer input!";
        return false;
    }
    // The limits are widened to signed 64 bits before comparing. A typed -5 with min 0 is then
    // seen as below the range instead of wrapping to a large unsigned number.
    if (v > static_cast<long long>(max) || v < static_cast<long long>(min) || v < lo || v > hi) {
        error = "New value " + std::to_string(v) + " must be within [" + std::to_string(min) + ", " +
                std::to_string(max) + "] range";
        return false;
    }
    value = v;
    return true;
}

// Accepts a finite number that lies within the record's limits and also fits the field's type. As
// in the integer version, value changes only on success.
bool parse_advanced_float(const std::string& text, float min, float max, advanced_field_type type, float& value,
                          std::string& error) {
    float v = 0;
    // NaN has to be stopped here, since every range comparison below would be false for it and let
    // it through.
    if (!string_to_float(text, v) || !std::isfinite(v)) {
        error = "Invalid numeric input!";
        return false;
    }
    // Equal limits mean that no range is known, as in current-only groups, where checking would
    // allow nothing but the present value.
    if (min != max && (v > max || v < min)) {
        error = "New value " + range_text(v) + " must be within [" + range_text(min) + ", " + range_text(max) +
                "] range";
        return false;
    }
    double lo = 0, hi = 0;
    type_limits(type, lo, hi);
    // Checks the number as it will be stored. For u32, -0.5 truncates to zero and passes, while -1
    // is refused.
    const double t = type == T::f32 ? v : std::trunc(static_cast<double>(v));
    if (t < lo || t > hi) {
        error = "New value " + range_text(v) + " must be within [" + range_text(static_cast<float>(lo)) + ", " +
                range_text(static_cast<float>(hi)) + "] range";
        return false;
    }
    value = v;
    return true;
}

}  // namespace kv2

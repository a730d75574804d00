// The advanced-mode view of a device and the thirteen parameter groups of its
// depth engine as the panel's advanced controls edit them.
#pragma once

#include <kvwrap/kvwrap.h>
#include <korvane2/kv2_advanced_mode.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvarvo {

// A device with advanced mode (empty otherwise). Every call raises kv2::error
// on an SDK failure.
class advanced_mode : public kv2::device {
public:
    advanced_mode(kv2::device d);
    bool is_enabled() const;
    void toggle_advanced_mode(bool enable) const;

    kv2_depth_control_group get_depth_control(int mode = 0) const;
    kv2_rsm_group get_rsm(int mode = 0) const;
    kv2_rau_support_vector_control_group get_rau_support_vector_control(int mode = 0) const;
    kv2_color_control_group get_color_control(int mode = 0) const;
    kv2_rau_color_thresholds_control_group get_rau_thresholds_control(int mode = 0) const;
    kv2_slo_color_thresholds_control_group get_slo_color_thresholds_control(int mode = 0) const;
    kv2_slo_penalty_control_group get_slo_penalty_control(int mode = 0) const;
    kv2_hdad_group get_hdad(int mode = 0) const;
    kv2_color_correction_group get_color_correction(int mode = 0) const;
    kv2_depth_table_group get_depth_table(int mode = 0) const;
    kv2_ae_control_group get_ae_control(int mode = 0) const;
    kv2_census_radius_group get_census(int mode = 0) const;
    kv2_amp_factor_group get_amp_factor(int mode = 0) const;

    void set_depth_control(const kv2_depth_control_group& g) const;
    void set_rsm(const kv2_rsm_group& g) const;
    void set_rau_support_vector_control(const kv2_rau_support_vector_control_group& g) const;
    void set_color_control(const kv2_color_control_group& g) const;
    void set_rau_thresholds_control(const kv2_rau_color_thresholds_control_group& g) const;
    void set_slo_color_thresholds_control(const kv2_slo_color_thresholds_control_group& g) const;
    void set_slo_penalty_control(const kv2_slo_penalty_control_group& g) const;
    void set_hdad(const kv2_hdad_group& g) const;
    void set_color_correction(const kv2_color_correction_group& g) const;
    void set_depth_table(const kv2_depth_table_group& g) const;
    void set_ae_control(const kv2_ae_control_group& g) const;
    void set_census(const kv2_census_radius_group& g) const;
    void set_amp_factor(const kv2_amp_factor_group& g) const;
};

}  // namespace kv2

namespace kv2 {

enum class advanced_field_type { u32, i32, f32 };
enum class advanced_widget { int_slider, float_slider, checkbox };

struct advanced_field {
    const char* label;
    advanced_field_type type;
    advanced_widget widget;
};

// A group as records of 32-bit words: read (mode 0 current, 1 minimum,
// 2 maximum) and write whole.
struct advanced_group {
    const char* label;
    std::vector<advanced_field> fields;   // record order
    std::vector<int> draw_order;          // indices into `fields`
    bool current_only;                    // range records are copies of the current one
    std::function<std::vector<uint32_t>(const kvarvo::advanced_mode&, int)> read;
    std::function<void(const kvarvo::advanced_mode&, const std::vector<uint32_t>&)> write;
};

// The thirteen groups in panel order.
const std::vector<advanced_group>& advanced_groups();

// Current, minimum and maximum record of each group, in `advanced_groups` order.
using advanced_cache = std::vector<std::array<std::vector<uint32_t>, 3>>;

// A field word as a float and back (integer fields truncated toward zero).
float advanced_word_to_float(advanced_field_type type, uint32_t word);
uint32_t advanced_float_to_word(advanced_field_type type, float value);

// Checks typed text for an integer field; the value, or the error text.
bool parse_advanced_int(const std::string& text, uint32_t min, uint32_t max, advanced_field_type type,
                        int64_t& value, std::string& error);
// The same for a float field; no range check when min == max, but always the
// limits of the field's own type.
bool parse_advanced_float(const std::string& text, float min, float max, advanced_field_type type, float& value,
                          std::string& error);

}  // namespace kv2

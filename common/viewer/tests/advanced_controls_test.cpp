// The advanced controls: typed values checked against the field's range and
// type, and the group cache read from the simulated camera.
#include "viewer/core/advanced_mode.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <cstring>

namespace kv2 {
namespace {

using T = advanced_field_type;

// Text that is not wholly an integer is told apart from an integer outside the limits, by the
// message. 99999999999 counts as invalid input rather than as out of range, and -1 is reported
// with its sign although the limits are unsigned.
TEST(advanced_input, typed_integers_are_checked_before_they_are_sent) {
    struct row {
        const char* text;
        uint32_t min, max;
        bool ok;
        const char* error;
    };
    const row rows[] = {
        {"0", 0, 1023, true, ""},
        {"1023", 0, 1023, true, ""},
        {" +7", 0, 1023, true, ""},
        {"1024", 0, 1023, false, "New value 1024 must be within [0, 1023] range"},
        {"-1", 0, 1023, false, "New value -1 must be within [0, 1023] range"},
        {"1e3", 0, 1023, false, "Invalid integer input!"},
        {"12abc", 0, 1023, false, "Invalid integer input!"},
        {"", 0, 1023, false, "Invalid integer input!"},
        {"99999999999", 0, 1023, false, "Invalid integer input!"},
    };
    for (const row& r : rows) {
        // No row expects -5, so a parser that accepts the text but never stores the value fails
        // the comparison below.
        int64_t v = -5;
        std::string error;
        EXPECT_EQ(parse_advanced_int(r.text, r.min, r.max, T::u32, v, error), r.ok) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
        if (r.ok) {
            // std::stoll also skips leading blanks and takes a plus sign, so " +7" is compared as
            // 7.
            EXPECT_EQ(v, std::stoll(r.text)) << r.text;
        }
    }
}

// Here both limits and values appear in the message with six significant digits, so 4294967295
// reads 4.29497e+09. Infinity is refused as input, not as a value above the maximum.
TEST(advanced_input, typed_floats_are_checked_against_range_and_field_type) {
    struct row {
        const char* text;
        float min, max;
        T type;
        bool ok;
        const char* error;
    };
    // When min equals max, as in the rows with 400 and 400, the limits are ignored and the range
    // of the field's type applies: 123456 passes for u32, while -3 and 1e10 do not.
    const row rows[] = {
        {"1e-1", 0, 0.16f, T::f32, true, ""},
        {"0.16", 0, 0.16f, T::f32, true, ""},
        {"0.2", 0, 0.16f, T::f32, false, "New value 0.2 must be within [0, 0.16] range"},
        {"inf", 0, 0.16f, T::f32, false, "Invalid numeric input!"},
        {"3x", 0, 1, T::f32, false, "Invalid numeric input!"},
        // Equal limits (groups read as current values only): any value of the type.
        {"123456", 400, 400, T::u32, true, ""},
        {"-3", 400, 400, T::u32, false, "New value -3 must be within [0, 4.29497e+09] range"},
        {"1e10", 400, 400, T::u32, false, "New value 1e+10 must be within [0, 4.29497e+09] range"},
    };
    for (const row& r : rows) {
        float v = -5;
        std::string error;
        EXPECT_EQ(parse_advanced_float(r.text, r.min, r.max, r.type, v, error), r.ok) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
    }
    EXPECT_EQ(advanced_float_to_word(T::u32, 7.9f), 7u) << "integer fields are truncated";
    // The word carries the signed value through unchanged: -2.7 is cut towards zero to -2, stored
    // in 32 bits and read back as -2.0.
    EXPECT_EQ(advanced_word_to_float(T::i32, advanced_float_to_word(T::i32, -2.7f)), -2.0f);
}

// The expected list pairs each label with the size of its SDK record, in table order. A group
// reordered, renamed or given a different number of fields fails here.
TEST(advanced_groups, table_matches_the_sdk_records) {
    struct sizes {
        const char* label;
        size_t bytes;
    };
    const sizes expected[] = {{"Depth Control", sizeof(kv2_depth_control_group)},
                              {"Rsm", sizeof(kv2_rsm_group)},
                              {"Rau Support Vector Control", sizeof(kv2_rau_support_vector_control_group)},
                              {"Color Control", sizeof(kv2_color_control_group)},
                              {"Rau Color Thresholds Control", sizeof(kv2_rau_color_thresholds_control_group)},
                              {"SLO Color Thresholds Control", sizeof(kv2_slo_color_thresholds_control_group)},
                              {"SLO Penalty Control", sizeof(kv2_slo_penalty_control_group)},
                              {"HDAD", sizeof(kv2_hdad_group)},
                              {"Color Correction", sizeof(kv2_color_correction_group)},
                              {"Depth Table", sizeof(kv2_depth_table_group)},
                              {"AE Control", sizeof(kv2_ae_control_group)},
                              {"Census Enable Reg", sizeof(kv2_census_radius_group)},
                              {"Disparity Modulation", sizeof(kv2_amp_factor_group)}};
    const auto& groups = advanced_groups();
    // Fatal, because the loop indexes the expected list by the table's own size.
    ASSERT_EQ(groups.size(), std::size(expected));
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_STREQ(groups[i].label, expected[i].label);
        // Each field takes one 32-bit word, so the field count times 4 must fill the record
        // exactly.
        EXPECT_EQ(groups[i].fields.size() * 4, expected[i].bytes) << groups[i].label;
        std::vector<int> order = groups[i].draw_order;
        std::sort(order.begin(), order.end());
        // Once sorted, the drawing order must read 0, 1, 2 and so on. An order of 2, 0, 1 passes;
        // 0, 2, 2 fails at k = 1, so no index is repeated or skipped.
        for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], static_cast<int>(k)) << groups[i].label;
    }
    // The check above accepts any permutation, so the field drawn first is pinned by name for two
    // groups.
    EXPECT_STREQ(groups[0].fields[static_cast<size_t>(groups[0].draw_order[0])].label, "ZQ Second Peak Threshold");
    EXPECT_STREQ(groups[7].fields[static_cast<size_t>(groups[7].draw_order[0])].label, "Ignore SAD");
}

// Each cache entry holds three records of one group: 0 the current values, 1 and 2 the limits. A
// group that only has current values gets them copied into both limits, which is the equal-limits
// case that the typed input treats as unlimited.
TEST(advanced_groups, the_cache_reads_every_group_and_copies_the_current_only_ones) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(
        R"({"devices": [{"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"], "advanced_mode": true}]})", &e);
    error::handle(e);
    {
        // The inner scope destroys the model, the viewer and the context before the simulation
        // under them is reset.
        context ctx;
        viewer_model viewer{ctx, false};
        std::string error;
        device_model model(ctx.query_devices()[0], error, viewer, true);
        const kvarvo::advanced_mode am(model.device);
        ASSERT_TRUE(am);
        ASSERT_TRUE(am.is_enabled());
        model.reload_advanced_groups(am);
        const auto& groups = advanced_groups();
        ASSERT_EQ(model.advanced_controls.size(), groups.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto& rec = model.advanced_controls[i];
            if (groups[i].current_only) {
                EXPECT_EQ(rec[1], rec[0]) << groups[i].label;
                EXPECT_EQ(rec[2], rec[0]) << groups[i].label;
            } else {
                // Differing limits show that they were really read and not copied from the current
                // record.
                EXPECT_NE(rec[1], rec[2]) << groups[i].label;
            }
        }
        // A write goes through the group's setter and reads back.
        auto rec = model.advanced_controls[0][0];
        rec[2] = 100;  // ZQ Median Threshold
        // The record is a copy, so only the camera is changed, not the cache.
        groups[0].write(am, rec);
        EXPECT_EQ(am.get_depth_control().median_threshold, 100u);
        // One above the limit in record 2, which the write must refuse by throwing.
        rec[2] = model.advanced_controls[0][2][2] + 1;
        EXPECT_THROW(groups[0].write(am, rec), kv2::error);
    }
    kv2_test_reset_simulation(nullptr, &e);
    if (e) kv2_free_error(e);
}

}  // namespace
}  // namespace kv2

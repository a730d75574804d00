// The advanced-mode parameter groups: read whole with their ranges, written
// whole after a range check, kept across the restart of a switch, and
// carried by the device settings JSON while advanced mode is on.
#include <korvane2/kv2_advanced_mode.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

#include "sim_support.h"

namespace {

class advanced_groups_test : public sim_fixture {
protected:
    // Switching the mode on restarts the camera and cuts off the handle used for it, so a fresh
    // one is fetched and returned.
    owner<kv2_device> advanced_device() {
        auto d = first_device();
        KV2_OK_VOID(kv2_toggle_advanced_mode(d.get(), 1, &e));
        return first_device();
    }
    static std::string settings(kv2_device* d) {
        // The owner frees the buffer on return, after the text has been copied out of it.
        owner<const kv2_raw_data_buffer> b(KV2_OK(kv2_serialize_json(d, &e)),
                                           [](const kv2_raw_data_buffer* p) { kv2_delete_raw_data(p); });
        const unsigned char* data = KV2_OK(kv2_get_raw_data(b.get(), &e));
        return std::string(reinterpret_cast<const char*>(data), KV2_OK(kv2_get_raw_data_size(b.get(), &e)));
    }
};

TEST_F(advanced_groups_test, groups_need_advanced_mode_and_report_their_ranges) {
    auto off = first_device();
    kv2_depth_control_group g{};
    // With the mode off, even a read is refused, as a wrong call sequence and not as a bad value.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_depth_control(off.get(), &g, 0, &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);

    auto on = advanced_device();
    // The third argument selects the record: 0 the values in force, 1 the lowest, 2 the highest; 3
    // is refused below.
    kv2_depth_control_group cur{}, lo{}, hi{};
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &cur, 0, &e));
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &lo, 1, &e));
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &hi, 2, &e));
    EXPECT_LE(lo.median_threshold, cur.median_threshold);
    EXPECT_LT(cur.median_threshold, hi.median_threshold);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_depth_control(on.get(), &cur, 3, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);

    kv2_rsm_group rsm{}, rsm_hi{};
    KV2_OK_VOID(kv2_get_rsm(on.get(), &rsm, 0, &e));
    KV2_OK_VOID(kv2_get_rsm(on.get(), &rsm_hi, 2, &e));
    EXPECT_GT(rsm_hi.diff_threshold, rsm.diff_threshold) << "float fields carry float ranges";
}

TEST_F(advanced_groups_test, a_write_is_checked_whole_and_survives_the_restart) {
    auto on = advanced_device();
    kv2_depth_control_group g{}, hi{};
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &g, 0, &e));
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &hi, 2, &e));
    // Kept for the byte comparison after the refused write.
    const kv2_depth_control_group before = g;

    // This field changes together with the bad one, so a store that went field by field would show
    // up in the comparison.
    g.plus_increment = 9;
    g.lr_agreement_threshold = hi.lr_agreement_threshold + 1;  // one field out of range
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_depth_control(on.get(), &g, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    kv2_depth_control_group now{};
    KV2_OK_VOID(kv2_get_depth_control(on.get(), &now, 0, &e));
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << "nothing of a refused record is stored";

    // The upper limit itself is allowed, and g still holds the 9, so this write stores both
    // fields.
    g.lr_agreement_threshold = hi.lr_agreement_threshold;
    KV2_OK_VOID(kv2_set_depth_control(on.get(), &g, &e));
    kv2_depth_table_group table{};
    KV2_OK_VOID(kv2_get_depth_table(on.get(), &table, 0, &e));
    // A second group, this time with a field below its range.
    table.depth_clamp_min = -1;
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_depth_table(on.get(), &table, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);

    // Off and on again: the camera restarts twice and keeps its tables.
    KV2_OK_VOID(kv2_toggle_advanced_mode(on.get(), 0, &e));
    // The handle named on went stale with the switch to off; the helper switches the mode on again
    // and returns a live one.
    auto back = advanced_device();
    KV2_OK_VOID(kv2_get_depth_control(back.get(), &now, 0, &e));
    EXPECT_EQ(now.plus_increment, 9u);
    EXPECT_EQ(now.lr_agreement_threshold, hi.lr_agreement_threshold);
}

TEST_F(advanced_groups_test, settings_json_carries_the_groups_while_advanced_mode_is_on) {
    auto off = first_device();
    const auto plain = nlohmann::json::parse(settings(off.get()));
    // The member is left out altogether while the mode is off, not written empty.
    EXPECT_FALSE(plain.contains("advanced"));
    const std::string text = nlohmann::json({{"advanced", {{"amp-factor", {{"a-factor", 0.1}}}}}}).dump();
    // Loading groups with the mode off fails as a wrong call sequence, like the direct read in the
    // first test.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_load_json(off.get(), text.data(), text.size(), &e)),
              KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);

    auto on = advanced_device();
    auto j = nlohmann::json::parse(settings(on.get()));
    ASSERT_TRUE(j.contains("advanced"));
    // A group added to or dropped from the settings changes this count.
    EXPECT_EQ(j["advanced"].size(), 13u);
    // The whole document is edited and loaded back, then read through the C record, which shows
    // that the JSON name and the field slo_k1_penalty reach the same value.
    j["advanced"]["slo-penalty-control"]["k1-penalty"] = 77;
    const std::string changed = j.dump();
    KV2_OK_VOID(kv2_load_json(on.get(), changed.data(), changed.size(), &e));
    kv2_slo_penalty_control_group p{};
    KV2_OK_VOID(kv2_get_slo_penalty_control(on.get(), &p, 0, &e));
    EXPECT_EQ(p.slo_k1_penalty, 77u);

    // Two groups change in one document and 5000 gets it refused. Reading the census afterwards
    // shows that its new value was not stored before the refusal.
    j["advanced"]["slo-penalty-control"]["k1-penalty"] = 5000;
    j["advanced"]["census"]["u-diameter"] = 3;
    const std::string bad = j.dump();
    EXPECT_EQ(KV2_FAILS_WITH(kv2_load_json(on.get(), bad.data(), bad.size(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    kv2_census_radius_group c{};
    KV2_OK_VOID(kv2_get_census(on.get(), &c, 0, &e));
    EXPECT_NE(c.u_diameter, 3u) << "a refused file changes no group";
}

}  // namespace

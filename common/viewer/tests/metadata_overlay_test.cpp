// The metadata overlay's rows: details per profile kind, value texts, and the
// help texts that spell out bit fields.
#include "viewer/core/metadata_overlay.h"
#include "viewer/core/stream_model.h"

#include "camera.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

// The snapshot is indexed by attribute id, and the true marks the entry as present. Entries that
// were never set produce no row.
void set(stream_model& view, int id, int64_t value) {
    view.metadata_snapshot[static_cast<size_t>(id)] = {true, value};
}

// Returns a pointer into the given vector, valid only until that vector is changed or assigned
// again. Null means there is no such row, which the tests also use to check that one is absent.
const details_row* row_named(const std::vector<details_row>& rows, const std::string& name) {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

TEST(metadata_overlay, values_are_shown_by_kind) {
    stream_model view;
    set(view, 80, 99);
    set(view, 51, 5);
    set(view, 3, 33000);
    set(view, 66, -1);
    // The ids were set as 80, 51, 3, 66, and the rows come back as 3, 51, 66, 80.
    const auto rows = metadata_rows(view, "0B3A", "USB");
    ASSERT_EQ(rows.size(), 4u);
    // In attribute id order.
    EXPECT_EQ(rows[0].value, "33000");
    EXPECT_EQ(rows[0].description, general_metadata_descriptions().at(3));
    EXPECT_EQ(rows[1].value, "0x5");
    EXPECT_EQ(rows[2].value, "0xffffffffffffffff") << "negative values in two's complement";
    EXPECT_EQ(rows[3].value, "UNDEFINED:99");
    EXPECT_EQ(rows[1].description, "") << "no safety texts for another product";

    struct state {
        int64_t v;
        const char* text;
    };
    for (const state& s : {state{0, "INIT_STATE"}, {8, "DANGER_STATE"}, {14, "PENDING_STATE"}, {15, "UNDEFINED:15"},
                           {-1, "UNDEFINED:-1"}})
        EXPECT_EQ(safety_state_text(s.v), s.text);
}

TEST(metadata_overlay, bit_fields_list_each_set_bit_or_the_no_bit_text) {
    stream_model view;
    set(view, 52, 0x21);
    auto rows = metadata_rows(view, "0B6B", "USB");
    ASSERT_EQ(rows.size(), 1u);
    // 0x21 has bits 0 and 5 set, and each gets a line with its number in brackets.
    EXPECT_EQ(rows[0].description,
              "HaRa events:\nHaRa triggers identified (0)\nCliff detection was triggered (5)");
    set(view, 52, 0);
    rows = metadata_rows(view, "0B6B", "USB");
    EXPECT_EQ(rows[0].description, "HaRa events:\nNo HaRa events identified");

    set(view, 130, 0b1010);
    // 0b1010 has bits 1 and 3 set. Attribute 52 is still in the snapshot, so the filter row is the
    // last one, having the higher id.
    rows = metadata_rows(view, "0B3A", "DDS");
    EXPECT_EQ(rows.back().description, "Embedded Filter \nSpatial (1)\nHoles Filling (3)");

    EXPECT_EQ(make_bits_meaning_text(view, 130, std::vector<std::string>(64, "x"), "none"),
              "bits meanings passed is too long!");
    EXPECT_EQ(make_bits_meaning_text(view, 52, {"a"}, ""), "");
}

TEST(metadata_overlay, details_rows_follow_the_profile_kind) {
    context ctx;
    stream_model view;
    view.frame_size = {424, 240};
    const auto depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 848, 480);
    auto rows = view.collect_details(1234.56, 0, 17, depth.profile, {848, 480});
    ASSERT_NE(row_named(rows, "Hardware Size"), nullptr);
    // The hardware size is the stream's 848 x 480, while the display size is the view's own
    // frame_size. The timestamp is rounded to one decimal: 1234.56 gives 1234.6.
    EXPECT_EQ(row_named(rows, "Hardware Size")->value, "848 x 480");
    EXPECT_EQ(row_named(rows, "Display Size")->value, "424 x 240");
    EXPECT_EQ(row_named(rows, "Frame Timestamp")->value, "1234.6");
    EXPECT_EQ(row_named(rows, "Frame Number")->value, "17");
    EXPECT_EQ(row_named(rows, "Pixel Format")->value, "Z16");
    EXPECT_EQ(row_named(rows, "Viewer FPS")->value, "0.00");
    EXPECT_EQ(rows.back().name, "") << "a spacer ends the details";

    const auto gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    // The view still has its frame_size of 424 x 240, so it is the motion profile that leaves out
    // both size rows.
    rows = view.collect_details(1, 0, 1, gyro.profile, {0, 0});
    EXPECT_EQ(row_named(rows, "Hardware Size"), nullptr);
    EXPECT_EQ(row_named(rows, "Display Size"), nullptr);
}

}  // namespace
}  // namespace kv2

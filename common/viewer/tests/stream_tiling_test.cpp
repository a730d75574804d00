#include "viewer/shell/stream_tiling.h"

#include "printable.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

tile_source view(int id, float w, float h, int type = 1, int index = 0) {
    return {id, w, h, type, index};
}

struct tiling_case {
    const char* name;
    rect area;
    float header;
    std::vector<tile_source> views;
    stream_layout expected;
};

void PrintTo(const tiling_case& c, std::ostream* os) { *os << c.name; }

class tiling : public ::testing::TestWithParam<tiling_case> {};

TEST_P(tiling, picks_the_largest_area_layout) {
    const tiling_case& c = GetParam();
    const stream_layout layout = best_tiles(c.area, c.header, c.views);
    ASSERT_EQ(layout.size(), c.expected.size());
    for (const auto& [id, r] : c.expected) {
        ASSERT_EQ(layout.count(id), 1u) << id;
        const rect& got = layout.at(id);
        EXPECT_FLOAT_EQ(got.x, r.x) << id;
        EXPECT_FLOAT_EQ(got.y, r.y) << id;
        EXPECT_NEAR(got.w, r.w, 0.01) << id;
        EXPECT_NEAR(got.h, r.h, 0.01) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, tiling,
    ::testing::Values(
        // One stream: fitted to the width below the header, centred vertically.
        tiling_case{"one", {0, 0, 1000, 600}, 32, {view(4, 1280, 720)},
                    {{4, {0, 34, 1000, 562.5f}}}},
        // Offset area: the origin moves every tile.
        tiling_case{"offset", {340, 50, 1000, 600}, 32, {view(4, 1280, 720)},
                    {{4, {340, 84, 1000, 562.5f}}}},
        // Three 16:9 streams in a wide area: three columns show the most.
        tiling_case{"three_wide", {0, 0, 1800, 600}, 32,
                    {view(1, 1280, 720), view(2, 1280, 720, 2), view(3, 1280, 720, 3)},
                    {{1, {0, 147, 600, 337.5f}}, {2, {600, 147, 600, 337.5f}},
                     {3, {1200, 147, 600, 337.5f}}}},
        // One and two columns show the same area: the smaller count wins.
        tiling_case{"tie", {0, 0, 200, 200}, 0, {view(1, 100, 100), view(2, 100, 100, 2)},
                    {{1, {50, 0, 100, 100}}, {2, {50, 100, 100, 100}}}},
        // Tall area, four views: ordered by type, then index, down one column.
        tiling_case{"order", {0, 0, 100, 400}, 0,
                    {view(5, 100, 100, 2, 0), view(3, 100, 100, 1, 0), view(4, 100, 100, 3, 1),
                     view(7, 100, 100, 3, 0)},
                    {{3, {0, 0, 100, 100}}, {5, {0, 100, 100, 100}}, {7, {0, 200, 100, 100}},
                     {4, {0, 300, 100, 100}}}},
        tiling_case{"none", {0, 0, 100, 100}, 32, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(tiling, columns_fill_top_to_bottom_then_left_to_right) {
    // Three views, two columns: two rows; the first column holds two views.
    const auto layout = generate_tiles({0, 0, 200, 200}, 0, 2,
                                       {view(1, 100, 100), view(2, 100, 100, 2), view(3, 100, 100, 3)});
    EXPECT_EQ(layout.at(1).x, 0);
    EXPECT_EQ(layout.at(1).y, 0);
    EXPECT_EQ(layout.at(2).x, 0);
    EXPECT_EQ(layout.at(2).y, 100);
    EXPECT_EQ(layout.at(3).x, 100);
    EXPECT_EQ(layout.at(3).y, 0);
}

}  // namespace
}  // namespace kv2

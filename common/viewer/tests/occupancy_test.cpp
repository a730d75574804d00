// Occupancy grids expand one bit per cell, the last partial byte included,
// and only when the grid fits the frame data.
#include "viewer/blocks/occupancy.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

TEST(occupancy, expands_bits_least_significant_first) {
    using bytes = std::vector<std::uint8_t>;
    const std::uint8_t F = 0xFF;
    struct row {
        const char* what;
        bytes data;
        int rows, columns;
        bytes cells;
    };
    const row rows[] = {
        {"one byte, 1 x 8", {0x01}, 1, 8, {F, 0, 0, 0, 0, 0, 0, 0}},
        {"2 x 4 of 0xA5", {0xA5}, 2, 4, {F, 0, F, 0, 0, F, 0, F}},
        {"3 x 5: the second byte's low 7 bits too", {0x00, 0xC1}, 3, 5, {0, 0, 0, 0, 0, 0, 0, 0, F, 0, 0, 0, 0, 0, F}},
        {"3 x 5 with one byte: does not fit", {0xFF}, 3, 5, {}},
        {"2 x 8 with one byte: does not fit", {0xFF}, 2, 8, {}},
        {"more data than cells", {0x0F, 0xFF, 0xFF}, 1, 4, {F, F, F, F}},
        {"no rows", {0xFF}, 0, 8, {}},
        {"negative columns", {0xFF}, 1, -8, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(expand_occupancy(r.data.data(), r.data.size(), r.rows, r.columns), r.cells);
    }
    EXPECT_TRUE(expand_occupancy(nullptr, 4, 1, 8).empty());
}

}  // namespace
}  // namespace kv2

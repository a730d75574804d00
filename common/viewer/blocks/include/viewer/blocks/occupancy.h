// An occupancy frame's bit grid as one byte per cell: 0xFF where the bit is
// set, least significant bit first, row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv2 {

// The rows x columns cells of the packed grid, the bits of a last partial
// byte included; empty when the grid is empty or its bits do not fit `size`.
std::vector<std::uint8_t> expand_occupancy(const void* data, std::size_t size, int rows, int columns);

}  // namespace kv2

/*
 * Unpacks a grid stored as one bit per cell into one byte per cell, 0 or 0xFF, copying eight cells
 * at a time from a table built on first use.
 */
#include "viewer/blocks/occupancy.h"

#include <array>
#include <cstring>

namespace kv2 {
namespace {

using byte_cells = std::array<std::uint8_t, 8>;

const std::array<byte_cells, 256>& expansion_table() {
    // The lowest bit comes first: b = 5 sets cells 0 and 2.
    static const std::array<byte_cells, 256> table = [] {
        std::array<byte_cells, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) t[b][k] = (b >> k) & 1 ? 0xFF : 0;
        return t;
    }();
    return table;
}

}  // namespace

std::vector<std::uint8_t> expand_occupancy(const void* data, std::size_t size, int rows, int columns) {
    if (!data || rows <= 0 || columns <= 0) return {};
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // Ten cells need two bytes; a shorter buffer gives an empty result.
    if ((cells + 7) / 8 > size) return {};
    const auto& table = expansion_table();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> out(cells, 0);
    const std::size_t whole = cells / 8;
    for (std::size_t i = 0; i < whole; ++i) std::memcpy(&out[i * 8], table[bytes[i]].data(), 8);
    // The last byte may be partly used: of 10 cells, the final two come from its low bits.
    if (const std::size_t rest = cells % 8) std::memcpy(&out[whole * 8], table[bytes[whole]].data(), rest);
    return out;
}

}  // namespace kv2

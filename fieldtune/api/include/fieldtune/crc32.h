// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset and final
// complement), the checksum that signs every calibration table body.
#pragma once

#include <array>
#include <cstdint>

namespace FieldtuneAPI {

namespace detail {
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
}  // namespace detail

// A length of 0 or less gives 0.
inline uint32_t Crc32(const void* bytes, long long length) {
  if (length <= 0 || bytes == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t c = 0xFFFFFFFFu;
  for (long long i = 0; i < length; ++i) c = detail::kCrc32Table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace FieldtuneAPI

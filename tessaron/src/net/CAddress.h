/*
 * Holds either kind of address in one value, where kind decides which bytes count; a default one
 * is IPv4 with all bytes zero.
 */
#pragma once
// A socket address as the library passes it: IPv4 (kind 0) or IPv6 (kind 1).
#include <cstdint>
#include <cstring>

namespace tsx {

struct CAddress {
  int32_t kind = 0;          // 0 IPv4, 1 IPv6
  uint8_t ipv4[4] = {};      // network order
  uint8_t ipv6[16] = {};
  uint32_t scopeId = 0;

  // Shifts make the result independent of the machine's byte order: 0x01020304 is stored as 1, 2,
  // 3, 4.
  static CAddress FromIpv4(uint32_t hostOrder) {
    CAddress a;
    a.ipv4[0] = uint8_t(hostOrder >> 24);
    a.ipv4[1] = uint8_t(hostOrder >> 16);
    a.ipv4[2] = uint8_t(hostOrder >> 8);
    a.ipv4[3] = uint8_t(hostOrder);
    return a;
  }
  bool IsIpv4() const { return kind == 0; }
  // Inverse of FromIpv4; kind is not checked, so test IsIpv4 first.
  uint32_t Ipv4() const {
    return uint32_t(ipv4[0]) << 24 | uint32_t(ipv4[1]) << 16 | uint32_t(ipv4[2]) << 8 | ipv4[3];
  }
  // IPv4 comparison ignores ipv6 and scopeId.
  bool operator==(const CAddress& o) const {
    return kind == o.kind && (kind == 0 ? std::memcmp(ipv4, o.ipv4, 4) == 0
                                        : std::memcmp(ipv6, o.ipv6, 16) == 0 && scopeId == o.scopeId);
  }
  bool operator!=(const CAddress& o) const { return !(*this == o); }
};

inline constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

}  // namespace tsx

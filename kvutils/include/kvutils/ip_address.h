#pragma once
// An IPv4 address, most significant byte first; 0.0.0.0 when empty.
#include <array>
#include <cstdint>
#include <string>

namespace kvutils {

struct ip_address {
  std::array<uint8_t, 4> bytes{};

  bool empty() const { return bytes == std::array<uint8_t, 4>{}; }
  bool operator==(const ip_address& o) const { return bytes == o.bytes; }

  // Four decimal numbers below 256 joined by single dots and nothing else
  // (leading zeros accepted); any other text gives 0.0.0.0.
  static ip_address from_string(const std::string& text);
  static std::string to_string(const ip_address& address);
  std::string to_string() const { return to_string(*this); }
};

}  // namespace kvutils

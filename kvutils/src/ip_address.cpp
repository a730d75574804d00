#include "kvutils/ip_address.h"

namespace kvutils {

ip_address ip_address::from_string(const std::string& text) {
  ip_address parsed;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return {};
      ++pos;
    }
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return {};
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + unsigned(text[pos] - '0');
      // Tested after every digit, so a long run of digits cannot overflow value: "2560" already
      // stops at 256.
      if (value > 255) return {};
      ++pos;
    }
    parsed.bytes[part] = uint8_t(value);
  }
  if (pos != text.size()) return {};
  return parsed;
}

std::string ip_address::to_string(const ip_address& address) {
  std::string text;
  for (size_t i = 0; i < address.bytes.size(); ++i) {
    if (i) text += '.';
    text += std::to_string(address.bytes[i]);
  }
  return text;
}

}  // namespace kvutils

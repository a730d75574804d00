#include <arpa/inet.h>

#include <stdexcept>
#include <string>

#include "gigecam/CameraConfig.h"

namespace gigecam {

uint32_t Ipv4(const std::string& dotted) {
  in_addr a{};
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) throw std::invalid_argument("not an IPv4 address: " + dotted);
  return ntohl(a.s_addr);
}

std::string FormatIpv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace gigecam

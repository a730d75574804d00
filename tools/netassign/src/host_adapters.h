#pragma once
// The host's network adapters as netassign uses them: the IPv4 addresses on
// which it opens adapter sockets, and the adapter list of "Show Network
// Interfaces". Loopback links are left out: no camera answers there.
#include <cstdint>
#include <string>
#include <vector>

namespace netassign {

struct HostAddress {
  std::uint32_t address = 0;  // host order
  std::string link;           // the link that carries it
};

// Every IPv4 address of every adapter; the last adapter's addresses come
// first, each adapter's own addresses keep their order.
std::vector<HostAddress> GetHostIpv4Addresses();

// One adapter: its name, its first IPv4 address and mask and its default
// gateway, dotted ("0.0.0.0" when it has none).
struct NetworkInterfaceInfo {
  std::string description;
  std::string ipAddress;
  std::string ipMask;
  std::string gateway;
};
std::vector<NetworkInterfaceInfo> GetNetworkInterfaces();

// The mask of the adapter address `address`; 0 when no adapter, or more than
// one, has that address.
std::uint32_t GetInterfaceMask(std::uint32_t address);

}  // namespace netassign

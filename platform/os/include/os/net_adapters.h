#pragma once
// The host's network adapters: name, index, MAC, IPv4 addresses, default
// gateway and state, as the calling thread's network namespace sees them.
//
// Addresses, masks and gateways are IPv4 values in host order with the first
// dotted octet in the most significant byte (192.168.1.10 is 0xC0A8010A).
//
// The query is per thread: getifaddrs talks netlink from the calling thread
// and the routing table is read from /proc/thread-self/net/route, so a thread
// that entered another network namespace (setns) sees that namespace's links
// even while the process's main thread stays where it was.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct Ipv4Interface {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  std::uint32_t broadcast = 0;  // 0 when the link has none (point-to-point, loopback)
};

struct NetAdapter {
  std::string name;                     // kernel link name, e.g. "eth0"
  unsigned index = 0;                   // interface index
  std::array<std::uint8_t, 6> mac{};    // all zero when the link has no Ethernet address
  std::vector<Ipv4Interface> ipv4;      // in the order the system lists them
  std::uint32_t gateway = 0;            // gateway of the link's default route, 0 when none
  bool up = false;                      // administratively up (IFF_UP)
  bool running = false;                 // carrier present (IFF_RUNNING)
  bool loopback = false;                // IFF_LOOPBACK
};

// Every link of the calling thread's network namespace, ordered by interface
// index. Returns an empty list when the system cannot be queried.
std::vector<NetAdapter> ListNetAdapters();

// Default gateways per interface name from a routing table in the text form
// of /proc/net/route. Exposed for tests; ListNetAdapters uses it.
struct DefaultRoute {
  std::string interface;
  std::uint32_t gateway = 0;
  unsigned metric = 0;
};
std::vector<DefaultRoute> ParseDefaultRoutes(const std::string& routeTable);

}  // namespace os

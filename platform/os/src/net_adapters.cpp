#include "os/net_adapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sstream>

namespace os {
namespace {

std::uint32_t HostOrder(const sockaddr* sa) {
  if (sa == nullptr || sa->sa_family != AF_INET) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

// An address label such as "eth0:1" belongs to the link "eth0".
std::string LinkName(const char* label) {
  std::string name(label);
  const auto colon = name.find(':');
  if (colon != std::string::npos) name.resize(colon);
  return name;
}

NetAdapter& AdapterFor(std::vector<NetAdapter>& list, const std::string& name) {
  for (auto& a : list)
    if (a.name == name) return a;
  list.emplace_back();
  list.back().name = name;
  return list.back();
}

std::string ReadRouteTable() {
  // thread-self, not self: /proc/self/net follows the main thread's namespace.
  std::ifstream in("/proc/thread-self/net/route");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<DefaultRoute> ParseDefaultRoutes(const std::string& routeTable) {
  std::vector<DefaultRoute> routes;
  std::istringstream lines(routeTable);
  std::string line;
  std::getline(lines, line);  // column heads
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    unsigned long d = 0, g = 0, f = 0, m = 0, met = 0;
    try {
      d = std::stoul(dest, nullptr, 16);
      g = std::stoul(gateway, nullptr, 16);
      f = std::stoul(flags, nullptr, 16);
      m = std::stoul(mask, nullptr, 16);
      met = std::stoul(metric, nullptr, 10);
    } catch (const std::exception&) {
      continue;
    }
    if (d != 0 || m != 0 || (f & RTF_UP) == 0 || (f & RTF_GATEWAY) == 0) continue;
    // The kernel prints the network-order word as a native integer.
    const auto gw = ntohl(static_cast<std::uint32_t>(g));
    auto same = std::find_if(routes.begin(), routes.end(), [&](const DefaultRoute& r) { return r.interface == iface; });
    if (same == routes.end())
      routes.push_back({iface, gw, static_cast<unsigned>(met)});
    else if (met < same->metric)
      *same = {iface, gw, static_cast<unsigned>(met)};
  }
  return routes;
}

std::vector<NetAdapter> ListNetAdapters() {
  std::vector<NetAdapter> list;
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return list;

  for (const ifaddrs* ifa = head; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr) continue;
    NetAdapter& a = AdapterFor(list, LinkName(ifa->ifa_name));
    const bool aliasLabel = a.name != ifa->ifa_name;
    if (!aliasLabel) {
      a.up = (ifa->ifa_flags & IFF_UP) != 0;
      a.running = (ifa->ifa_flags & IFF_RUNNING) != 0;
      a.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    }
    if (ifa->ifa_addr == nullptr) continue;
    if (ifa->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      a.index = static_cast<unsigned>(ll->sll_ifindex);
      if (ll->sll_halen == a.mac.size()) std::memcpy(a.mac.data(), ll->sll_addr, a.mac.size());
    } else if (ifa->ifa_addr->sa_family == AF_INET) {
      Ipv4Interface v4;
      v4.address = HostOrder(ifa->ifa_addr);
      v4.mask = HostOrder(ifa->ifa_netmask);
      if ((ifa->ifa_flags & IFF_BROADCAST) != 0) v4.broadcast = HostOrder(ifa->ifa_broadaddr);
      a.ipv4.push_back(v4);
    }
  }
  ::freeifaddrs(head);

  // A link without a packet entry (rare) still has an index to sort by.
  for (auto& a : list)
    if (a.index == 0) a.index = ::if_nametoindex(a.name.c_str());

  for (const auto& route : ParseDefaultRoutes(ReadRouteTable()))
    for (auto& a : list)
      if (a.name == route.interface) a.gateway = route.gateway;

  std::stable_sort(list.begin(), list.end(), [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
  return list;
}

}  // namespace os

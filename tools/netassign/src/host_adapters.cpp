/*
 * Narrows the adapter list to non-loopback adapters and builds three views of it: a flat address
 * list, a display table and a mask lookup. Each public call asks os::ListNetAdapters again and
 * nothing is kept here between calls.
 */
#include "host_adapters.h"

#include "console_select/console_io.h"
#include "os/net_adapters.h"

namespace netassign {
namespace {

std::vector<os::NetAdapter> Adapters() {
  auto list = os::ListNetAdapters();
  std::vector<os::NetAdapter> result;
  for (auto& a : list)
    if (!a.loopback) result.push_back(std::move(a));
  return result;
}

}  // namespace

std::vector<HostAddress> GetHostIpv4Addresses() {
  std::vector<HostAddress> addresses;
  for (const auto& adapter : Adapters()) {
    std::vector<HostAddress> block;
    for (const auto& v4 : adapter.ipv4) block.push_back({v4.address, adapter.name});
    // Inserting at the front puts later adapters first: one with A and B followed by one with C
    // gives C, A, B.
    addresses.insert(addresses.begin(), block.begin(), block.end());
  }
  return addresses;
}

std::vector<NetworkInterfaceInfo> GetNetworkInterfaces() {
  std::vector<NetworkInterfaceInfo> result;
  for (const auto& adapter : Adapters()) {
    NetworkInterfaceInfo info;
    info.description = adapter.name;
    const auto first = adapter.ipv4.empty() ? os::Ipv4Interface{} : adapter.ipv4.front();
    info.ipAddress = FormatIpAddress(first.address);
    info.ipMask = FormatIpAddress(first.mask);
    info.gateway = FormatIpAddress(adapter.gateway);
    result.push_back(std::move(info));
  }
  return result;
}

std::uint32_t GetInterfaceMask(std::uint32_t address) {
  std::uint32_t mask = 0;
  int matches = 0;
  for (const auto& adapter : Adapters()) {
    for (const auto& v4 : adapter.ipv4) {
      if (v4.address != address) continue;
      // The same address on two adapters leaves the mask ambiguous, so the answer is 0, just as
      // for no match.
      if (++matches > 1) return 0;
      mask = v4.mask;
    }
  }
  return mask;
}

}  // namespace netassign

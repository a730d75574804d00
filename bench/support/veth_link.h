// The veth link between a benchmark's two network namespaces, sized for its
// GVSP packets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "netns/netns.h"

// Raises the MTU of both ends for packets above 1500 bytes; false when `ip`
// refuses.
inline bool FitLinkMtu(const netns::Namespace& near, const netns::Namespace& far, const netns::Veth& link,
                       uint32_t packetSize) {
  if (packetSize <= 1500) return true;
  const std::string mtu = " mtu " + std::to_string(packetSize + 100);
  return std::system(("ip -n " + near.name() + " link set " + link.nameA() + mtu).c_str()) == 0 &&
         std::system(("ip -n " + far.name() + " link set " + link.nameB() + mtu).c_str()) == 0;
}

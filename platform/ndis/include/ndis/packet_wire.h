// A network adapter below the filter on a real interface: an AF_PACKET
// socket bound to the interface receives through a TPACKET_V3 ring, whose
// frames are indicated to the filter at DISPATCH_LEVEL in place (no copy);
// frames the filter sends go out on the interface. The host's own network
// stack sees the interface's traffic as well, so lists the filter passes up
// are returned at once. Needs CAP_NET_RAW; opened in the calling thread's
// network namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ndis/host.h"

namespace ndis {

class PacketWire {
 public:
  struct Options {
    std::string interface;
    uint32_t blockBytes = 1u << 20;  // ring block; holds the largest frame
    uint32_t blocks = 64;
    uint32_t blockTimeoutMs = 1;  // a block part-filled goes to the filter after this
    uint32_t listsPerIndication = 64;
  };
  struct Counters {
    uint64_t received = 0;  // frames indicated to the filter
    uint64_t passedUp = 0;  // of them, passed up by the filter
    uint64_t sent = 0;      // frames put on the interface
    uint64_t sendErrors = 0;
    uint64_t ringDrops = 0;  // frames the kernel dropped for want of ring space
  };

  // Attaches the registered filter driver to the interface and restarts the
  // module; null with the status when the socket, the ring or the attach
  // fail (NDIS_STATUS_FAILURE for the socket and the ring).
  static std::unique_ptr<PacketWire> Open(const Options& options, NDIS_STATUS* status);
  // Stops receiving, pauses and detaches the module (unless the filter
  // driver was deregistered first).
  ~PacketWire();
  PacketWire(const PacketWire&) = delete;
  PacketWire& operator=(const PacketWire&) = delete;

  Counters counters() const;
  Feeder& adapter();

  struct Impl;

 private:
  PacketWire() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ndis

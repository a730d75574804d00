#pragma once
// The library-wide UDP port policy and the registry of its sockets by kind.
// Ports are either chosen by the system or, with the range on, taken from
// [lowest, highest]; sockets of one kind can be bound anew together, and the
// owner hears of every change of a kind's ports.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "net/CUdpSocket.h"

namespace tsx {

// Socket kinds.
inline constexpr int kPortKindNone = 0;     // firewall sockets
inline constexpr int kPortKindStream = 1;
inline constexpr int kPortKindControl = 2;
inline constexpr int kPortKindMessage = 3;

class CUdpSocketManager : public std::enable_shared_from_this<CUdpSocketManager> {
 public:
  CUdpSocketManager(bool useRange = false, uint16_t lowestPort = 50000, uint16_t highestPort = 65000);

  // Records the socket under its kind, gives it the port policy and tells
  // the kind's owner. `partner`: a socket whose port this one takes on rebind.
  void Register(const std::shared_ptr<CUdpSocket>& socket, int kind,
                const std::shared_ptr<CUdpSocket>& partner = nullptr);
  void Unregister(const std::shared_ptr<CUdpSocket>& socket);
  // The callback of a kind (replacing an earlier one).
  void SetCallback(std::function<void()> callback, int kind);
  // Calls the kind's callback; kind 0 calls all in ascending kind order.
  void Notify(int kind);

  void SetUseRange(bool on);
  void SetLowestPort(uint16_t port);
  void SetHighestPort(uint16_t port);
  bool GetUseRange() const;
  uint16_t GetLowestPort() const;
  uint16_t GetHighestPort() const;

  // Local ports of the registered sockets of a kind (0: every kind), in
  // registry order; the set form without duplicates.
  std::vector<uint16_t> GetPorts(int kind) const;
  std::set<uint16_t> GetPortSet(int kind) const;
  // Binds anew every socket from the first of that kind (kind 0: from the
  // first) to the end of the registry, each to the lowest free port of the
  // range; false when one cannot be bound (the rest stay as they were).
  bool RebindAll(int kind);

 private:
  struct Entry {
    std::shared_ptr<CUdpSocket> socket;
    int kind;
    std::shared_ptr<CUdpSocket> partner;
  };
  std::vector<std::function<void()>> CallbacksOf(int kind) const;

  // Recursive: the port checks that the sockets call back into run inside
  // RebindAll too.
  mutable std::recursive_mutex m_mutex;
  bool m_useRange;
  uint16_t m_lowestPort, m_highestPort;
  std::vector<Entry> m_registry;
  std::set<uint16_t> m_usedPorts;
  std::map<int, std::function<void()>> m_kindCallbacks;
};

}  // namespace tsx

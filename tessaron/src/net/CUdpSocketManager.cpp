/*
 * Gives a group of UDP sockets one port policy and moves them to new ports together. Register puts
 * two callbacks into each socket: one records a port in a shared set, the other looks a port up
 * there, so the sockets steer clear of each other's recorded ports. One recursive mutex guards the
 * registry, the policy, the set and the owners' callbacks. Those callbacks are copied out under
 * the mutex and called later from the copy.
 */
#include "net/CUdpSocketManager.h"

#include <algorithm>

namespace tsx {

CUdpSocketManager::CUdpSocketManager(bool useRange, uint16_t lowestPort, uint16_t highestPort)
    : m_useRange(useRange), m_lowestPort(lowestPort), m_highestPort(highestPort) {}

void CUdpSocketManager::Register(const std::shared_ptr<CUdpSocket>& socket, int kind,
                                 const std::shared_ptr<CUdpSocket>& partner) {
  // The registry holds the socket, so a strong pointer kept in the socket's callbacks would close
  // an ownership cycle. The manager must already be owned by a shared_ptr here; otherwise the
  // callbacks find no manager, record nothing and accept every port.
  std::weak_ptr<CUdpSocketManager> self = weak_from_this();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_registry.push_back({socket, kind, partner});
    socket->AddPortCallback([self](uint16_t port) {
      if (auto m = self.lock()) {
        std::lock_guard<std::recursive_mutex> l(m->m_mutex);
        m->m_usedPorts.insert(port);
      }
    });
    // With `any` set the port is accepted without a look at the set. After 50000 was recorded,
    // (50000, false) is refused and (50000, true) is accepted.
    socket->SetPortCheck([self](uint16_t port, bool any) {
      if (any) return true;
      auto m = self.lock();
      if (!m) return true;
      std::lock_guard<std::recursive_mutex> l(m->m_mutex);
      return m->m_usedPorts.count(port) == 0;
    });
    // Done under the lock that added the entry, so a concurrent policy setter either finds this
    // socket in the registry or has already changed the values read here.
    socket->SetUseRange(m_useRange);
    socket->SetLowestPort(m_lowestPort);
    socket->SetHighestPort(m_highestPort);
  }
  Notify(kind);
}

void CUdpSocketManager::Unregister(const std::shared_ptr<CUdpSocket>& socket) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = std::find_if(m_registry.begin(), m_registry.end(), [&](const Entry& e) { return e.socket == socket; });
  if (it != m_registry.end()) m_registry.erase(it);
}

void CUdpSocketManager::SetCallback(std::function<void()> callback, int kind) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // An empty function switches the kind's callback off, since CallbacksOf skips empty ones.
  m_kindCallbacks[kind] = std::move(callback);
}

std::vector<std::function<void()>> CUdpSocketManager::CallbacksOf(int kind) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<std::function<void()>> callbacks;
  for (const auto& [k, callback] : m_kindCallbacks)
    if ((kind == 0 || k == kind) && callback) callbacks.push_back(callback);
  return callbacks;
}

// The callbacks run without the manager's mutex: they reach into node maps
// whose readers ask the manager for ports under their own locks.
void CUdpSocketManager::Notify(int kind) {
  for (const auto& callback : CallbacksOf(kind)) callback();
}

void CUdpSocketManager::SetUseRange(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_useRange = on;
  // The stored value serves sockets registered later, the loop those already present; the other
  // two setters work the same way.
  for (auto& e : m_registry) e.socket->SetUseRange(on);
}

void CUdpSocketManager::SetLowestPort(uint16_t port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_lowestPort = port;
  for (auto& e : m_registry) e.socket->SetLowestPort(port);
}

void CUdpSocketManager::SetHighestPort(uint16_t port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_highestPort = port;
  for (auto& e : m_registry) e.socket->SetHighestPort(port);
}

bool CUdpSocketManager::GetUseRange() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_useRange;
}

uint16_t CUdpSocketManager::GetLowestPort() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lowestPort;
}

uint16_t CUdpSocketManager::GetHighestPort() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_highestPort;
}

std::vector<uint16_t> CUdpSocketManager::GetPorts(int kind) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<uint16_t> ports;
  for (const auto& e : m_registry)
    if (kind == 0 || e.kind == kind) ports.push_back(e.socket->GetLocalPort());
  return ports;
}

std::set<uint16_t> CUdpSocketManager::GetPortSet(int kind) const {
  const auto ports = GetPorts(kind);
  return {ports.begin(), ports.end()};
}

bool CUdpSocketManager::RebindAll(int kind) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // With kinds 1, 2, 1, 3 registered and kind 2 asked for, the last three are rebound, the
    // second socket of kind 1 included. A kind without sockets gives end(), and the loop does
    // nothing.
    auto first = kind == 0 ? m_registry.begin()
                           : std::find_if(m_registry.begin(), m_registry.end(), [&](const Entry& e) { return e.kind == kind; });
    // Without this the port check would refuse the ports recorded earlier, and the sockets could
    // not return to them.
    m_usedPorts.clear();
    for (auto it = first; it != m_registry.end(); ++it) {
      CUdpSocket& s = *it->socket;
      s.BeginRebind(it->kind);
      const CAddress address = s.GetLocalEndpoint();
      const bool reuse = s.GetReuseAddress();
      s.Stop();
      // A partner earlier in the rebound stretch already has its new port by now, so the order of
      // registration matters. Without a partner, 0 is passed.
      const uint16_t port = it->partner ? it->partner->GetLocalPort() : 0;
      const bool bound = s.Bind(port, address, reuse);
      // Comes before the test of the result, so that BeginRebind is matched after a failed bind
      // too.
      s.EndRebind();
      if (!bound) return false;
      s.Start();
    }
  }
  Notify(kind);
  return true;
}

}  // namespace tsx

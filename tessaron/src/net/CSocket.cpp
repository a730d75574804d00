#include "net/CSocket.h"

#include <algorithm>

#include "util/SystemUtilities.h"

namespace tsx {

CSocket::CSocket(std::shared_ptr<CUdpSocketManager> manager, int portKind, BatchReceiver batchReceiver,
                 BatchPlacer batchPlacer)
    : m_manager(std::move(manager)),
      m_portKind(portKind),
      m_batchReceiver(std::move(batchReceiver)),
      m_batchPlacer(std::move(batchPlacer)) {
  auto first = NewSocket();
  first->Bind(0, CAddress{}, false);
  first->Start();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.push_back(first);
  }
  if (m_portKind == kPortKindStream) return;
  AddMissingAdapterSockets();
  std::vector<std::shared_ptr<CUdpSocket>> adapters;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    adapters.assign(m_sockets.begin() + 1, m_sockets.end());
  }
  for (auto& s : adapters) {
    try {
      s->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(kLimitedBroadcast), 50000);
    } catch (const std::system_error&) {
    }
  }
}

CSocket::~CSocket() { RemoveAllSockets(); }

void CSocket::RemoveAllSockets() {
  std::vector<std::shared_ptr<CUdpSocket>> sockets;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    sockets.swap(m_sockets);
    m_active.reset();
  }
  for (auto& s : sockets) {
    m_manager->Unregister(s);
    s->Stop();
  }
}

std::shared_ptr<CUdpSocket> CSocket::NewSocket() {
  auto s = std::make_shared<CUdpSocket>(m_manager->GetUseRange(), m_manager->GetLowestPort(), m_manager->GetHighestPort());
  m_manager->Register(s, m_portKind);
  if (m_batchReceiver) {
    s->SetBatchReceiver(m_batchReceiver);
    s->SetBatchPlacer(m_batchPlacer);
  } else
    s->AddCallback([this] { m_dataCallbacks.Run(); });
  return s;
}

void CSocket::AddAdapterSocket(const std::string& interface, uint32_t address) {
  auto s = NewSocket();
  s->SetDevice(interface, CAddress::FromIpv4(address));
  if (!s->Bind(0, CAddress::FromIpv4(address), false) || !s->Start()) {
    m_manager->Unregister(s);
    s->Stop();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.push_back(s);
  }
  m_socketAddedCallbacks.Run();
}

// Loopback is no adapter a camera sits behind: it gets no socket.
void CSocket::AddMissingAdapterSockets() {
  const auto adapters = GetNetworkAdapters();
  for (auto a = adapters.rbegin(); a != adapters.rend(); ++a) {
    if (a->loopback) continue;
    for (const AdapterAddressInfo& address : a->addresses) {
      bool known;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        known = std::any_of(m_sockets.begin() + 1, m_sockets.end(), [&](const std::shared_ptr<CUdpSocket>& s) {
          return s->GetLocalEndpoint().Ipv4() == address.address && s->GetDevice() == a->name;
        });
      }
      if (!known) AddAdapterSocket(a->name, address.address);
    }
  }
}

void CSocket::UpdateAdapterSockets() {
  if (m_portKind != kPortKindStream) AddMissingAdapterSockets();
}

bool CSocket::HasAdapterSockets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sockets.size() > 1;
}

std::size_t CSocket::SocketCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sockets.size();
}

void CSocket::StartReceive() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& s : m_sockets) s->Start();
}

void CSocket::StopReceive() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& s : m_sockets) s->Stop();
}

void CSocket::SetReceiveBufferSize(int bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& s : m_sockets) s->SetReceiveBufferSize(bytes);
}

bool CSocket::HasPendingData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::any_of(m_sockets.begin(), m_sockets.end(), [](const auto& s) { return s->HasData(); });
}

std::size_t CSocket::GetPendingSize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_active) {
    for (auto& s : m_sockets) {
      if (s->HasData()) {
        m_active = s;
        break;
      }
    }
  }
  return m_active ? m_active->GetNextSize() : 0;
}

std::size_t CSocket::Receive(void* buffer, std::size_t size, CAddress& sender, CAddress* local, uint16_t& senderPort) {
  std::shared_ptr<CUdpSocket> from;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    from = std::move(m_active);
    m_active.reset();
    if (!from) {
      for (auto& s : m_sockets) {
        if (s->HasData()) {
          from = s;
          break;
        }
      }
    }
  }
  return from ? from->Receive(buffer, size, sender, senderPort, local) : 0;
}

uint16_t CSocket::GetLocalPort(const CAddress& local) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_portKind == kPortKindStream) return m_sockets.size() == 1 ? m_sockets[0]->GetLocalPort() : 0;
  for (const auto& s : m_sockets)
    if (s->GetLocalEndpoint() == local) return s->GetLocalPort();
  return 0;
}

uint16_t CSocket::GetDefaultPort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sockets.empty() ? 0 : m_sockets[0]->GetLocalPort();
}

std::size_t CSocket::SendTo(const void* data, std::size_t length, const CAddress& destination, uint16_t port,
                            bool remember) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (remember && destination.IsIpv4()) {
    m_rememberedAddress = destination;
    m_rememberedPort = port;
  }
  if (!(destination.IsIpv4() && destination.Ipv4() == kLimitedBroadcast)) {
    if (m_sockets.empty()) throw std::system_error(EBADF, std::generic_category(), "send_to");
    return m_sockets[0]->SendTo(data, length, destination, port);
  }
  std::size_t sent = 0;
  for (std::size_t i = 1; i < m_sockets.size(); ++i) {
    try {
      sent += m_sockets[i]->SendTo(data, length, destination, port);
    } catch (const std::system_error&) {
    }
  }
  return sent;
}

CAddress CSocket::GetRememberedAddress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rememberedAddress;
}

uint16_t CSocket::GetRememberedPort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rememberedPort;
}

}  // namespace tsx

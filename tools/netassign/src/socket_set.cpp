/*
 * Gathers one any-address socket and one socket per adapter address behind a single send and
 * receive interface. Every member socket's callback runs the shared callbacks_, on that socket's
 * receive thread. A reader then calls GetPendingSize and Receive, which agree on one socket
 * through active_. lock_ guards the socket list and active_, and is released before receive
 * threads are started for new sockets or joined, since their callbacks may need it.
 */
#include "socket_set.h"

#include "host_adapters.h"

namespace tsx {
namespace {

constexpr char kFirewallText[] = "Dummy packet to add rule in firewall so UDP packets from camera are received";
static_assert(sizeof kFirewallText == 77, "the firewall datagram is the text and its NUL");

const asio::ip::address kBroadcast = asio::ip::address_v4::broadcast();

}  // namespace

CSocket::CSocket() {
  auto any = std::make_unique<CUdpSocket>();
  // Registered before StartReceive, so the first datagram already reaches the shared callbacks.
  any->AddCallback([this] { callbacks_.RunAll(); });
  // A socket 0 that cannot be opened sends and receives nothing.
  any->OpenAny(0);
  CUdpSocket* first = any.get();
  {
    std::lock_guard<std::mutex> hold(lock_);
    sockets_.push_back(std::move(any));
  }
  first->StartReceive();
  CreateAdapterSockets();
  std::lock_guard<std::mutex> hold(lock_);
  // Index 0 is the any-address socket, so the loop starts at 1 to reach the adapter sockets only.
  for (std::size_t i = 1; i < sockets_.size(); ++i)
    sockets_[i]->SendTo(kFirewallText, sizeof kFirewallText, kBroadcast, kFirewallPort);
}

CSocket::~CSocket() { ClearSockets(); }

void CSocket::ClearSockets() {
  std::vector<std::unique_ptr<CUdpSocket>> doomed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    doomed.swap(sockets_);
    // active_ points into the list being emptied and would dangle if it were kept.
    active_ = nullptr;
  }
  doomed.clear();  // joins the receive threads outside the lock
}

bool CSocket::IsBound(std::uint32_t address) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& s : sockets_) {
    // An adapter socket reports the address given to OpenOnLink although it is bound to the
    // any-address, which is what makes this comparison work. Socket 0 reports 0.0.0.0.
    const auto local = s->GetLocalEndpoint();
    if (local.is_v4() && local.to_v4().to_uint() == address) return true;
  }
  return false;
}

void CSocket::CreateAdapterSockets() {
  for (const auto& host : netassign::GetHostIpv4Addresses()) {
    if (host.address == 0x7F000000u || IsBound(host.address)) continue;
    AddAdapterSocket(host.address, host.link);
  }
}

void CSocket::UpdateAdapterSockets() {
  for (const auto& host : netassign::GetHostIpv4Addresses())
    if (!IsBound(host.address)) AddAdapterSocket(host.address, host.link);
}

void CSocket::AddAdapterSocket(std::uint32_t address, const std::string& link) {
  auto socket = std::make_unique<CUdpSocket>();
  if (!socket->OpenOnLink(asio::ip::address_v4(address), link, 0)) return;
  socket->AddCallback([this] { callbacks_.RunAll(); });
  CUdpSocket* added = socket.get();
  {
    std::lock_guard<std::mutex> hold(lock_);
    sockets_.push_back(std::move(socket));
  }
  added->StartReceive();
}

bool CSocket::HasAdapterSockets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sockets_.size() > 1;
}

std::size_t CSocket::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sockets_.size();
}

bool CSocket::HasPendingData() const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& s : sockets_)
    if (s->HasData()) return true;
  return false;
}

// Chooses the first socket with a datagram and keeps it until Receive clears active_; the caller
// must hold lock_. If socket 2 holds 60 bytes, GetPendingSize returns 60 and pins socket 2, so a
// datagram reaching socket 0 in the meantime cannot change which one Receive delivers.
CUdpSocket* CSocket::PickActive() {
  if (active_ == nullptr)
    for (const auto& s : sockets_)
      if (s->GetNextSize() != 0) {
        active_ = s.get();
        break;
      }
  return active_;
}

std::uint64_t CSocket::GetPendingSize() {
  std::lock_guard<std::mutex> hold(lock_);
  CUdpSocket* s = PickActive();
  return s ? s->GetNextSize() : 0;
}

std::uint64_t CSocket::Receive(std::uint8_t* buffer, std::size_t, asio::ip::address& sender, asio::ip::address& local,
                               std::uint16_t& senderPort) {
  std::lock_guard<std::mutex> hold(lock_);
  CUdpSocket* s = PickActive();
  if (s == nullptr) return 0;
  const std::uint64_t size = s->Receive(buffer, sender, senderPort);
  // The local address tells the caller which adapter the datagram came in on; it is left untouched
  // when nothing was read.
  if (size != 0) local = s->GetLocalEndpoint();
  active_ = nullptr;
  return size;
}

void CSocket::StartReceive() {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& s : sockets_) s->StartReceive();
}

void CSocket::StopReceive() {
  std::vector<CUdpSocket*> all;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& s : sockets_) all.push_back(s.get());
  }
  // Stopping joins receive threads, whose callbacks may want the lock.
  for (auto* s : all) s->Stop();
}

std::uint64_t CSocket::SendTo(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port) {
  std::lock_guard<std::mutex> hold(lock_);
  if (sockets_.empty()) return 0;
  // A broadcast returns the sum over the adapter sockets: 8 bytes through two adapters give 16, a
  // failed send adds 0, and with no adapter socket the result is 0.
  if (to.is_v4() && to.to_v4() == asio::ip::address_v4::broadcast()) {
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < sockets_.size(); ++i) total += sockets_[i]->SendTo(data, length, to, port);
    return total;
  }
  return sockets_[0]->SendTo(data, length, to, port);
}

void CSocket::SendCommand(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port) {
  // The destination is stored before sending, because the acknowledge can arrive on a receive
  // thread before SendTo returns. An IPv6 destination leaves the stored address as it was.
  if (to.is_v4()) lastAddress_ = to.to_v4().to_uint();
  lastPort_ = port;
  SendTo(data, length, to, port);
}

}  // namespace tsx

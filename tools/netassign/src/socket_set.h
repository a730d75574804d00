#pragma once
// The sockets through which the GVCP client talks: socket 0 on the IPv4
// any-address, then one socket per IPv4 address of the host's adapters, all
// on ephemeral ports. A broadcast goes out through every adapter socket;
// everything else through socket 0, routed by the system.
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "callback_list.h"
#include "udp_socket.h"

namespace tsx {

class CSocket {
 public:
  // Opens socket 0 and the adapter sockets, starts their receive threads and
  // sends the firewall datagram from every adapter socket.
  CSocket();
  virtual ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  virtual void ClearSockets();
  // Adds a socket for every current adapter address that has none yet.
  void UpdateAdapterSockets();
  bool HasAdapterSockets() const;

  bool HasPendingData() const;
  std::uint64_t GetPendingSize();
  std::uint64_t Receive(std::uint8_t* buffer, std::size_t length, asio::ip::address& sender, asio::ip::address& local,
                        std::uint16_t& senderPort);

  void StartReceive();
  void StopReceive();
  std::uint64_t SendTo(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port);
  // Remembers the destination for the acknowledge filter, then sends.
  void SendCommand(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port);
  std::int32_t AddCallback(CallbackList::Callback callback) { return callbacks_.Add(std::move(callback)); }

  std::uint32_t lastAddress() const { return lastAddress_; }
  std::uint16_t lastPort() const { return lastPort_; }
  // Number of sockets, socket 0 included.
  std::size_t size() const;

  static constexpr std::uint16_t kFirewallPort = 50000;

 private:
  void CreateAdapterSockets();
  void AddAdapterSocket(std::uint32_t address, const std::string& link);
  bool IsBound(std::uint32_t address) const;
  CUdpSocket* PickActive();

  CallbackList callbacks_;
  // Innermost lock: taken after the owner's locks, never held while calling out.
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<CUdpSocket>> sockets_;
  CUdpSocket* active_ = nullptr;
  std::atomic<std::uint32_t> lastAddress_{0};
  std::atomic<std::uint16_t> lastPort_{0};
};

}  // namespace tsx

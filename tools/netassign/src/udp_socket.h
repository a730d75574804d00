#pragma once
// One UDP socket with its own I/O service and receive thread. Received
// datagrams are queued; after each one the socket's callbacks run on the
// receive thread.
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callback_list.h"

namespace tsx {

struct ReceivedDatagram {
  std::uint16_t senderPort = 0;        // host order
  bool senderIsV6 = false;
  std::uint32_t senderV4 = 0;          // network order; 0 for IPv6
  asio::ip::address_v6::bytes_type senderV6{};
  std::uint32_t scopeId = 0;
  std::vector<std::uint8_t> payload;   // never empty
};

class CUdpSocket {
 public:
  static constexpr std::size_t kBufferSize = 25536;
  static constexpr std::size_t kMaxDatagram = kBufferSize - 1;

  CUdpSocket();
  virtual ~CUdpSocket();
  CUdpSocket(const CUdpSocket&) = delete;
  CUdpSocket& operator=(const CUdpSocket&) = delete;

  virtual void Run();
  virtual bool StartReceive();
  virtual void Stop();
  // Opens and binds to `address`:`port` (broadcast and reuse-address on).
  virtual bool Open(const asio::ip::address& address, std::uint16_t port);
  virtual bool OpenAny(std::uint16_t port);
  // Opens on the any-address, tied to one network link, and reports `address`
  // as its local address. On Linux a socket bound to a unicast address never
  // receives broadcasts; a camera on another subnet answers by broadcast to
  // the port the command came from, so adapter sockets bind this way.
  bool OpenOnLink(const asio::ip::address& address, const std::string& link, std::uint16_t port);

  asio::ip::address GetLocalEndpoint() const;
  std::uint16_t GetLocalPort() const;  // the port the system actually bound
  bool HasData() const;
  std::uint64_t GetNextSize() const;
  // Pops the oldest datagram into `buffer` (which holds GetNextSize bytes).
  std::uint64_t Receive(std::uint8_t* buffer, asio::ip::address& sender, std::uint16_t& senderPort);
  std::uint64_t SendTo(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port);
  std::int32_t AddCallback(CallbackList::Callback callback) { return callbacks_.Add(std::move(callback)); }

 private:
  void PostReceive();
  void OnReceive(const asio::error_code& error, std::size_t bytes);
  bool Bind(const asio::ip::address& bindAddress, std::uint16_t port, const std::string& link);

  CallbackList callbacks_;
  std::vector<std::uint8_t> buffer_;
  std::deque<ReceivedDatagram> queue_;
  asio::ip::udp::endpoint sender_;
  asio::ip::address localAddress_ = asio::ip::address_v4::any();
  std::uint16_t localPort_ = 0;
  std::string link_;
  asio::io_context io_;
  asio::error_code lastError_;
  asio::ip::udp::socket socket_;
  std::uint16_t ipVersion_ = 1;
  std::atomic<bool> receiving_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex lock_;
};

}  // namespace tsx

/*
 * Receives datagrams on a private thread and queues them for readers on other threads. Opening
 * binds the socket and records how it was bound, StartReceive posts the first asynchronous receive
 * and starts the thread, and OnReceive queues each datagram, runs the callbacks and posts the next
 * receive. lock_ guards the queue and the thread handle. Stop is final: once stopping_ is set,
 * StartReceive refuses to start again.
 */
#include "udp_socket.h"

#include <sys/socket.h>

namespace tsx {

CUdpSocket::CUdpSocket() : buffer_(kBufferSize), socket_(io_) {}

CUdpSocket::~CUdpSocket() { Stop(); }

bool CUdpSocket::Bind(const asio::ip::address& bindAddress, std::uint16_t port, const std::string& link) {
  socket_.open(bindAddress.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), lastError_);
  if (lastError_) return false;
  socket_.set_option(asio::socket_base::broadcast(true), lastError_);
  socket_.set_option(asio::socket_base::reuse_address(true), lastError_);
  if (!link.empty() && ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, link.c_str(),
                                    static_cast<socklen_t>(link.size())) != 0) {
    lastError_ = asio::error_code(errno, asio::system_category());
    socket_.close(lastError_);
    return false;
  }
  socket_.bind(asio::ip::udp::endpoint(bindAddress, port), lastError_);
  if (lastError_) {
    // A separate code keeps the bind's error in lastError_ from being overwritten by the close.
    asio::error_code ignored;
    socket_.close(ignored);
    return false;
  }
  return true;
}

bool CUdpSocket::Open(const asio::ip::address& address, std::uint16_t port) {
  if (!Bind(address, port, "")) return false;
  localAddress_ = address;
  localPort_ = port;
  // An empty link_ tells StartReceive to reopen on localAddress_ itself; a set one makes it bind
  // to the any-address on that link.
  link_.clear();
  return true;
}

bool CUdpSocket::OpenAny(std::uint16_t port) {
  return Open(ipVersion_ == 1 ? asio::ip::address(asio::ip::address_v4::any())
                              : asio::ip::address(asio::ip::address_v6::any()),
              port);
}

bool CUdpSocket::OpenOnLink(const asio::ip::address& address, const std::string& link, std::uint16_t port) {
  if (!Bind(asio::ip::address_v4::any(), port, link)) return false;
  localAddress_ = address;
  localPort_ = port;
  link_ = link;
  return true;
}

// Gives the recorded address, not the system's: for a socket from OpenOnLink the system would
// report 0.0.0.0.
asio::ip::address CUdpSocket::GetLocalEndpoint() const { return localAddress_; }

std::uint16_t CUdpSocket::GetLocalPort() const {
  asio::error_code ec;
  const auto local = socket_.local_endpoint(ec);
  return ec ? 0 : local.port();
}

bool CUdpSocket::StartReceive() {
  if (receiving_) return true;
  if (stopping_) return false;  // a stopped socket is not started again
  // A closed socket is bound again from the recorded address, port and link; port 0 lets the
  // system choose a new port.
  if (!socket_.is_open()) {
    const bool reopened = link_.empty() ? Bind(localAddress_, localPort_, "")
                                        : Bind(asio::ip::address_v4::any(), localPort_, link_);
    if (!reopened) return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable()) return false;
  // The receive must be pending before the thread runs, because io_.run() returns at once when it
  // has no work.
  PostReceive();
  thread_ = std::thread([this] { Run(); });
  return true;
}

// One receive is outstanding at a time, since buffer_ and sender_ are reused; OnReceive copies
// both out before it calls this again.
void CUdpSocket::PostReceive() {
  receiving_ = true;
  // The whole buffer is offered: a datagram that fills it was longer than
  // kMaxDatagram and arrived cut.
  socket_.async_receive_from(asio::buffer(buffer_), sender_,
                             [this](const asio::error_code& error, std::size_t bytes) { OnReceive(error, bytes); });
}

void CUdpSocket::OnReceive(const asio::error_code& error, std::size_t bytes) {
  if (stopping_ || error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
    receiving_ = false;
    return;
  }
  // Any other error (a port-unreachable report, say) loses that datagram only.
  if (!error && bytes > 0 && bytes <= kMaxDatagram) {
    ReceivedDatagram d;
    d.senderPort = sender_.port();
    const auto address = sender_.address();
    if (address.is_v6()) {
      d.senderIsV6 = true;
      d.senderV6 = address.to_v6().to_bytes();
      d.scopeId = static_cast<std::uint32_t>(address.to_v6().scope_id());
    } else {
      d.senderV4 = htonl(address.to_v4().to_uint());
    }
    d.payload.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bytes));
    {
      // The lock covers the push alone. Callbacks may call HasData or Receive, which take the same
      // non-recursive mutex and would deadlock if it were still held.
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(d));
    }
    callbacks_.RunAll();
  }
  PostReceive();
}

void CUdpSocket::Run() {
  if (io_.stopped()) return;
  while (!io_.stopped()) io_.run();
}

void CUdpSocket::Stop() {
  stopping_ = true;
  io_.stop();
  // Join outside the lock: the receive thread's callbacks read the queue
  // under it while they finish.
  std::thread receiver;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A callback may call Stop on the receive thread, which cannot join itself. thread_ then stays
    // in place for a later Stop from another thread, such as the destructor's, to join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) receiver = std::move(thread_);
  }
  if (receiver.joinable()) receiver.join();
  // The receive thread has ended: the socket is ours alone now.
  if (socket_.is_open()) {
    socket_.shutdown(asio::socket_base::shutdown_both, lastError_);
    socket_.close(lastError_);
  }
  receiving_ = false;
}

bool CUdpSocket::HasData() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !queue_.empty();
}

std::uint64_t CUdpSocket::GetNextSize() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Queued payloads are never empty, so 0 can only mean that nothing waits.
  return queue_.empty() ? 0 : queue_.front().payload.size();
}

std::uint64_t CUdpSocket::Receive(std::uint8_t* buffer, asio::ip::address& sender, std::uint16_t& senderPort) {
  std::lock_guard<std::mutex> hold(lock_);
  if (queue_.empty()) return 0;
  ReceivedDatagram d = std::move(queue_.front());
  queue_.pop_front();
  std::copy(d.payload.begin(), d.payload.end(), buffer);
  if (d.senderIsV6)
    sender = asio::ip::address_v6(d.senderV6, d.scopeId);
  else
    sender = asio::ip::address_v4(ntohl(d.senderV4));
  senderPort = d.senderPort;
  return d.payload.size();
}

std::uint64_t CUdpSocket::SendTo(const void* data, std::size_t length, const asio::ip::address& to, std::uint16_t port) {
  asio::error_code ec;
  std::size_t sent;
  // A signal can interrupt the send before anything went out, so that case is retried; any other
  // error returns 0.
  do sent = socket_.send_to(asio::buffer(data, length), asio::ip::udp::endpoint(to, port), 0, ec);
  while (ec == asio::error::interrupted);
  return ec ? 0 : sent;
}

}  // namespace tsx

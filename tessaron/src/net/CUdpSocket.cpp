#include "net/CUdpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace tsx {

namespace {

// Large enough for any UDP datagram, so none is ever cut.
constexpr std::size_t kReceiveBufferSize = 65536;
// Buffers of read datagrams kept for the next ones.
constexpr std::size_t kSpareBuffers = 64;
// Datagrams one recvmmsg of a batch receiver reads at most.
constexpr std::size_t kBatch = 64;
// Distance of the batch receiver's buffers: one datagram's room and 17
// cache lines more, so that the starts of the buffers (where every datagram
// is written and read) fall into different cache sets instead of all into
// the same ones, as a power-of-two distance would.
constexpr std::size_t kBatchStride = kReceiveBufferSize + 17 * 64;

// Timer slack of the batch receive thread: its gathering waits end close
// to when they were meant to (the default slack is 50 us).
constexpr unsigned long kTimerSlackNs = 5'000;

uint64_t MonotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

asio::ip::address_v4 ToAsio(const CAddress& a) { return asio::ip::address_v4(a.Ipv4()); }

bool IsUnicast(uint32_t a) { return a != kLimitedBroadcast && (a >> 28) != 0xE; }

}  // namespace

CUdpSocket::CUdpSocket(bool useRange, uint16_t lowestPort, uint16_t highestPort)
    : m_buffer(kReceiveBufferSize),
      m_socket(m_io),
      m_portCheck([](uint16_t, bool) { return true; }),
      m_useRange(useRange),
      m_lowestPort(lowestPort),
      m_highestPort(highestPort) {
  m_spare.reserve(kSpareBuffers);
}

CUdpSocket::~CUdpSocket() {
  Stop();
  std::lock_guard<std::mutex> lock(m_checkMutex);
  m_portCheck = nullptr;
}

void CUdpSocket::SetPortCheck(std::function<bool(uint16_t, bool)> check) {
  std::lock_guard<std::mutex> lock(m_checkMutex);
  m_portCheck = std::move(check);
}

void CUdpSocket::SetDevice(const std::string& interface, const CAddress& adapterAddress) {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  m_device = interface;
  m_deviceAddress = adapterAddress;
}

bool CUdpSocket::Bind(uint16_t port, const CAddress& address, bool reuseAddress) {
  if ((port == 0 && m_useRange) || m_forcedRange) {
    const uint16_t lowest = m_lowestPort, highest = m_highestPort;
    for (uint32_t p = lowest; p <= highest; ++p)
      if (BindOne(uint16_t(p), address, reuseAddress)) return true;
    return false;
  }
  return BindOne(port, address, reuseAddress);
}

bool CUdpSocket::BindOne(uint16_t port, const CAddress& address, bool reuseAddress) {
  const int kind = m_rebindKind;
  const bool any = kind == 2 ? bool(m_forcedRange) : kind == 0;
  {
    std::function<bool(uint16_t, bool)> check;
    {
      std::lock_guard<std::mutex> lock(m_checkMutex);
      check = m_portCheck;
    }
    if (check && !check(port, any)) return false;
  }

  uint16_t bound = 0;
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    std::error_code ec;
    if (!m_socket.is_open()) {
      m_socket.open(asio::ip::udp::v4(), ec);
      if (ec) return false;
      const int on = 1;
      ::setsockopt(m_socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
      if (!m_device.empty() && ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, m_device.c_str(),
                                            socklen_t(m_device.size())) != 0) {
        m_socket.close(ec);
        return false;
      }
    }
    m_socket.set_option(asio::socket_base::broadcast(true), ec);
    m_socket.set_option(asio::socket_base::reuse_address(reuseAddress), ec);
    // An adapter socket listens on the any-address of its interface.
    const asio::ip::address_v4 local = m_device.empty() ? ToAsio(address) : asio::ip::address_v4::any();
    m_socket.bind(asio::ip::udp::endpoint(local, port), ec);
    if (ec) {
      std::error_code ignored;
      m_socket.close(ignored);
      return false;
    }
    m_requestedAddress = address;
    m_requestedPort = port;
    bound = m_socket.local_endpoint(ec).port();
    ReadGrantedBuffer();
  }
  m_portCallbacks.Run(bound);
  return true;
}

bool CUdpSocket::Start() {
  std::lock_guard<std::mutex> threadLock(m_threadMutex);
  if (m_receiving) return true;
  m_io.restart();
  m_stopping = false;
  if (!IsOpen() && !Bind(m_requestedPort, m_requestedAddress, false)) return false;
  if (m_thread.joinable()) m_thread.join();
  if (m_batchReceiver) {
    if (!m_ring) m_ring.reset(new uint8_t[kBatch * kBatchStride]);  // pages are touched as datagrams need them
    int fd;
    {
      std::lock_guard<std::mutex> lock(m_socketMutex);
      fd = m_socket.native_handle();
    }
    // The receive thread waits inside recvmmsg.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return false;
    m_receiving = true;
    m_thread = std::thread([this, fd] { RunBatches(fd); });
    return true;
  }
  ArmReceive();
  m_thread = std::thread([this] { Run(); });
  return true;
}

// Blocks in recvmmsg until at least one datagram is there and takes what
// has come, up to a batch; after a short batch it sleeps as long as the
// receiver's hint and the arrival rate say (CBatchGather), never while a
// batch is full. After such a sleep or a full batch datagrams are there:
// they are read without blocking, and those the placer expects (in order,
// from the first) have their payloads written by the kernel straight to
// where the placer says; the messages after the first that is not as
// expected are made whole in their ring buffers before the receiver sees
// any. Stop
// wakes it by shutting the socket's receive side down. The socket stays
// open (and its descriptor valid) until Stop has joined this thread.
void CUdpSocket::RunBatches(int fd) {
  ::pthread_setname_np(::pthread_self(), "tsx-udp-batch");
  ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  mmsghdr messages[kBatch];
  iovec iov[kBatch][3];
  sockaddr_in from[kBatch];
  CReceivedDatagram batch[kBatch];
  CPlacement placements[kBatch];
  for (std::size_t i = 0; i < kBatch; ++i) {
    iov[i][0] = {m_ring.get() + i * kBatchStride, kReceiveBufferSize};
    messages[i] = {};
    messages[i].msg_hdr.msg_iov = iov[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
  }
  CBatchGather gather;
  bool waiting = false;  // datagrams are likely queued: after a gathering sleep or a full batch
  while (!m_stopping) {
    std::size_t placed = 0;
    if (waiting && m_batchPlacer) {
      placed = m_batchPlacer(placements, kBatch);
      for (std::size_t i = 0; i < placed; ++i) {
        uint8_t* slot = m_ring.get() + i * kBatchStride;
        const std::size_t length = std::min(placements[i].length, kReceiveBufferSize - kPlacedHeader);
        placements[i].length = length;
        iov[i][0].iov_len = kPlacedHeader;
        iov[i][1] = {placements[i].payload, length};
        // Whatever is longer than expected lands where a whole datagram
        // would have it.
        iov[i][2] = {slot + kPlacedHeader + length, kReceiveBufferSize - kPlacedHeader - length};
        messages[i].msg_hdr.msg_iovlen = 3;
      }
    }
    waiting = false;
    // The system call itself: this thread is never cancelled, so libc's
    // cancellation-point wrapper (two calls around every receive) is not
    // needed.
    int n = int(::syscall(SYS_recvmmsg, fd, messages, kBatch, placed ? MSG_DONTWAIT : MSG_WAITFORONE, nullptr));
    const int error = n < 0 ? errno : 0;
    if (n < 0 || m_stopping) n = 0;  // what was read while stopping is not handed over
    std::size_t count = 0, largest = 0;
    bool asPlaced = true;
    for (int i = 0; i < n; ++i) {
      mmsghdr& m = messages[i];
      const bool cut = m.msg_len == 0 || (m.msg_hdr.msg_flags & MSG_TRUNC);
      // Only the headers of received datagrams were written: they are made
      // ready for the next call here.
      m.msg_hdr.msg_namelen = sizeof from[i];
      m.msg_hdr.msg_flags = 0;
      if (cut) {
        ++m_dropped;
        continue;
      }
      largest = std::max<std::size_t>(largest, m.msg_len);
      uint8_t* slot = static_cast<uint8_t*>(iov[i][0].iov_base);
      const uint32_t sender = ntohl(from[i].sin_addr.s_addr);
      const uint8_t* payload = nullptr;
      if (std::size_t(i) < placed) {
        const CPlacement& p = placements[i];
        asPlaced = asPlaced && m.msg_len == kPlacedHeader + p.length && sender == p.sender &&
                   std::memcmp(slot, p.header, kPlacedHeader) == 0;
        if (asPlaced)
          payload = p.payload;
        else if (m.msg_len > kPlacedHeader)
          std::memcpy(slot + kPlacedHeader, p.payload, std::min<std::size_t>(m.msg_len - kPlacedHeader, p.length));
      }
      batch[count++] = {slot, m.msg_len, sender, ntohs(from[i].sin_port), payload};
    }
    for (std::size_t i = 0; i < placed; ++i) {
      iov[i][0].iov_len = kReceiveBufferSize;
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // The receiver runs once after every placement, even on no datagram.
    const CBatchHint hint = count || placed ? m_batchReceiver(batch, count) : CBatchHint{};
    if (m_stopping) break;
    if (error) {
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      if (error == EBADF || error == ENOTSOCK || error == EINVAL) break;
      ++m_dropped;  // that datagram is lost; go on
      continue;
    }
    const bool full = std::size_t(n) == kBatch;
    gather.Read(MonotonicNs(), std::size_t(n), largest, full);
    if (full) {
      waiting = true;
      continue;
    }
    if (hint.following == 0) {
      gather.Pause();
      continue;
    }
    const uint64_t wait = gather.WaitNs(hint, m_grantedBuffer.load(std::memory_order_relaxed));
    if (wait) {
      // To a deadline, so that a signal does not cut the gathering short.
      const uint64_t until = MonotonicNs() + wait;
      const timespec t{time_t(until / 1'000'000'000u), long(until % 1'000'000'000u)};
      while (::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0 && errno == EINTR) {
      }
      waiting = true;
    }
  }
  m_receiving = false;
}

void CUdpSocket::Run() { m_io.run(); }

void CUdpSocket::ArmReceive() {
  m_receiving = true;
  m_socket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& ec) { OnReadable(ec); });
}

void CUdpSocket::OnReadable(const std::error_code& error) {
  if (m_stopping || error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
    m_receiving = false;
    return;
  }
  if (!error) {
    for (;;) {
      sockaddr_in from{};
      iovec iov{m_buffer.data(), m_buffer.size()};
      alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(m_socket.native_handle(), &msg, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) ++m_dropped;  // that datagram is lost; go on
        break;
      }
      if (n == 0 || (msg.msg_flags & MSG_TRUNC)) {
        ++m_dropped;
        continue;
      }
      Datagram d;
      d.senderPort = ntohs(from.sin_port);
      d.sender = CAddress::FromIpv4(ntohl(from.sin_addr.s_addr));
      if (!m_device.empty()) {
        d.local = m_deviceAddress;
      } else if (m_requestedAddress.Ipv4() != 0) {
        d.local = m_requestedAddress;
      } else {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            const uint32_t to = ntohl(info.ipi_addr.s_addr);
            d.local = CAddress::FromIpv4(IsUnicast(to) ? to : ntohl(info.ipi_spec_dst.s_addr));
          }
        }
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
          d.payload.swap(m_spare.back());
          m_spare.pop_back();
        }
      }
      d.payload.assign(m_buffer.begin(), m_buffer.begin() + n);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(d));
      }
      m_dataCallbacks.Run();
    }
  }
  // Any other error costs at most the datagram it concerned.
  if (m_stopping) {
    m_receiving = false;
    return;
  }
  ArmReceive();
}

void CUdpSocket::Close() {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  std::error_code ec;
  if (m_socket.is_open()) {
    m_socket.shutdown(asio::socket_base::shutdown_both, ec);
    m_socket.close(ec);
  }
  m_grantedBuffer.store(0, std::memory_order_relaxed);
}

void CUdpSocket::Stop() {
  std::lock_guard<std::mutex> threadLock(m_threadMutex);
  m_stopping = true;
  if (m_thread.joinable()) {
    if (m_batchReceiver) {
      // Wakes the blocked receive (refused with ENOTCONN on an unconnected
      // socket, which still ends the wait).
      std::lock_guard<std::mutex> lock(m_socketMutex);
      if (m_socket.is_open()) ::shutdown(m_socket.native_handle(), SHUT_RD);
    } else {
      // Closing on the receive thread cancels its wait; the thread then
      // runs out of work and ends.
      asio::post(m_io, [this] { Close(); });
    }
    m_thread.join();
  }
  Close();
  m_receiving = false;
}

bool CUdpSocket::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  return m_socket.is_open();
}

bool CUdpSocket::SetReceiveBufferSize(int bytes) {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (!m_socket.is_open()) return false;
  const int fd = m_socket.native_handle();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int got = 0;
  socklen_t length = sizeof got;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length);
  if (got < bytes) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  ReadGrantedBuffer();
  return true;
}

void CUdpSocket::ReadGrantedBuffer() {
  int got = 0;
  socklen_t length = sizeof got;
  if (!m_socket.is_open() || ::getsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &got, &length) != 0) got = 0;
  m_grantedBuffer.store(got, std::memory_order_relaxed);
}

CAddress CUdpSocket::GetLocalEndpoint() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (!m_device.empty()) return m_deviceAddress;
  std::error_code ec;
  const auto ep = m_socket.local_endpoint(ec);
  return ec ? CAddress{} : CAddress::FromIpv4(ep.address().to_v4().to_uint());
}

uint16_t CUdpSocket::GetLocalPort() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  std::error_code ec;
  const auto ep = m_socket.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

bool CUdpSocket::GetReuseAddress() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  asio::socket_base::reuse_address option;
  std::error_code ec;
  m_socket.get_option(option, ec);
  return !ec && option.value();
}

bool CUdpSocket::HasData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_queue.empty();
}

std::size_t CUdpSocket::GetNextSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.empty() ? 0 : m_queue.front().payload.size();
}

std::size_t CUdpSocket::Receive(void* buffer, std::size_t size, CAddress& sender, uint16_t& senderPort,
                                CAddress* local) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_queue.empty()) return 0;
  Datagram& d = m_queue.front();
  std::memcpy(buffer, d.payload.data(), std::min(size, d.payload.size()));
  sender = d.sender;
  senderPort = d.senderPort;
  if (local) *local = d.local;
  const std::size_t n = d.payload.size();
  if (m_spare.size() < kSpareBuffers) m_spare.push_back(std::move(d.payload));
  m_queue.pop_front();
  return n;
}

std::size_t CUdpSocket::SendTo(const void* data, std::size_t length, const CAddress& destination, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (!m_socket.is_open()) throw std::system_error(EBADF, std::generic_category(), "send_to");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(destination.Ipv4());
  to.sin_port = htons(port);
  ssize_t n;
  do n = ::sendto(m_socket.native_handle(), data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  while (n < 0 && errno == EINTR);
  if (n < 0) throw std::system_error(errno, std::generic_category(), "send_to");
  return std::size_t(n);
}

}  // namespace tsx

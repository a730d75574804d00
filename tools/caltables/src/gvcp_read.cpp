/*
 * Reads one 32-bit camera register with a hand-built GVCP datagram, over a UDP socket that lives
 * for a single call. ReadRegisterWithoutControl builds and sends the request, then AwaitAck picks
 * the matching answer out of the incoming datagrams by its request id. Each try has its own id and
 * deadline, and the caller's value is written only when a successful acknowledge arrives.
 */
#include "gvcp_read.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

namespace {

constexpr std::uint16_t kGvcpPort = 3956;
constexpr std::uint8_t kKey = 0x42, kFlagAckRequired = 0x01;
constexpr std::uint16_t kReadRegCommand = 0x0080, kReadRegAck = 0x0081;

// GVCP fields are big-endian: 0x0938 goes out as 09 38.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, std::uint16_t(v >> 16));
  Put16(p + 2, std::uint16_t(v));
}
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t Get32(const std::uint8_t* p) { return std::uint32_t(Get16(p)) << 16 | Get16(p + 2); }

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for the acknowledge of `requestId` until `deadline`; other datagrams
// (late answers of an earlier try) are passed over.
bool AwaitAck(int fd, std::uint16_t requestId, std::chrono::steady_clock::time_point deadline, std::uint32_t& value) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A negative time-out would make poll wait without end, so an expired deadline has to stop
    // here. The remainder is worked out anew on each pass, so stray datagrams cannot lengthen the
    // wait.
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    std::uint8_t ack[64];
    const ssize_t n = ::recv(fd, ack, sizeof ack, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // refused (ICMP), or the socket failed
    if (n < 12 || Get16(ack + 2) != kReadRegAck || Get16(ack + 6) != requestId) continue;
    if (Get16(ack) != 0 || Get16(ack + 4) < 4) return false;  // the camera's refusal
    value = Get32(ack + 8);
    return true;
  }
}

}  // namespace

bool ReadRegisterWithoutControl(std::uint32_t ip, std::uint32_t address, std::uint32_t& value, int waitMs,
                                int attempts) {
  Socket socket;
  if (socket.fd() < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kGvcpPort);
  to.sin_addr.s_addr = htonl(ip);
  // Connecting a UDP socket sends nothing; it limits reception to this camera's address and port
  // and lets an ICMP refusal show up as a socket error.
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;
  std::uint16_t requestId = std::uint16_t(std::random_device{}() % 0xFFFE + 1);
  // Zero is no valid GVCP request id, so the ids stay within 1 to 0xFFFF: 0xFFFE is followed by
  // 0xFFFF, and that by 0xFFFF % 0xFFFF + 1 = 1.
  for (int attempt = 0; attempt < attempts; ++attempt, requestId = std::uint16_t(requestId % 0xFFFF + 1)) {
    std::uint8_t command[12];
    command[0] = kKey;
    command[1] = kFlagAckRequired;
    Put16(command + 2, kReadRegCommand);
    Put16(command + 4, 4);
    Put16(command + 6, requestId);
    Put32(command + 8, address);
    ssize_t sent;
    do sent = ::send(socket.fd(), command, sizeof command, 0);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof command)) return false;
    if (AwaitAck(socket.fd(), requestId, std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs), value))
      return true;
  }
  return false;
}

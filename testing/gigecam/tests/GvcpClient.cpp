/*
 * Builds GVCP datagrams and trades them with a camera over one UDP socket. An exchange numbers a
 * command, sends it and hands back the next datagram to arrive within the timeout; the register
 * helpers sit on top of it and reduce the answer to a status. Ids are not matched here, so a test
 * that cares compares the answer's id with lastReqId itself.
 */
#include "GvcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace gigecam::test {

using namespace tsx::gvcp;

std::vector<uint8_t> MakeCommand(tsx::gvcp::Command command, const std::vector<uint8_t>& payload, uint16_t reqId,
                             uint8_t flags) {
  std::vector<uint8_t> out(sizeof(CommandHeader));
  // The length field counts the payload alone: one register address gives 4, in a datagram of 12
  // bytes.
  StoreMessage(out.data(), MakeCommandHeader(flags, command, uint16_t(payload.size()), reqId));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> Be32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    uint8_t b[4];
    StoreBe32(b, w);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

GvcpClient::GvcpClient(uint32_t localAddress) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(localAddress);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("bind");
  // The port was left at 0, so the kernel picked a free one at bind; reading the name back gives
  // the endpoint by which the camera knows this client.
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  local_ = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

GvcpClient::~GvcpClient() { ::close(fd_); }

void GvcpClient::send(const std::vector<uint8_t>& datagram, Endpoint to) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(to.address);
  sa.sin_port = htons(to.port);
  ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::optional<Ack> GvcpClient::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
  Ack ack;
  // Larger than any UDP payload, so nothing is cut off; the resize below leaves the true length
  // for tests to check.
  ack.bytes.resize(65536);
  const ssize_t n = ::recv(fd_, ack.bytes.data(), ack.bytes.size(), 0);
  if (n < 0) return std::nullopt;
  ack.bytes.resize(std::size_t(n));
  return ack;
}

std::optional<Ack> GvcpClient::exchange(tsx::gvcp::Command command, const std::vector<uint8_t>& payload,
                                        Endpoint to, uint8_t flags, std::chrono::milliseconds timeout) {
  // Id 0 is skipped: 65535 is followed by 1.
  if (++reqId_ == 0) reqId_ = 1;
  send(MakeCommand(command, payload, reqId_, flags), to);
  return receive(timeout);
}

uint16_t GvcpClient::readReg(Endpoint to, uint32_t address, uint32_t* value) {
  auto ack = exchange(Command::ReadReg, Be32s({address}), to);
  // A timeout is reported as kError, and *value then keeps what the caller put there.
  if (!ack) return status::kError;
  if (value && ack->status() == status::kSuccess && ack->bytes.size() >= 12) *value = LoadBe32(&ack->bytes[8]);
  return ack->status();
}

uint16_t GvcpClient::writeReg(Endpoint to, uint32_t address, uint32_t value) {
  auto ack = exchange(Command::WriteReg, Be32s({address, value}), to);
  return ack ? ack->status() : status::kError;
}

}  // namespace gigecam::test

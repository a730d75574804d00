/*
 * Builds rtnetlink requests in one growing byte buffer and trades them with the kernel over a
 * blocking socket. RtMessage starts with the netlink header and gains headers, attributes and
 * nests in the order the calls are made; Exchange then stamps the finished message with a sequence
 * number, sends it and reads until the matching answer. Request and Query both go through Exchange
 * and differ in which errors they throw. Nothing here locks, so callers must not use one socket
 * from two threads at once.
 */
#include "rtnetlink.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace netns::detail {

RtMessage::RtMessage(std::uint16_t type, std::uint16_t flags) {
  nlmsghdr h{};
  h.nlmsg_type = type;
  h.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  Append(&h, sizeof h);
}

// Hands back an offset, since the resize may move the buffer and leave older pointers dangling.
std::size_t RtMessage::Append(const void* data, std::size_t length) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + NLMSG_ALIGN(length), 0);
  std::memcpy(buffer_.data() + at, data, length);
  header()->nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
  return at;
}

void RtMessage::AddAttr(std::uint16_t type, const void* data, std::size_t length) {
  nlattr a{};
  a.nla_type = type;
  // Padding is not counted here: "veth" with its NUL gives 4 + 5 = 9, while the buffer grows by 4
  // + 8 = 12.
  a.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + length);
  Append(&a, sizeof a);
  if (length > 0) Append(data, length);
}

void RtMessage::BeginNest(std::uint16_t type) {
  nests_.push_back(buffer_.size());
  AddAttr(static_cast<std::uint16_t>(type | NLA_F_NESTED), nullptr, 0);
}

void RtMessage::EndNest() {
  const std::size_t at = nests_.back();
  nests_.pop_back();
  auto* a = reinterpret_cast<nlattr*>(buffer_.data() + at);
  // Covers the nest's own header and its padded children; needs a matching BeginNest, as nests_
  // must not be empty.
  a->nla_len = static_cast<std::uint16_t>(buffer_.size() - at);
}

RtNetlink::RtNetlink() {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "netlink socket");
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // close may overwrite errno, so it is saved first.
    const int e = errno;
    ::close(fd_);
    throw std::system_error(e, std::generic_category(), "netlink bind");
  }
}

RtNetlink::~RtNetlink() {
  if (fd_ >= 0) ::close(fd_);
}

int RtNetlink::Exchange(RtMessage& message, std::vector<std::uint8_t>* reply) {
  nlmsghdr* h = message.header();
  h->nlmsg_seq = ++sequence_;
  // With an acknowledge asked for, success is answered too, so the loop below ends.
  h->nlmsg_flags |= NLM_F_ACK;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, h, message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;

  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<int>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
      // Drops late answers to an earlier request.
      if (m->nlmsg_seq != sequence_) continue;
      if (m->nlmsg_type == NLMSG_ERROR) {
        const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
        return -err->error;  // 0: the acknowledge
      }
      if (reply != nullptr && m->nlmsg_type != NLMSG_DONE) {
        const auto* data = static_cast<const std::uint8_t*>(NLMSG_DATA(m));
        reply->assign(data, data + NLMSG_PAYLOAD(m, 0));
      }
    }
  }
}

void RtNetlink::Request(RtMessage& message, const char* what) {
  if (const int e = Exchange(message, nullptr); e != 0) throw std::system_error(e, std::generic_category(), what);
}

std::vector<std::uint8_t> RtNetlink::Query(RtMessage& message, const char* what) {
  std::vector<std::uint8_t> reply;
  const int e = Exchange(message, &reply);
  if (e == ENODEV || e == ENOENT) return {};
  if (e != 0) throw std::system_error(e, std::generic_category(), what);
  return reply;
}

}  // namespace netns::detail

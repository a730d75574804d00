#include "os/fd_passing.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace os {

ssize_t send_with_fd(int socket, const void* head, std::size_t head_size, const void* data, std::size_t size,
                     int fd) {
  iovec iov[2] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(data), size}};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = size ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do n = sendmsg(socket, &m, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace os

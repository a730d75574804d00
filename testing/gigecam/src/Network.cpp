/*
 * Switches the calling thread to a named network namespace and configures an interface through
 * ioctl calls on a throwaway datagram socket. Both act on the current namespace, so entering one
 * has to come before setting an address in it. Failures become std::system_error built from errno.
 */
#include "Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace gigecam {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void SetAddressField(ifreq& ifr, uint32_t address) {
  auto* sin = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
  sin->sin_family = AF_INET;
  sin->sin_addr.s_addr = htonl(address);
}

}  // namespace

void EnterNetworkNamespace(const std::string& name) {
  const std::string path = "/run/netns/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("gigecam: open " + path);
  const int rc = ::setns(fd, CLONE_NEWNET);
  // close() may overwrite errno, which Fail() reads, so the setns result is kept across it.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  if (rc != 0) Fail("gigecam: setns " + path);
}

void SetInterfaceAddress(const std::string& interface, uint32_t ip, uint32_t mask) {
  // A name of exactly IFNAMSIZ characters is refused too, as the zeroed ifr_name needs room for
  // its terminator.
  if (interface.size() >= IFNAMSIZ) {
    errno = ENAMETOOLONG;
    Fail("gigecam: interface " + interface);
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) Fail("gigecam: socket");
  auto request = [&](unsigned long op, uint32_t value, const char* what) {
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, interface.c_str(), interface.size());
    SetAddressField(ifr, value);
    if (::ioctl(s, op, &ifr) != 0) {
      const int saved = errno;
      ::close(s);
      errno = saved;
      Fail(std::string("gigecam: ") + what + " " + interface);
    }
  };
  // The address goes first because Linux derives a default mask from it, which would replace one
  // set earlier.
  request(SIOCSIFADDR, ip, "set address of");
  request(SIOCSIFNETMASK, mask, "set mask of");
  request(SIOCSIFBRDADDR, ip | ~mask, "set broadcast address of");

  ifreq ifr{};
  std::memcpy(ifr.ifr_name, interface.c_str(), interface.size());
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
    ifr.ifr_flags |= IFF_UP;
    ::ioctl(s, SIOCSIFFLAGS, &ifr);
  }
  ::close(s);
}

}  // namespace gigecam

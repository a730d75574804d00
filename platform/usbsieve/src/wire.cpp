/*
 * Carries the driver's messages over a local socket and packs the camera list into bytes. A
 * connection from Connect preserves record boundaries, so Send and Receive need no length prefix:
 * the header comes first and whatever remains of the record is data. Receive keeps a large buffer
 * per thread, while descriptors belong to whoever receives them. EncodeEntries and DecodeEntries
 * share one field order through Strings, so both ends of the socket must agree on it.
 */
#include "wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "os/fd_passing.h"

namespace usbsieve::wire {

bool Send(int socket, const Header& header, const void* data, std::size_t size, int passFd) {
  // Only a whole record counts as sent: with 10 bytes of data the call must report 66, the 56-byte
  // header included.
  return os::send_with_fd(socket, &header, sizeof header, data, size, passFd) == ssize_t(sizeof header + size);
}

bool Receive(int socket, Header& header, std::vector<uint8_t>& data, int* passed) {
  // Received into a buffer of the thread's that is never cleared, then
  // copied as long as it came.
  thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMaxData]);
  iovec iov[2] = {{&header, sizeof header}, {buffer.get(), kMaxData}};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  // Picked up before the message is judged, so that a rejected message's descriptor can still be
  // closed instead of leaking.
  int fd = -1;
  if (n >= 0)
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  // Refuses a closed peer (n is 0), a record shorter than the header, and one whose data or
  // control part didn't fit. The caller's header may already be overwritten by then.
  if (n < ssize_t(sizeof header) || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  data.assign(buffer.get(), buffer.get() + (std::size_t(n) - sizeof header));
  if (passed)
    *passed = fd;
  else if (fd >= 0)
    ::close(fd);
  return true;
}

namespace {

// The order of this array is the order on the wire; a change here must reach both ends, and
// kStrings must match its length.
std::string* Strings(DeviceEntry& e, int i) {
  std::string* fields[] = {&e.path,         &e.manufacturerName, &e.modelName,      &e.deviceVersion,
                           &e.manufacturerInfo, &e.serialNumber,  &e.userDefinedName};
  return fields[i];
}
constexpr int kStrings = 7;

}  // namespace

std::vector<uint8_t> EncodeEntries(const std::vector<DeviceEntry>& entries) {
  std::vector<uint8_t> out;
  // Low byte first, whatever the machine: 0x1234 goes out as 34 12.
  const auto put16 = [&out](std::size_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  for (DeviceEntry e : entries) {  // a copy: Strings() names its fields
    put16(e.interfaceNumber);
    for (int i = 0; i < kStrings; ++i) {
      const std::string& s = *Strings(e, i);
      // A longer string is cut to 65535 bytes, the most its u16 length can tell.
      const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
      put16(n);
      out.insert(out.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    }
  }
  return out;
}

bool DecodeEntries(const std::vector<uint8_t>& data, std::vector<DeviceEntry>& entries) {
  entries.clear();
  std::size_t at = 0;
  const auto get16 = [&](uint16_t& v) {
    // The position never passes the end, so this unsigned subtraction can't wrap.
    if (data.size() - at < 2) return false;
    v = uint16_t(data[at] | data[at + 1] << 8);
    at += 2;
    return true;
  };
  // Empty data is a valid list of no cameras. On failure, entries decoded before the bad one stay
  // in the vector.
  while (at < data.size()) {
    DeviceEntry e;
    if (!get16(e.interfaceNumber)) return false;
    for (int i = 0; i < kStrings; ++i) {
      uint16_t n = 0;
      if (!get16(n) || data.size() - at < n) return false;
      Strings(e, i)->assign(reinterpret_cast<const char*>(data.data() + at), n);
      at += n;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

std::string SocketPath() {
  const char* path = std::getenv("USBSIEVE_SOCKET");
  return path && *path ? path : "/run/usbsieve/driver";
}

int Connect(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Equality is refused as well, since the copy below needs one more byte for the terminating
  // zero.
  if (path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // A local connect cut by a signal has not connected: it is made again.
  int connected;
  do connected = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace usbsieve::wire

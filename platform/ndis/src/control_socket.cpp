// The control socket: one message per SOCK_SEQPACKET record, file
// descriptors passed alongside.
#include "ndis/control_socket.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "internal.h"
#include "os/fd_passing.h"

namespace {

// kReplyUnmap is a reply that first removes one mapping of the device in
// the caller (address, bytes), as a kUnmap would, without a round trip.
// kControlWait is a buffered request that the device may leave pending for
// at most `bytes` milliseconds. kCancel, sent while a request pends, cancels
// it (any record that arrives then does); it has no reply.
enum : uint32_t { kShare = 1, kControl, kReply, kMap, kMapped, kUnmap, kUnmapped, kReplyUnmap, kControlWait, kCancel };

}  // namespace

struct ndis::ControlSocketClient::Msg {
  uint32_t type;
  uint32_t code;
  uint32_t inLen;
  uint32_t outLen;
  uint64_t address;
  uint64_t bytes;
  int32_t status;
  uint32_t returned;
};

namespace {

using Msg = ndis::ControlSocketClient::Msg;
constexpr size_t kMaxRecord = 1 << 16;

bool SendMsg(int s, const Msg& m, const void* data, size_t n, int fd = -1) {
  return os::send_with_fd(s, &m, sizeof m, data, n, fd) == static_cast<ssize_t>(sizeof m + n);
}

// One record: the header, its data into [data, data + capacity) (*size
// bytes of it), and a passed descriptor (or -1). A record longer than that
// is refused. A signal does not end the wait.
bool RecvMsg(int s, Msg* m, void* data, size_t capacity, size_t* size, int* fd) {
  iovec iov[2] = {{m, sizeof *m}, {data, capacity}};
  msghdr h{};
  h.msg_iov = iov;
  h.msg_iovlen = capacity ? 2 : 1;
  alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
  h.msg_control = ctl;
  h.msg_controllen = sizeof ctl;
  ssize_t n;
  do n = recvmsg(s, &h, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  *fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); n >= 0 && c; c = CMSG_NXTHDR(&h, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(fd, CMSG_DATA(c), sizeof *fd);
  if (n < static_cast<ssize_t>(sizeof *m) || (h.msg_flags & MSG_TRUNC)) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    return false;
  }
  if (size) *size = static_cast<size_t>(n) - sizeof *m;
  return true;
}
// A record without data; a passed descriptor is closed.
bool RecvHeader(int s, Msg* m) {
  int fd;
  bool got = RecvMsg(s, m, nullptr, 0, nullptr, &fd);
  if (fd >= 0) close(fd);
  return got;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

}  // namespace

struct ndis::ControlSocketServer::Impl {
  int listener = -1;
  std::string path, device;
  std::thread acceptor;
  std::mutex mu;
  // A connection closes its socket when it is done; its thread is joined
  // when the next client connects or at shutdown.
  struct Connection {
    int socket = -1;
    std::thread thread;
    bool done = false;
  };
  std::list<Connection> connections;

  void Reap() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = connections.erase(it);
    }
  }

  void Serve(int s) {
    ucred cred{};
    socklen_t len = sizeof cred;
    getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    Process process(static_cast<uint32_t>(cred.pid));
    KPROCESS* k = process.kernel();
    // User mappings of this process are made on its side of the socket,
    // while the request that asks for them is being served.
    k->remoteMap = [s](int fd, size_t offset, size_t bytes) -> void* {
      Msg m{kMap, 0, 0, 0, offset, bytes, 0, 0};
      if (!SendMsg(s, m, nullptr, 0, fd)) return nullptr;
      Msg r{};
      if (!RecvHeader(s, &r) || r.type != kMapped) return nullptr;
      return reinterpret_cast<void*>(r.address);
    };
    // A removed mapping goes with the request's reply (a frame given back
    // unmaps its buffer); only a second one in the same request makes a
    // round trip for the first.
    struct Pending {
      uint64_t base = 0, bytes = 0;
    };
    auto pending = std::make_shared<Pending>();
    auto unmapNow = [s](uint64_t base, uint64_t bytes) {
      Msg m{kUnmap, 0, 0, 0, base, bytes, 0, 0};
      if (!SendMsg(s, m, nullptr, 0)) return;
      Msg r{};
      RecvHeader(s, &r);
    };
    k->remoteUnmap = [pending, unmapNow](void* base, size_t bytes) {
      if (pending->base) unmapNow(pending->base, pending->bytes);
      *pending = {reinterpret_cast<uint64_t>(base), bytes};
    };
    NTSTATUS st;
    std::unique_ptr<DeviceHandle> h = DeviceHandle::Open(process, device, &st);
    Msg hello{kReply, 0, 0, 0, 0, 0, st, 0};
    SendMsg(s, hello, nullptr, 0);
    Msg m{};
    // One receive buffer for the connection's records, and one for the
    // output of its requests.
    std::vector<uint8_t> data(kMaxRecord), out;
    size_t size = 0;
    int fd;
    while (h && RecvMsg(s, &m, data.data(), data.size(), &size, &fd)) {
      if (m.type == kCancel) {
        if (fd >= 0) close(fd);  // came after what it cancels: nothing to do
      } else if (m.type == kShare && fd >= 0) {
        process.AdoptRemote(m.address, fd, m.bytes);
        SendMsg(s, Msg{kReply, 0, 0, 0, 0, 0, STATUS_SUCCESS, 0}, nullptr, 0);
      } else if ((m.type == kControl || (m.type == kControlWait && (m.code & 3) != METHOD_NEITHER)) &&
                 m.inLen == size && m.outLen <= kMaxRecord) {
        if (fd >= 0) close(fd);
        out.assign(m.outLen, 0);
        ULONG got = 0;
        bool neither = (m.code & 3) == METHOD_NEITHER;
        const void* in = neither ? reinterpret_cast<const void*>(m.address) : data.data();
        // Any request may pend: it ends when the client goes, or the
        // server; only a kControlWait has a time limit as well.
        const int limit = m.type == kControlWait ? static_cast<int>(std::min<uint64_t>(m.bytes, 24ull * 3600 * 1000)) : -1;
        const ULONG inLen = neither ? static_cast<ULONG>(m.bytes) : m.inLen;
        const NTSTATUS r = h->Control(m.code, in, inLen, out.data(), m.outLen, &got, limit, s);
        Msg reply{kReply, m.code, 0, 0, 0, 0, r, got};
        if (pending->base) {
          reply.type = kReplyUnmap;
          reply.address = pending->base;
          reply.bytes = pending->bytes;
          *pending = {};
        }
        // As the I/O manager: no output comes back with an error status.
        size_t n = static_cast<ULONG>(r) < 0xC0000000u ? std::min<size_t>(got, out.size()) : 0;
        SendMsg(s, reply, out.data(), n);
      } else {
        if (fd >= 0) close(fd);
        break;
      }
    }
    // The peer is gone: its mappings went with it.
    k->remoteMap = nullptr;
    k->remoteUnmap = nullptr;
    h.reset();
  }
};

std::unique_ptr<ndis::ControlSocketServer> ndis::ControlSocketServer::Start(
    const std::string& socketPath, const std::string& devicePath) {
  std::unique_ptr<ControlSocketServer> srv(new ControlSocketServer);
  srv->impl_.reset(new Impl);
  Impl& i = *srv->impl_;
  i.path = socketPath;
  i.device = devicePath;
  i.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a = Address(socketPath);
  unlink(socketPath.c_str());
  if (i.listener < 0 || bind(i.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(i.listener, 8) != 0) {
    if (i.listener >= 0) close(i.listener);
    return nullptr;
  }
  i.acceptor = std::thread([&i] {
    pthread_setname_np(pthread_self(), "ndis-accept");
    for (;;) {
      int s = accept4(i.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (s < 0 && (errno == EINVAL || errno == EBADF)) return;  // shut down
      if (s < 0) {
        // A signal, a client gone before it was taken, or no descriptor
        // left for now: the next client is served all the same.
        if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::lock_guard<std::mutex> g(i.mu);
      i.Reap();
      Impl::Connection& c = i.connections.emplace_back();
      c.socket = s;
      c.thread = std::thread([&i, &c, s] {
        pthread_setname_np(pthread_self(), "ndis-control");
        i.Serve(s);
        std::lock_guard<std::mutex> done(i.mu);
        close(s);
        c.socket = -1;
        c.done = true;
      });
    }
  });
  return srv;
}

ndis::ControlSocketServer::~ControlSocketServer() {
  shutdown(impl_->listener, SHUT_RDWR);
  impl_->acceptor.join();
  close(impl_->listener);
  unlink(impl_->path.c_str());
  std::unique_lock<std::mutex> g(impl_->mu);
  for (auto& c : impl_->connections)
    if (c.socket >= 0) shutdown(c.socket, SHUT_RDWR);
  g.unlock();  // the connections close their sockets and mark themselves done
  for (auto& c : impl_->connections) c.thread.join();
  impl_->connections.clear();
}

std::string ndis::DeviceSocketPath(const std::string& devicePath) {
  std::string name = devicePath;
  const std::string dos = "\\\\.\\";
  if (name.compare(0, dos.size(), dos) == 0) name = name.substr(dos.size());
  for (char& c : name)
    if (c == '\\') c = '/';
  const char* dir = std::getenv("NDIS_DEVICE_DIR");
  return std::string(dir && *dir ? dir : "/run/ndis") + "/" + name;
}

// ---------------------------------------------------------------- client
std::unique_ptr<ndis::ControlSocketClient> ndis::ControlSocketClient::Connect(
    const std::string& socketPath, NTSTATUS* status) {
  *status = STATUS_OBJECT_NAME_NOT_FOUND;
  int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a = Address(socketPath);
  int connected = -1;
  if (s >= 0) {
    // A local connect interrupted by a signal has not connected: it is
    // made again.
    do connected = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (connected != 0 && errno == EINTR);
  }
  if (connected != 0) {
    if (s >= 0) close(s);
    return nullptr;
  }
  Msg hello{};
  bool got = RecvHeader(s, &hello);
  if (!got || !NT_SUCCESS(hello.status)) {
    *status = got ? hello.status : STATUS_UNSUCCESSFUL;
    close(s);
    return nullptr;
  }
  *status = STATUS_SUCCESS;
  std::unique_ptr<ControlSocketClient> c(new ControlSocketClient);
  c->fd_ = s;
  return c;
}

// As a handle's close returns only after the device has served its cleanup
// and close: the write side ends the connection, and the server closes its
// end once the handle is gone. Without the wait, a request made through
// another handle of this process right after could be undone by this
// handle's cleanup (which forgets what the process registered).
ndis::ControlSocketClient::~ControlSocketClient() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);  // done already when the connection broke
  char drain[256];
  for (;;) {
    const ssize_t n = recv(fd_, drain, sizeof drain, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd_);
}

// Only what the device mapped here is unmapped at its word.
void ndis::ControlSocketClient::Unmap(uint64_t address, uint64_t bytes) {
  auto it = mapped_.find(reinterpret_cast<void*>(address));
  if (it == mapped_.end() || it->second != bytes) return;
  munmap(it->first, it->second);
  mapped_.erase(it);
}

// A request of another thread that needs the socket while a wait pends
// cancels the wait first: the device then reads the request at once.
struct ndis::ControlSocketClient::Turn {
  ControlSocketClient& c;
  std::unique_lock<std::mutex> socket;
  explicit Turn(ControlSocketClient& client) : c(client) {
    {
      std::lock_guard<std::mutex> g(c.stateMu_);
      ++c.wanting_;
      c.CancelLocked();
    }
    socket = std::unique_lock<std::mutex>(c.mu_);
    std::lock_guard<std::mutex> g(c.stateMu_);
    --c.wanting_;
  }
};

void ndis::ControlSocketClient::CancelLocked() {
  if (!waitPending_ || cancelSent_) return;
  cancelSent_ = SendMsg(fd_, Msg{kCancel, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0);
}

void ndis::ControlSocketClient::CancelWait() {
  std::lock_guard<std::mutex> g(stateMu_);
  CancelLocked();
}

void* ndis::ControlSocketClient::Allocate(size_t bytes) {
  Turn g(*this);
  if (broken_) return nullptr;
  bytes = (bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  int fd = memfd_create("user", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
    p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  Msg m{kShare, 0, 0, 0, reinterpret_cast<uint64_t>(p), bytes, 0, 0};
  const bool sent = SendMsg(fd_, m, nullptr, 0, fd);
  close(fd);
  Msg r{};
  if (!sent || !RecvHeader(fd_, &r) || r.type != kReply) {
    Break();
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

void ndis::ControlSocketClient::Break() {
  broken_ = true;
  shutdown(fd_, SHUT_WR);
}

NTSTATUS ndis::ControlSocketClient::Control(ULONG code, const void* in, ULONG inLen, void* out,
                                           ULONG outLen, ULONG* returned) {
  bool neither = (code & 3) == METHOD_NEITHER;
  Msg m{kControl, code, neither ? 0 : inLen, outLen, reinterpret_cast<uint64_t>(in), inLen, 0, 0};
  return Exchange(m, neither ? nullptr : in, out, outLen, returned);
}

NTSTATUS ndis::ControlSocketClient::ControlWaiting(ULONG code, const void* in, ULONG inLen, void* out,
                                                  ULONG outLen, ULONG* returned, unsigned timeoutMs) {
  if ((code & 3) == METHOD_NEITHER) {
    if (returned) *returned = 0;
    return STATUS_INVALID_PARAMETER;
  }
  if (returned) *returned = 0;
  Msg m{kControlWait, code, inLen, outLen, 0, timeoutMs, 0, 0};
  std::lock_guard<std::mutex> g(mu_);
  if (broken_) return STATUS_UNSUCCESSFUL;
  {
    // Another thread's request comes first; a cancel goes out only after
    // the wait it cancels.
    std::lock_guard<std::mutex> s(stateMu_);
    if (wanting_) return STATUS_CANCELLED;
    if (!SendMsg(fd_, m, in, inLen)) {
      Break();
      return STATUS_UNSUCCESSFUL;
    }
    waitPending_ = true;
    cancelSent_ = false;
  }
  struct Ended {
    ControlSocketClient& c;
    ~Ended() {
      std::lock_guard<std::mutex> s(c.stateMu_);
      c.waitPending_ = false;
    }
  } ended{*this};
  return Receive(out, outLen, returned);
}

NTSTATUS ndis::ControlSocketClient::Exchange(const Msg& m, const void* data, void* out, ULONG outLen,
                                            ULONG* returned) {
  if (returned) *returned = 0;
  Turn g(*this);
  if (broken_) return STATUS_UNSUCCESSFUL;
  if (!SendMsg(fd_, m, data, data ? m.inLen : 0)) {
    Break();
    return STATUS_UNSUCCESSFUL;
  }
  return Receive(out, outLen, returned);
}

NTSTATUS ndis::ControlSocketClient::Receive(void* out, ULONG outLen, ULONG* returned) {
  NTSTATUS st = STATUS_UNSUCCESSFUL;
  if (!ReceiveReply(out, outLen, returned, &st)) {
    Break();
    return STATUS_UNSUCCESSFUL;
  }
  return st;
}

bool ndis::ControlSocketClient::ReceiveReply(void* out, ULONG outLen, ULONG* returned, NTSTATUS* status) {
  for (;;) {
    // The reply's output is received straight into the caller's buffer:
    // the device sends at most outLen bytes, and none with an error.
    Msg r{};
    int fd;
    if (!RecvMsg(fd_, &r, out, out ? outLen : 0, nullptr, &fd)) return false;
    if (r.type == kMap) {
      void* p = mmap(nullptr, r.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(r.address));
      if (fd >= 0) close(fd);
      if (p != MAP_FAILED) mapped_[p] = r.bytes;
      Msg a{kMapped, 0, 0, 0, p == MAP_FAILED ? 0 : reinterpret_cast<uint64_t>(p), r.bytes, 0, 0};
      if (!SendMsg(fd_, a, nullptr, 0)) return false;
    } else if (r.type == kUnmap) {
      if (fd >= 0) close(fd);
      Unmap(r.address, r.bytes);
      if (!SendMsg(fd_, Msg{kUnmapped, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0)) return false;
    } else if (r.type == kReply || r.type == kReplyUnmap) {
      if (fd >= 0) close(fd);
      if (r.type == kReplyUnmap) Unmap(r.address, r.bytes);
      if (returned) *returned = r.returned;
      *status = r.status;
      return true;
    } else {
      if (fd >= 0) close(fd);
      return false;
    }
  }
}

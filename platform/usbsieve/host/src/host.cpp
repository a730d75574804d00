// The driver's host: the registry of attached devices, handles and
// sessions, and the socket server that carries the clients' requests to it.
// One thread per connection; a request is served to its end before the
// connection's next one, and an event wait watches its connection so that
// a client that goes away mid-wait ends its session at once.
#include "usbsieve/host.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "device.h"
#include "usbsieve/camera.h"
#include "wire.h"

namespace usbsieve {

// The one control code that request() treats as blocking and runs beside a watcher thread. The
// client tests for the same value to report a removed camera, so the two constants must stay
// equal.
constexpr uint32_t kEventWaitCode = 0x8000E04C;

// ---------------------------------------------------------------- registry

std::string Registry::attach(const std::shared_ptr<Device>& device) {
  std::lock_guard<std::mutex> lock(mutex);
  // The counter only grows, so a device that is detached and attached again gets a new path and
  // never takes over an old one.
  const std::string path = "/dev/usbsieve/" + std::to_string(nextInstance++);
  attached.emplace_back(path, device);
  // Runs with the registry's mutex held, so the device must not call back into the registry from
  // here. No open() can see the new path before this returns.
  device->attach(path);
  return path;
}

void Registry::detach(const std::shared_ptr<Device>& device) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = attached.begin(); it != attached.end(); ++it)
      if (it->second == device) {
        attached.erase(it);
        break;
      }
  }
  // Called after the lock is released and after the entry is gone, so no new open() finds the
  // device while it is being removed. Handles already open keep it alive through their own shared
  // pointers.
  device->remove();
}

std::vector<DeviceEntry> Registry::entries() {
  // The pointers are copied under the lock and the devices asked afterwards, so that a slow
  // entry() doesn't hold up the registry.
  std::vector<std::shared_ptr<Device>> devices;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& a : attached) devices.push_back(a.second);
  }
  std::vector<DeviceEntry> list;
  for (const auto& d : devices) list.push_back(d->entry());
  return list;
}

uint32_t Registry::open(uint64_t session, const std::string& path, uint32_t access, uint32_t disposition,
                        uint64_t& handle) {
  if (disposition != kOpenExisting) return error::invalid_parameter;
  std::lock_guard<std::mutex> lock(mutex);
  const auto s = sessions.find(session);
  if (s == sessions.end()) return error::invalid_handle;
  for (const auto& a : attached) {
    if (a.first != path) continue;
    auto h = std::make_shared<HandleState>();
    h->device = a.second;
    h->session = session;
    h->access = access;
    handle = nextHandle++;
    handles.emplace(handle, std::move(h));
    // Each handle is recorded twice: in the map for lookup and in its session's set, which is what
    // endSession() walks. Both must change together under the lock.
    s->second.handles.insert(handle);
    return error::success;
  }
  return error::file_not_found;
}

std::shared_ptr<HandleState> Registry::find(uint64_t session, uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = handles.find(handle);
  // A handle of another session looks the same as an unknown one. The shared pointer returned
  // keeps the state alive for a request that is still running when the handle is closed.
  return it == handles.end() || it->second->session != session ? nullptr : it->second;
}

bool Registry::close(uint64_t session, uint64_t handle) {
  std::shared_ptr<HandleState> h;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = handles.find(handle);
    if (it == handles.end() || it->second->session != session) return false;
    // Taking the state out of the map under the lock means that of two racing closes just one
    // reaches closed(); the other returns false.
    h = std::move(it->second);
    handles.erase(it);
    const auto s = sessions.find(session);
    if (s != sessions.end()) s->second.handles.erase(handle);
  }
  h->device->closed(*h);
  return true;
}

// May be called several times for one session: by the watcher of an event wait, by each of its
// connections as they finish and by stop(). The first call erases the session and the later ones
// return early.
void Registry::endSession(uint64_t session) {
  std::vector<std::shared_ptr<HandleState>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto s = sessions.find(session);
    if (s == sessions.end()) return;
    for (uint64_t handle : s->second.handles) {
      const auto it = handles.find(handle);
      if (it == handles.end()) continue;
      closing.push_back(std::move(it->second));
      handles.erase(it);
    }
    sessions.erase(s);
  }
  // The device is told outside the lock, since closed() can wake waits whose threads then need the
  // registry.
  for (const auto& h : closing) h->device->closed(*h);
}

// ---------------------------------------------------------------- server

struct Host::Server {
  std::shared_ptr<Registry> registry;
  int listener = -1;
  std::thread acceptor;
  struct Connection {
    int socket = -1;
    std::thread thread;
    // Set by the connection's thread as its last step; accept() then joins the thread without
    // waiting long.
    std::atomic<bool> done{false};
  };
  std::mutex mutex;
  // A list, because each thread keeps a reference to its own element, which must not move when
  // others are added or erased.
  std::list<Connection> connections;
  bool stopping = false;
  std::vector<std::unique_ptr<Camera>> simulated;

  void accept();
  void serve(Connection& c);
  bool hello(int socket, uint64_t& session);
  void request(int socket, uint64_t session, const wire::Header& h, std::vector<uint8_t>& data, wire::Header& reply,
               std::vector<uint8_t>& out, std::shared_ptr<StreamMemory>& pass);
  void stop();
};

void Host::Server::accept() {
  for (;;) {
    const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      // These two errors concern a single call or a single client, so the listener carries on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Finished connections give up their threads and sockets.
    for (auto it = connections.begin(); it != connections.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      ::close(it->socket);
      it = connections.erase(it);
    }
    if (stopping) {
      ::close(s);
      continue;
    }
    // The element has to be in the list before its thread starts, because the thread works on it
    // by reference.
    Connection& c = connections.emplace_back();
    c.socket = s;
    c.thread = std::thread([this, &c] {
      pthread_setname_np(pthread_self(), "usbsieve-conn");
      serve(c);
      c.done = true;
    });
  }
}

// The first message names the session: a new one of the connecting process,
// or one that process already holds.
bool Host::Server::hello(int socket, uint64_t& session) {
  wire::Header h;
  std::vector<uint8_t> data;
  if (!wire::Receive(socket, h, data, nullptr) || h.type != wire::kHello) return false;
  ucred cred{};
  socklen_t length = sizeof cred;
  // The process id comes from the kernel and not from the message, so a client can't join a
  // session by claiming another process's id.
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  wire::Header reply;
  reply.type = wire::kReply;
  {
    std::lock_guard<std::mutex> lock(registry->mutex);
    if (h.handle == 0) {
      session = registry->nextSession++;
      registry->sessions[session].pid = cred.pid;
    } else {
      const auto s = registry->sessions.find(h.handle);
      if (s == registry->sessions.end() || s->second.pid != cred.pid) {
        reply.error = error::invalid_handle;
        wire::Send(socket, reply, nullptr, 0);
        // The session id is still 0 here, so serve() leaves the session that was asked for alone.
        return false;
      }
      session = h.handle;
    }
  }
  reply.value = session;
  return wire::Send(socket, reply, nullptr, 0);
}

void Host::Server::serve(Connection& c) {
  uint64_t session = 0;
  if (!hello(c.socket, session)) {
    // A nonzero id means that the session was made or joined but the reply could not be sent.
    if (session) registry->endSession(session);
    return;
  }
  wire::Header h, reply;
  std::vector<uint8_t> data, out;
  while (wire::Receive(c.socket, h, data, nullptr)) {
    // Cleared for each request, so that no error, value or length of the previous reply is carried
    // into this one.
    reply = wire::Header{};
    reply.type = wire::kReply;
    out.clear();
    // Holds the stream memory until the reply is sent, so its descriptor stays open even if the
    // stream is closed meanwhile.
    std::shared_ptr<StreamMemory> pass;
    request(c.socket, session, h, data, reply, out, pass);
    if (!wire::Send(c.socket, reply, out.data(), out.size(), pass ? pass->fd() : -1)) break;
  }
  // The process closed a connection: it is gone (its client keeps every
  // connection while it lives).
  registry->endSession(session);
}

void Host::Server::request(int socket, uint64_t session, const wire::Header& h, std::vector<uint8_t>& data,
                           wire::Header& reply, std::vector<uint8_t>& out, std::shared_ptr<StreamMemory>& pass) {
  switch (h.type) {
    case wire::kEnumerate:
      out = wire::EncodeEntries(registry->entries());
      // A list too large for one message is answered with an error and no data, not cut short.
      if (out.size() > wire::kMaxData) {
        out.clear();
        reply.error = error::insufficient_buffer;
      }
      return;
    case wire::kOpen: {
      uint64_t handle = 0;
      // An open request reuses header fields: the code carries the access bits, the flags carry
      // the disposition and the data is the path without a terminator.
      reply.error = registry->open(session, std::string(data.begin(), data.end()), h.code, h.flags, handle);
      reply.value = handle;
      return;
    }
    case wire::kClose:
      if (!registry->close(session, h.handle)) reply.error = error::invalid_handle;
      return;
    case wire::kVersion: {
      std::lock_guard<std::mutex> lock(registry->mutex);
      if (!registry->driverFile) {
        reply.error = error::file_not_found;
        return;
      }
      for (uint16_t v : *registry->driverFile) {
        // Low byte first: a part of 0x0102 is sent as 02 01, and the four parts make the 8 bytes
        // the client expects.
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
      }
      return;
    }
    case wire::kControl:
      break;
    default:
      reply.error = error::invalid_function;
      return;
  }

  // The caller's buffers as they were passed: one buffer for both, or the
  // input and then the output's contents.
  const bool hasIn = h.flags & wire::kHasIn, hasOut = h.flags & wire::kHasOut;
  const bool one = (h.flags & wire::kOneBuffer) && hasIn && hasOut;
  // With 12 bytes in and 4 out, separate buffers need 16 bytes of data, while one shared buffer
  // needs 12, the larger of the two.
  const std::size_t expected =
      one ? std::max(h.inLength, h.outLength) : (hasIn ? h.inLength : 0) + std::size_t(hasOut ? h.outLength : 0);
  if (data.size() != expected || h.inLength > wire::kMaxBuffer || h.outLength > wire::kMaxBuffer) {
    reply.error = error::invalid_parameter;
    return;
  }
  // Held for the whole request, so the handle's state outlives an endSession() that comes in the
  // middle of a wait.
  const std::shared_ptr<HandleState> handle = registry->find(session, h.handle);
  if (!handle) {
    reply.error = error::invalid_handle;
    return;
  }
  const uint8_t* in = hasIn ? data.data() : nullptr;
  uint8_t* outBuffer = nullptr;
  if (one) {
    // Input and output point at the same bytes, as they did in the caller, so what the device
    // writes can overwrite input it has not read yet.
    outBuffer = data.data();
  } else if (hasOut) {
    // The output starts with the caller's own contents, so bytes the device doesn't touch go back
    // unchanged.
    out.assign(data.begin() + (hasIn ? h.inLength : 0), data.end());
    outBuffer = out.data();
  }

  Answer answer;
  if (h.code == kEventWaitCode) {
    // The wait blocks: a hang-up of the connection meanwhile ends the
    // session, which ends the wait.
    const int stop = eventfd(0, EFD_CLOEXEC);
    std::thread watch([&] {
      pollfd p[2] = {{socket, POLLRDHUP, 0}, {stop, POLLIN, 0}};
      while (poll(p, 2, -1) < 0 && errno == EINTR) {
      }
      if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) registry->endSession(session);
    });
    reply.error = handle->device->control(*handle, h.code, in, h.inLength, outBuffer, h.outLength, answer);
    const uint64_t one64 = 1;
    while (write(stop, &one64, sizeof one64) < 0 && errno == EINTR) {
    }
    // The watcher uses this frame's locals by reference and polls the eventfd, so it must finish
    // before either goes away.
    watch.join();
    ::close(stop);
  } else {
    reply.error = handle->device->control(*handle, h.code, in, h.inLength, outBuffer, h.outLength, answer);
  }
  // Just the output part of a shared buffer goes back: with 12 bytes in and 4 out, the first 4.
  if (one) out.assign(data.begin(), data.begin() + h.outLength);
  reply.returned = answer.returned;
  if (answer.stream) {
    // The client files its mapping under this id when memory is passed, and later uses the id to
    // turn a frame record's offset into an address.
    reply.value = answer.stream->id();
    if (answer.passMemory) {
      reply.bytes = answer.stream->bytes();
      pass = answer.stream;
    }
  }
}

void Host::Server::stop() {
  if (listener < 0) return;
  // Wakes the blocked accept4. The descriptor is closed after the join, so its number can't be
  // reused while the acceptor still uses it.
  shutdown(listener, SHUT_RDWR);
  acceptor.join();
  ::close(listener);
  listener = -1;
  std::vector<uint64_t> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    // Shut down but not closed, because the connection threads still use these sockets; their
    // receives now end.
    for (Connection& c : connections) shutdown(c.socket, SHUT_RDWR);
  }
  {
    std::lock_guard<std::mutex> lock(registry->mutex);
    // The ids are copied first because endSession() takes this mutex itself and changes the map.
    for (const auto& s : registry->sessions) sessions.push_back(s.first);
  }
  // Waits under way end with their handles.
  for (uint64_t s : sessions) registry->endSession(s);
  // Joining under this lock can't deadlock, as the connection threads take the registry's mutex
  // but not this one.
  std::lock_guard<std::mutex> lock(mutex);
  for (Connection& c : connections) {
    c.thread.join();
    ::close(c.socket);
  }
  connections.clear();
}

// ---------------------------------------------------------------- host

Host::Host(std::string socketPath)
    : socketPath_(std::move(socketPath)), registry_(std::make_shared<Registry>()), server_(std::make_unique<Server>()) {
  server_->registry = registry_;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Each early return leaves the listener at -1, which is how ok() reports failure. The path must
  // leave room for its terminator, which the copy includes.
  if (socketPath_.empty() || socketPath_.size() >= sizeof a.sun_path) return;
  std::memcpy(a.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  ::unlink(socketPath_.c_str());
  // bind refuses a path that already exists, hence the unlink of a leftover socket file just
  // before.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
    ::close(s);
    return;
  }
  // Set before the thread starts, because accept() reads it.
  server_->listener = s;
  server_->acceptor = std::thread([this] {
    pthread_setname_np(pthread_self(), "usbsieve-host");
    server_->accept();
  });
}

Host::~Host() {
  stop();
  // The simulated cameras detach while the registry is still whole.
  server_->simulated.clear();
}

bool Host::ok() const { return server_->listener >= 0; }

void Host::stop() {
  // Without this check a second stop() would unlink the path again, perhaps when another host is
  // already serving on it.
  if (server_->listener < 0) return;
  server_->stop();
  ::unlink(socketPath_.c_str());
}

void Host::plugSimulated(int count) {
  // The limit is per call and not for the total. Serial numbers carry on from the cameras present:
  // with 2 plugged, a count of 3 adds numbers 3 to 5.
  count = std::clamp(count, 0, 16);
  const int first = int(server_->simulated.size()) + 1;
  for (int i = first; i < first + count; ++i) {
    CameraConfig config;
    config.camera.identity.serialNumber = "U3V-SIM-" + std::to_string(i);
    server_->simulated.push_back(std::make_unique<Camera>(config));
    server_->simulated.back()->plug(*this);
  }
}

// The four parts are copied. Null removes the driver file, and version requests then fail with
// file_not_found.
void Host::setDriverFileVersion(const uint16_t* version) {
  std::lock_guard<std::mutex> lock(registry_->mutex);
  if (version)
    registry_->driverFile = std::array<uint16_t, 4>{version[0], version[1], version[2], version[3]};
  else
    registry_->driverFile.reset();
}

namespace {

std::string FreshFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/usbsieve-XXXXXX";
  // mkdtemp writes the final name over the pattern, so it needs a writable, terminated buffer.
  // Failure gives an empty string, which leaves the host not serving.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}  // namespace

namespace {

std::string SocketIn(const std::string& folder) { return folder.empty() ? std::string() : folder + "/driver"; }

}  // namespace

LocalHost::LocalHost() : Host(SocketIn(FreshFolder())) {
  // The base class was given the only copy of the folder's name, so it is cut back out of the
  // socket path. This comes before the ok() check so that the folder is removed even when the host
  // failed to start.
  if (!socketPath().empty()) folder_ = socketPath().substr(0, socketPath().rfind('/'));
  if (!ok()) return;
  if (const char* before = std::getenv("USBSIEVE_SOCKET")) previous_ = before;
  ::setenv("USBSIEVE_SOCKET", socketPath().c_str(), 1);
}

LocalHost::~LocalHost() {
  // The driver the process had before comes back (unset stays unset).
  if (ok()) {
    if (previous_) ::setenv("USBSIEVE_SOCKET", previous_->c_str(), 1);
    else ::unsetenv("USBSIEVE_SOCKET");
  }
  // Must follow the ok() test, which turns false once stopped, and come before rmdir, which needs
  // the socket file gone.
  stop();
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace usbsieve

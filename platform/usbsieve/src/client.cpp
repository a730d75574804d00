// The driver's user-mode side: the functions of driver.h as requests to the
// driver's host. A process holds one session per host socket, made of as
// many connections as it has requests under way (idle ones are kept for
// the next request, and all of them for the process's life: the host ends
// the session when one goes). Stream memory passed by the host is mapped
// here, and records of its frames get addresses in that mapping.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "usbsieve/driver.h"
#include "wire.h"

namespace usbsieve {

namespace {

constexpr uint32_t kEventWait = 0x8000E04C;
constexpr uint32_t kRecordAddress = 20;
constexpr uint32_t kRecordSize = 90;

thread_local uint32_t tLastError = error::success;

bool Fail(uint32_t e) {
  tLastError = e;
  return false;
}

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

struct Mapping {
  uint8_t* base = nullptr;
  uint64_t bytes = 0;
  Handle owner = kInvalidHandle;
};

class Session {
 public:
  // The first connection, which makes the session; null when no host serves
  // the path.
  static std::shared_ptr<Session> Open(const std::string& path) {
    std::shared_ptr<Session> s(new Session);
    s->path_ = path;
    const int c = s->connect();
    if (c < 0) return nullptr;
    s->idle_.push_back(c);
    return s;
  }

  ~Session() {
    for (int c : all_) ::close(c);
    for (const auto& m : mappings_) munmap(m.second.base, m.second.bytes);
  }

  bool lost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
  }

  // One request and its reply. False when the host is gone: the session is
  // lost from then on.
  bool call(const wire::Header& request, const void* data, std::size_t size, wire::Header& reply,
            std::vector<uint8_t>& replyData, int* passed = nullptr) {
    int c = take();
    if (c < 0) return false;
    int fd = -1;
    if (!wire::Send(c, request, data, size) || !wire::Receive(c, reply, replyData, &fd) ||
        reply.type != wire::kReply) {
      if (fd >= 0) ::close(fd);
      lose();
      return false;
    }
    if (passed)
      *passed = fd;
    else if (fd >= 0)
      ::close(fd);
    give(c);
    return true;
  }

  void addMapping(uint64_t stream, const Mapping& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    mappings_[stream] = m;
  }
  // The address in this process of `offset` bytes into the stream's memory
  // with `size` bytes after it; 0 when the stream is not mapped here.
  uint64_t address(uint64_t stream, uint64_t offset, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = mappings_.find(stream);
    if (it == mappings_.end() || offset > it->second.bytes || size > it->second.bytes - offset) return 0;
    return uint64_t(reinterpret_cast<uintptr_t>(it->second.base + offset));
  }
  void unmapOwnedBy(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = mappings_.begin(); it != mappings_.end();) {
      if (it->second.owner != handle) {
        ++it;
        continue;
      }
      munmap(it->second.base, it->second.bytes);
      it = mappings_.erase(it);
    }
  }

 private:
  Session() = default;

  int connect() {
    const int c = wire::Connect(path_);
    if (c < 0) return -1;
    wire::Header hello, reply;
    hello.type = wire::kHello;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hello.handle = id_;  // 0 for the first connection: a new session
    }
    std::vector<uint8_t> data;
    if (!wire::Send(c, hello, nullptr, 0) || !wire::Receive(c, reply, data, nullptr) || reply.error != error::success ||
        reply.value == 0) {
      ::close(c);
      return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (id_ == 0) id_ = reply.value;
    all_.push_back(c);
    return c;
  }

  int take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (lost_) return -1;
      if (!idle_.empty()) {
        const int c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    const int c = connect();
    if (c < 0) lose();
    return c;
  }

  void give(int c) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(c);
  }

  void lose() {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
  }

  std::string path_;
  std::mutex mutex_;
  uint64_t id_ = 0;
  bool lost_ = false;
  std::vector<int> idle_, all_;
  std::map<uint64_t, Mapping> mappings_;
};

struct ClientHandle {
  std::shared_ptr<Session> session;
  uint64_t remote = 0;
  std::atomic<bool> removalReported{false};
  std::atomic<uint32_t> events{0};
};

// The process's sessions and handles. A forked child starts afresh: the
// connections it inherited are its parent's.
struct Client {
  std::mutex mutex;
  pid_t pid = 0;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::map<Handle, std::shared_ptr<ClientHandle>> handles;
  Handle nextHandle = 0x100;

  void checkFork() {
    if (pid == getpid()) return;
    pid = getpid();
    sessions.clear();
    handles.clear();
  }
};

Client& TheClient() {
  static Client* c = new Client;  // lives past static destructors of callers
  return *c;
}

// The session of the host this process's driver is now; null when none runs.
std::shared_ptr<Session> CurrentSession() {
  const std::string path = wire::SocketPath();
  Client& c = TheClient();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.checkFork();
  auto it = c.sessions.find(path);
  if (it != c.sessions.end() && !it->second->lost()) return it->second;
  std::shared_ptr<Session> s = Session::Open(path);
  if (s)
    c.sessions[path] = s;
  else if (it != c.sessions.end())
    c.sessions.erase(it);
  return s;
}

std::shared_ptr<ClientHandle> Find(Handle handle) {
  Client& c = TheClient();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.checkFork();
  const auto it = c.handles.find(handle);
  return it == c.handles.end() ? nullptr : it->second;
}

// A handle whose host went away: its camera was removed.
bool Removed(ClientHandle& h, uint32_t code, void* out, uint32_t outLength, uint32_t* returned) {
  if (code != kEventWait || h.removalReported.exchange(true)) return Fail(error::device_removed);
  if (!out || outLength < 8) {
    h.removalReported = false;
    return Fail(error::insufficient_buffer);
  }
  const uint32_t words[2] = {++h.events, 1};
  std::memcpy(out, words, sizeof words);  // little-endian words
  if (returned) *returned = 8;
  return true;
}

}  // namespace

std::vector<DeviceEntry> enumerate() {
  std::vector<DeviceEntry> entries;
  const std::shared_ptr<Session> s = CurrentSession();
  if (!s) return entries;
  wire::Header request, reply;
  request.type = wire::kEnumerate;
  std::vector<uint8_t> data;
  if (!s->call(request, nullptr, 0, reply, data) || reply.error != error::success || !wire::DecodeEntries(data, entries))
    entries.clear();
  return entries;
}

Handle open(const std::string& path, uint32_t access, uint32_t, uint32_t disposition) {
  const std::shared_ptr<Session> s = CurrentSession();
  if (!s) {
    tLastError = error::file_not_found;
    return kInvalidHandle;
  }
  wire::Header request, reply;
  request.type = wire::kOpen;
  request.code = access;
  request.flags = disposition;
  std::vector<uint8_t> data;
  if (!s->call(request, path.data(), path.size(), reply, data)) {
    tLastError = error::file_not_found;
    return kInvalidHandle;
  }
  if (reply.error != error::success) {
    tLastError = reply.error;
    return kInvalidHandle;
  }
  auto h = std::make_shared<ClientHandle>();
  h->session = s;
  h->remote = reply.value;
  Client& c = TheClient();
  std::lock_guard<std::mutex> lock(c.mutex);
  const Handle handle = c.nextHandle++;
  c.handles.emplace(handle, std::move(h));
  return handle;
}

bool control(Handle handle, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned) {
  if (returned) *returned = 0;
  const std::shared_ptr<ClientHandle> h = Find(handle);
  if (!h) return Fail(error::invalid_handle);
  if (inLength > wire::kMaxBuffer || outLength > wire::kMaxBuffer) return Fail(error::invalid_parameter);
  if (h->session->lost()) return Removed(*h, code, out, outLength, returned);

  wire::Header request, reply;
  request.type = wire::kControl;
  request.code = code;
  request.handle = h->remote;
  request.inLength = inLength;
  request.outLength = outLength;
  request.flags = (in ? wire::kHasIn : 0) | (out ? wire::kHasOut : 0) | (in && in == out ? wire::kOneBuffer : 0);
  std::vector<uint8_t> data;
  if (in && in == out) {
    const auto* p = static_cast<const uint8_t*>(in);
    data.assign(p, p + std::max(inLength, outLength));
  } else {
    if (in) data.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
    if (out) data.insert(data.end(), static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outLength);
  }
  std::vector<uint8_t> answer;
  int memory = -1;
  if (!h->session->call(request, data.data(), data.size(), reply, answer, &memory))
    return Removed(*h, code, out, outLength, returned);

  // The output comes back whole, as the driver left it (nothing when the
  // request did not reach the driver).
  if (out && !answer.empty()) std::memcpy(out, answer.data(), std::min<std::size_t>(answer.size(), outLength));
  if (memory >= 0) {
    void* p = mmap(nullptr, reply.bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, memory, 0);
    ::close(memory);
    if (p == MAP_FAILED) return Fail(error::gen_failure);
    h->session->addMapping(reply.value, Mapping{static_cast<uint8_t*>(p), reply.bytes, handle});
  } else if (reply.value && out && reply.returned >= kRecordSize && outLength >= kRecordSize) {
    // A frame record: its buffer's offset becomes an address here.
    auto* record = static_cast<uint8_t*>(out);
    const uint64_t size = uint32_t(record[28] | record[29] << 8 | record[30] << 16 | uint32_t(record[31]) << 24);
    Put64(record + kRecordAddress, h->session->address(reply.value, Get64(record + kRecordAddress), size));
  }
  if (returned) *returned = reply.returned;
  return reply.error == error::success || Fail(reply.error);
}

bool close(Handle handle) {
  std::shared_ptr<ClientHandle> h;
  {
    Client& c = TheClient();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.checkFork();
    const auto it = c.handles.find(handle);
    if (it == c.handles.end()) return Fail(error::invalid_handle);
    h = std::move(it->second);
    c.handles.erase(it);
  }
  if (!h->session->lost()) {
    wire::Header request, reply;
    request.type = wire::kClose;
    request.handle = h->remote;
    std::vector<uint8_t> data;
    h->session->call(request, nullptr, 0, reply, data);
  }
  h->session->unmapOwnedBy(handle);
  return true;
}

uint32_t last_error() { return tLastError; }

bool driver_file_version(uint16_t version[4]) {
  const std::shared_ptr<Session> s = CurrentSession();
  if (!s) return false;
  wire::Header request, reply;
  request.type = wire::kVersion;
  std::vector<uint8_t> data;
  if (!s->call(request, nullptr, 0, reply, data) || reply.error != error::success || data.size() != 8) return false;
  for (int i = 0; i < 4; ++i) version[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
  return true;
}

}  // namespace usbsieve

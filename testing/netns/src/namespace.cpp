#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "namespace_state.h"
#include "netns/netns.h"

namespace netns {
namespace detail {
namespace {

constexpr const char* kRunDir = "/var/run/netns";  // where `ip netns` looks
constexpr const char* kPrefix = "ds-";             // ds-<pid>-<n>-<tag>

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Makes the run folder a shared mount point, as `ip netns add` does, so that
// the namespace mounts below it propagate to other mount namespaces.
void PrepareRunDir() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::mkdir(kRunDir, 0755) != 0 && errno != EEXIST) Fail(std::string("mkdir ") + kRunDir);
    bool bound = false;
    while (::mount("", kRunDir, "none", MS_SHARED | MS_REC, nullptr) != 0) {
      if (errno != EINVAL || bound) Fail(std::string("mount --make-shared ") + kRunDir);
      if (::mount(kRunDir, kRunDir, "none", MS_BIND | MS_REC, nullptr) != 0) Fail(std::string("mount --bind ") + kRunDir);
      bound = true;
    }
  });
}

void RemoveMount(const std::string& path) noexcept {
  ::umount2(path.c_str(), MNT_DETACH);
  ::unlink(path.c_str());
}

bool ProcessAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Namespaces whose creating process has died (a crashed test) are removed.
void SweepStale() {
  static std::once_flag once;
  std::call_once(once, [] {
    DIR* dir = ::opendir(kRunDir);
    if (dir == nullptr) return;
    const std::string prefix = kPrefix;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      char* end = nullptr;
      const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
      if (end == nullptr || *end != '-' || pid <= 0) continue;
      if (pid != ::getpid() && !ProcessAlive(pid)) RemoveMount(std::string(kRunDir) + "/" + name);
    }
    ::closedir(dir);
  });
}

// The watcher of a process's namespaces: a process of its own that waits
// for the end of a pipe the watched process holds open and then removes the
// namespaces named with the watched process's id. A process can end without
// its destructors (a signal, _exit, the fuzzer driver's exits); the pipe
// closes however it ends. Made with two forks, so that it is no child of the
// watched process (whose waits for its children it must not meet), in a
// session of its own (a terminal's interrupt does not reach it); it holds
// none of the watched process's descriptors. Between fork and _exit it makes
// system calls only: the watched process may have other threads.
[[noreturn]] void Watch(int pipeEnd, const char* prefix, std::size_t prefixLength) {
  ::setsid();
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_IGN);
  if (pipeEnd != 0) ::dup2(pipeEnd, 0);
  ::syscall(SYS_close_range, 1u, ~0u, 0u);
  char byte;
  for (;;) {
    const ssize_t r = ::read(0, &byte, 1);
    if (r == 0 || (r < 0 && errno != EINTR)) break;
  }
  const int dir = ::open(kRunDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) ::_exit(0);
  alignas(8) char entries[4096];
  char path[512];
  const std::size_t runLength = std::strlen(kRunDir);
  std::memcpy(path, kRunDir, runLength);
  path[runLength] = '/';
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: ino 8, off 8, reclen 2, type 1, name
      unsigned short length;
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      const std::size_t nameLength = std::strlen(name);
      if (nameLength >= prefixLength && std::memcmp(name, prefix, prefixLength) == 0 &&
          runLength + 1 + nameLength < sizeof path) {
        std::memcpy(path + runLength + 1, name, nameLength + 1);
        ::umount2(path, MNT_DETACH);
        ::unlink(path);
      }
      at += length;
    }
  }
  ::_exit(0);
}

// One watcher for each process that makes namespaces (a forked child that
// makes some gets its own).
void EnsureWatcher() {
  static std::mutex lock;
  static pid_t watched = 0;
  std::lock_guard<std::mutex> guard(lock);
  const pid_t self = ::getpid();
  if (watched == self) return;
  const std::string prefix = std::string(kPrefix) + std::to_string(self) + "-";
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe for the namespace watcher");
  const pid_t first = ::fork();
  if (first == 0) {
    if (::fork() == 0) Watch(ends[0], prefix.c_str(), prefix.size());
    ::_exit(0);
  }
  ::close(ends[0]);
  if (first < 0) {
    ::close(ends[1]);
    Fail("fork the namespace watcher");
  }
  while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The write end stays open, unused, for the life of the process.
  watched = self;
}

std::shared_ptr<NamespaceState> CreateNamespace(std::string_view tag) {
  PrepareRunDir();
  SweepStale();
  EnsureWatcher();
  static std::atomic<unsigned> counter{0};
  const std::string name = std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + std::string(tag);
  const std::string path = std::string(kRunDir) + "/" + name;

  const int mountPoint = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  if (mountPoint < 0) Fail("create " + path);
  ::close(mountPoint);

  // unshare moves only the calling thread, so a short-lived thread makes the
  // namespace, pins it with the bind mount and opens the netlink socket in it.
  std::unique_ptr<RtNetlink> netlink;
  std::exception_ptr error;
  std::thread maker([&] {
    try {
      if (::unshare(CLONE_NEWNET) != 0) Fail("unshare(CLONE_NEWNET)");
      if (::mount("/proc/thread-self/ns/net", path.c_str(), "none", MS_BIND, nullptr) != 0) Fail("mount " + path);
      netlink = std::make_unique<RtNetlink>();
    } catch (...) {
      error = std::current_exception();
    }
  });
  maker.join();
  if (error) {
    RemoveMount(path);
    std::rethrow_exception(error);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    RemoveMount(path);
    throw std::system_error(e, std::generic_category(), "open " + path);
  }
  auto state = std::make_shared<NamespaceState>(name, path, fd, std::move(netlink));
  try {
    state->SetLinkUp("lo", true);
  } catch (...) {
    RemoveMount(path);
    throw;
  }
  return state;
}

}  // namespace

NamespaceState::~NamespaceState() {
  if (fd >= 0) ::close(fd);
}

std::string UniqueName(std::string_view prefix, std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  char text[32];
  std::snprintf(text, sizeof text, "%.*s%x_%x%.*s", static_cast<int>(prefix.size()), prefix.data(),
                static_cast<unsigned>(::getpid()), ++counter, static_cast<int>(suffix.size()), suffix.data());
  return text;
}

}  // namespace detail

std::string UnavailableReason() {
  static const std::string reason = [] () -> std::string {
    if (::geteuid() != 0) return "root (CAP_SYS_ADMIN, CAP_NET_ADMIN) for network namespaces";
    try {
      Namespace probe("probe");
    } catch (const std::exception& e) {
      return std::string("network namespaces, which cannot be created here (") + e.what() + ")";
    }
    return {};
  }();
  return reason;
}

Namespace::Namespace(std::string_view tag) : state_(detail::CreateNamespace(tag)) {}

Namespace::~Namespace() {
  if (state_) detail::RemoveMount(state_->path);
}

Namespace::Namespace(Namespace&&) noexcept = default;

Namespace& Namespace::operator=(Namespace&& other) noexcept {
  if (this != &other) {
    if (state_) detail::RemoveMount(state_->path);
    state_ = std::move(other.state_);
  }
  return *this;
}

const std::string& Namespace::name() const { return state_->name; }
int Namespace::fd() const { return state_->fd; }

std::thread Namespace::Start(std::function<void()> fn) const {
  std::promise<void> entered;
  auto ready = entered.get_future();
  // The thread owns the promise: the caller may return as soon as it is set.
  std::thread t([fd = state_->fd, entered = std::move(entered), fn = std::move(fn)]() mutable {
    if (::setns(fd, CLONE_NEWNET) != 0) {
      entered.set_exception(std::make_exception_ptr(std::system_error(errno, std::generic_category(), "setns")));
      return;
    }
    entered.set_value();
    fn();
  });
  try {
    ready.get();
  } catch (...) {
    t.join();
    throw;
  }
  return t;
}

void Namespace::Run(const std::function<void()>& fn) const {
  std::exception_ptr error;
  Start([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  }).join();
  if (error) std::rethrow_exception(error);
}

void Namespace::SetLinkUp(const std::string& link, bool up) const { state_->SetLinkUp(link, up); }
void Namespace::AddAddress(const std::string& link, std::string_view cidr) const { state_->ChangeAddress(link, cidr, true); }
void Namespace::DeleteAddress(const std::string& link, std::string_view cidr) const { state_->ChangeAddress(link, cidr, false); }
void Namespace::AddDefaultRoute(const std::string& link, std::string_view gateway) const { state_->AddDefaultRoute(link, gateway); }
unsigned Namespace::LinkIndex(const std::string& link) const { return state_->LinkIndex(link); }

}  // namespace netns

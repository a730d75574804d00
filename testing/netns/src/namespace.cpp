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

std::shared_ptr<NamespaceState> CreateNamespace(std::string_view tag) {
  PrepareRunDir();
  SweepStale();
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

// ndis-host: what the kernel does for the installed filter drivers. It loads
// each filter that the network configuration ($DS_WINDOWS_ROOT) has
// installed and loaded, attaches it through the AF_PACKET wire to the
// Ethernet interfaces of its network namespace (those that come up later
// too), and serves each driver's control devices on their sockets
// ($NDIS_DEVICE_DIR, else /run/ndis) until SIGTERM or SIGINT.
//
//   ndis-host [--daemon [--log FILE]]    (--help: the usage, status 0)
//
// One host runs per device folder (a lock file there). Exit statuses: 0
// stopped cleanly, 1 failed (or a driver left pool allocations at unload),
// 2 usage, 3 another host runs.
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver_registry.h"
#include "installed_filters.h"
#include "ndis/control_socket.h"
#include "ndis/packet_wire.h"
#include "os/known_folders.h"
#include "os/services.h"

namespace {

enum Exit { kStopped = 0, kFailed = 1, kUsage = 2, kAnotherHost = 3 };

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::printf("%s ndis-host[%d]: ", when, static_cast<int>(getpid()));
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  std::putchar('\n');
  std::fflush(stdout);
}

struct LoadedDriver {
  std::string service;
  std::unique_ptr<ndis::Driver> driver;
  std::vector<std::unique_ptr<ndis::ControlSocketServer>> servers;
};

// The Ethernet interfaces that are up, by name, with their index.
std::map<std::string, unsigned> EthernetInterfaces() {
  std::map<std::string, unsigned> found;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return found;
  if (struct if_nameindex* all = if_nameindex()) {
    for (struct if_nameindex* i = all; i->if_index; ++i) {
      ifreq r{};
      std::strncpy(r.ifr_name, i->if_name, IFNAMSIZ - 1);
      if (ioctl(s, SIOCGIFFLAGS, &r) != 0 || !(r.ifr_flags & IFF_UP) || (r.ifr_flags & IFF_LOOPBACK)) continue;
      if (ioctl(s, SIOCGIFHWADDR, &r) != 0 || r.ifr_hwaddr.sa_family != ARPHRD_ETHER) continue;
      found[i->if_name] = i->if_index;
    }
    if_freenameindex(all);
  }
  close(s);
  return found;
}

struct Wire {
  unsigned index = 0;
  std::unique_ptr<ndis::PacketWire> wire;  // null when the attach failed
};

// Attaches the filter to interfaces that came up and detaches it from
// those that went away; a failed attach is tried again once the interface
// changes.
void Rescan(std::map<std::string, Wire>& wires) {
  const std::map<std::string, unsigned> now = EthernetInterfaces();
  for (auto it = wires.begin(); it != wires.end();) {
    auto found = now.find(it->first);
    if (found != now.end() && found->second == it->second.index) {
      ++it;
      continue;
    }
    if (it->second.wire) Log("detached from %s (index %u)", it->first.c_str(), it->second.index);
    it = wires.erase(it);
  }
  for (const auto& [name, index] : now) {
    if (wires.count(name)) continue;
    ndis::PacketWire::Options o;
    o.interface = name;
    NDIS_STATUS st = NDIS_STATUS_FAILURE;
    Wire w{index, ndis::PacketWire::Open(o, &st)};
    if (w.wire)
      Log("attached to %s (index %u)", name.c_str(), index);
    else
      Log("cannot attach to %s (index %u): status 0x%08X%s", name.c_str(), index, static_cast<unsigned>(st),
          st == NDIS_STATUS_FAILURE ? " (the packet socket needs CAP_NET_RAW)" : "");
    wires.emplace(name, std::move(w));
  }
}

constexpr const char* kUsageText = "usage: ndis-host [--daemon [--log FILE]]\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// Holds the host's lock in the device folder; the pid of the holder is
// written into it. -1 when another host holds it.
int TakeLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    Log("cannot open the lock %s: %s", path.c_str(), std::strerror(errno));
    return -2;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    Log("another host runs (pid %s), holding %s", n > 0 ? std::strtok(text, "\n") : "unknown", path.c_str());
    close(fd);
    return -1;
  }
  // A lock file that the host before this one removed after this open is
  // not the lock any more: open the path again.
  struct stat held {}, named {};
  if (fstat(fd, &held) == 0 &&
      (stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev)) {
    close(fd);
    return TakeLock(path);
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    Log("cannot write the lock %s", path.c_str());
  return fd;
}

// Becomes a daemon: the caller returns in the child, in a session of its
// own with its output in `log`; the parent exits once the child is ready
// (0) or has ended (its status). *ready gets the descriptor to report on.
bool Daemonize(const std::string& log, int* ready) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid > 0) {
    close(p[1]);
    char byte = 0;
    if (read(p[0], &byte, 1) == 1) {
      std::printf("ndis-host: running as pid %d\n", static_cast<int>(pid));
      std::exit(kStopped);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : kFailed);
  }
  close(p[0]);
  setsid();
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return false;
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  close(in);
  close(out);
  *ready = p[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool daemon = false;
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsageText, stdout);
      return kStopped;
    }
    if (a == "--daemon") daemon = true;
    else if (a == "--log" && i + 1 < argc) log = argv[++i];
    else return Usage();
  }
  if (!log.empty() && !daemon) return Usage();

  // The signals that stop the host are taken by the main thread only.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int daemonReady = -1;
  if (daemon && !Daemonize(log, &daemonReady)) {
    Log("cannot become a daemon: %s", std::strerror(errno));
    return kFailed;
  }

  const std::string root = os::windows_state_root();
  std::string folder = ndis::DeviceSocketPath("ndis-host.lock");
  folder.resize(folder.rfind('/'));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string lockPath = folder + "/ndis-host.lock";
  const int lock = TakeLock(lockPath);
  if (lock < 0) return lock == -1 ? kAnotherHost : kFailed;

  // Load every installed filter whose driver this host carries.
  std::vector<LoadedDriver> drivers;
  for (const ndis_host::InstalledFilter& f : ndis_host::InstalledFilters(root)) {
    const ndis::Driver::Entry entry = ndis_host::FindDriver(f.service);
    if (f.service.empty() || !entry) {
      Log("%s (%s): no driver for service \"%s\" in this host", f.component.c_str(), f.inf.c_str(),
          f.service.c_str());
      continue;
    }
    NTSTATUS st = STATUS_UNSUCCESSFUL;
    std::unique_ptr<ndis::Driver> d = ndis::Driver::Load(entry, &st);
    if (!d) {
      Log("%s: its driver entry failed with status 0x%08X", f.service.c_str(), static_cast<unsigned>(st));
      continue;
    }
    Log("loaded %s for %s (%s)", f.service.c_str(), f.component.c_str(), f.inf.c_str());
    drivers.push_back({f.service, std::move(d), {}});
  }
  if (drivers.empty()) Log("no installed filter to load (installed with pktsieve-install /install?)");

  int status = kStopped;
  for (LoadedDriver& d : drivers) {
    for (const std::string& path : ndis::UserDevicePaths(d.driver->object())) {
      const std::string socketPath = ndis::DeviceSocketPath(path);
      std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path(), ec);
      auto server = ndis::ControlSocketServer::Start(socketPath, path);
      if (!server) {
        Log("cannot serve %s at %s: %s", path.c_str(), socketPath.c_str(), std::strerror(errno));
        status = kFailed;
        continue;
      }
      chmod(socketPath.c_str(), 0666);  // as the device's user-mode access
      Log("serving %s at %s", path.c_str(), socketPath.c_str());
      d.servers.push_back(std::move(server));
    }
  }

  std::map<std::string, Wire> wires;
  if (status == kStopped) {
    if (!drivers.empty()) Rescan(wires);
    Log("ready");
    os::report_service_running();
    if (daemonReady >= 0) {
      const char byte = 'R';
      if (write(daemonReady, &byte, 1) != 1) Log("cannot tell the starting process that the host runs");
      close(daemonReady);
    }
    for (;;) {
      timespec second{1, 0};
      siginfo_t info{};
      const int s = sigtimedwait(&stops, &info, &second);
      if (s > 0) {
        Log("stopping on signal %d", s);
        break;
      }
      if (!drivers.empty()) Rescan(wires);
    }
  }

  // Clients first: every handle is closed (channels destroyed, buffers
  // given back) and every connection ends, which its client sees; then the
  // modules are detached and the drivers unloaded.
  for (LoadedDriver& d : drivers) {
    d.servers.clear();
    Log("closed the control devices of %s", d.service.c_str());
  }
  for (auto& [name, w] : wires)
    if (w.wire) Log("detached from %s (index %u)", name.c_str(), w.index);
  wires.clear();
  for (LoadedDriver& d : drivers) {
    const std::string leaks = d.driver->Unload();
    if (!leaks.empty()) {
      Log("%s left pool allocations at unload:\n%s", d.service.c_str(), leaks.c_str());
      status = kFailed;
    } else {
      Log("unloaded %s", d.service.c_str());
    }
  }
  Log("stopped");
  unlink(lockPath.c_str());  // still held: a host starting now opens a new one
  close(lock);
  return status;
}

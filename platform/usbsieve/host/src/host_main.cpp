// usbsieve-host: the USB3 Vision driver's host with simulated cameras.
//   USBSIEVE_SIM=<n> usbsieve-host [socket path]
// serves n simulated cameras (default 1, at most 16) on the socket (default
// $USBSIEVE_SOCKET, else /run/usbsieve/driver) until SIGINT or SIGTERM. It
// prints one line once it serves.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "usbsieve/host.h"
#include "wire.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : usbsieve::wire::SocketPath();
  const char* sim = std::getenv("USBSIEVE_SIM");
  const int cameras = sim && *sim ? std::atoi(sim) : 1;

  // The signals are taken by sigwait alone.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0755);
  usbsieve::Host host(path);
  if (!host.ok()) {
    std::fprintf(stderr, "usbsieve-host: cannot serve %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  host.plugSimulated(cameras);
  std::printf("usbsieve-host: %d simulated cameras at %s\n", cameras < 0 ? 0 : cameras > 16 ? 16 : cameras,
              path.c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}

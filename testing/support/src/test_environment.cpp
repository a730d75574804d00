// Linked into every test program: names the machine shares are replaced by
// names of the process's own before any test runs, so that tests of one run,
// of runs side by side, and a driver host running for real never meet.
//
// USBSIEVE_SOCKET: USB3 Vision enumeration asks the driver's host at this
// socket (by default a system-wide name). Unless the caller chose one, the
// process gets a socket name in a fresh folder, removed at exit; child
// processes inherit it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class own_usbsieve_socket {
 public:
  own_usbsieve_socket() {
    const char* given = std::getenv("USBSIEVE_SOCKET");
    if (given && *given) return;
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = (base / "usbsieve-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp for USBSIEVE_SOCKET");
      std::abort();
    }
    folder_ = pattern;
    ::setenv("USBSIEVE_SOCKET", (folder_ + "/driver").c_str(), 1);
  }
  // Forked children that exit normally leave the folder to its maker.
  ~own_usbsieve_socket() {
    if (folder_.empty() || ::getpid() != maker_) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  own_usbsieve_socket(const own_usbsieve_socket&) = delete;
  own_usbsieve_socket& operator=(const own_usbsieve_socket&) = delete;

 private:
  pid_t maker_ = ::getpid();
  std::string folder_;
};

own_usbsieve_socket the_socket;

}  // namespace

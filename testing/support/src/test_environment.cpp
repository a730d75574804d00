// Linked into every test program: names the machine shares are replaced by
// names of the process's own before any test runs, so that tests of one run,
// of runs side by side, and a driver host running for real never meet.
//
// USBSIEVE_SOCKET: USB3 Vision enumeration asks the driver's host at this
// socket (by default a system-wide name). Unless the caller chose one, the
// process gets a socket name in a fresh folder, removed at exit; child
// processes inherit it.
#include <stdlib.h>

#include <cstdlib>
#include <optional>

#include "test_support/scratch_folder.h"

namespace {

// The folder lives as long as the process.
const std::optional<test_support::scratch_folder> the_socket_folder = [] {
  std::optional<test_support::scratch_folder> folder;
  const char* given = std::getenv("USBSIEVE_SOCKET");
  if (given && *given) return folder;
  folder.emplace("usbsieve");
  ::setenv("USBSIEVE_SOCKET", folder->file("driver").c_str(), 1);
  return folder;
}();

}  // namespace

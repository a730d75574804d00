// Linked into every test program: names the machine shares are replaced by
// names of the process's own before any test runs, so that tests of one run,
// of runs side by side, and drivers installed on the machine for real never
// meet. Each name points into one fresh folder, removed at exit:
//
//   USBSIEVE_SOCKET  <folder>/usb/driver: USB3 Vision enumeration asks the
//                    driver's host there (by default a system-wide socket)
//   NDIS_DEVICE_DIR  <folder>/ndis, empty: the camera API finds no filter
//                    driver there (by default /run/ndis, where an installed
//                    driver's host serves) and takes the socket engine
//   DS_WINDOWS_ROOT  <folder>/windows: the system-services stand-in's state
//                    (by default ~/.local/state/ds-windows, where an
//                    installed driver is recorded)
//
// A test program started by the ctest run replaces all three whatever it
// inherited: what the user's shell holds is the machine's. One started by a
// test (DS_TEST_ENVIRONMENT is set) keeps what that test gave it, and gets
// names of its own only for those left unset. Child processes inherit them.
#include "test_support/test_environment.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "test_support/scratch_folder.h"

namespace {

constexpr const char* kInside = "DS_TEST_ENVIRONMENT";

struct shared_name {
  const char* variable;
  const char* path;  // in the folder
  bool folder;       // made as a folder (else its parent is)
};
constexpr shared_name kNames[] = {
    {"USBSIEVE_SOCKET", "usb/driver", false},
    {"NDIS_DEVICE_DIR", "ndis", true},
    {"DS_WINDOWS_ROOT", "windows", true},
};

std::optional<test_support::scratch_folder> make_environment() {
  std::optional<test_support::scratch_folder> folder;
  const char* inside = std::getenv(kInside);
  const bool keep_given = inside && *inside;
  for (const shared_name& n : kNames) {
    const char* given = std::getenv(n.variable);
    if (keep_given && given && *given) continue;
    if (!folder) folder.emplace("ds-env");
    const std::string path = folder->file(n.path);
    const std::string made = n.folder ? path : path.substr(0, path.rfind('/'));
    ::mkdir(made.c_str(), 0700);
    ::setenv(n.variable, path.c_str(), 1);
  }
  ::setenv(kInside, "1", 1);
  return folder;
}

// The folder lives as long as the process.
std::optional<test_support::scratch_folder>& the_folder() {
  static std::optional<test_support::scratch_folder> folder = make_environment();
  return folder;
}
const bool made_at_start = (the_folder(), true);

}  // namespace

void test_support::remove_test_environment() { the_folder().reset(); }

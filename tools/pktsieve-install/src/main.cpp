// pktsieve-install /install | /uninstall [/v | /hide]
// The system services keep their state below $DS_WINDOWS_ROOT (default:
// ~/.local/state/ds-windows).
#include "installer.h"

#include "os/known_folders.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

int main(int argc, char** argv) {
  pktsieve_install::context ctx;
  const char* root = std::getenv("DS_WINDOWS_ROOT");
  ctx.state_root = root && *root ? root : os::home_folder() + "/.local/state/ds-windows";
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) ctx.program_path.assign(self, static_cast<std::size_t>(n));
  return pktsieve_install::run(std::vector<std::string>(argv + 1, argv + argc), ctx);
}

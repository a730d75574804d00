// pktsieve-install /install | /uninstall [/v | /hide]
// The system services keep their state below $DS_WINDOWS_ROOT (default:
// ~/.local/state/ds-windows).
#include "installer.h"

#include "os/elevation.h"
#include "os/known_folders.h"

int main(int argc, char** argv) {
  pktsieve_install::context ctx;
  ctx.state_root = os::windows_state_root();
  ctx.program_path = os::own_executable();
  return pktsieve_install::run(std::vector<std::string>(argv + 1, argv + argc), ctx);
}

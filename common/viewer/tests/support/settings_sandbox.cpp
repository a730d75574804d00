#include "settings_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kv2::test {

namespace {

// The folder goes with the process that made it (not with a forked child).
struct sandbox_folder {
    std::string path;
    pid_t owner = getpid();
    ~sandbox_folder() {
        std::error_code ec;
        if (getpid() == owner) std::filesystem::remove_all(path, ec);
    }
};

// Runs before main, so before anything opens the store.
const sandbox_folder sandbox{[] {
    char pattern[] = "/tmp/viewer-settings-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    setenv("XDG_CONFIG_HOME", dir, 1);
    // The registry and elevation state of the Windows stand-in too: what one
    // test program writes there no other one sees.
    setenv("DS_WINDOWS_ROOT", (std::string(dir) + "/windows").c_str(), 1);
    // A download that no test pointed at its own server (the update check a
    // panel starts by itself, at the default address) never leaves the
    // machine: it goes to a closed port on loopback through a proxy, which
    // also spares the name look-up. Loopback servers are reached directly.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, "http://127.0.0.1:9", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    return std::string(dir);
}()};

}  // namespace

std::string settings_file() { return sandbox.path + "/korvane-config.json"; }

}  // namespace kv2::test

#include "settings_sandbox.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kv2::test {

namespace {

// Runs before main, so before anything opens the store.
const std::string sandbox = [] {
    char pattern[] = "/tmp/viewer-settings-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    setenv("XDG_CONFIG_HOME", dir, 1);
    return std::string(dir);
}();

}  // namespace

std::string settings_file() { return sandbox + "/korvane-config.json"; }

}  // namespace kv2::test

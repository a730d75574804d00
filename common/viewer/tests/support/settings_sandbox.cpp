#include "settings_sandbox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_support/scratch_folder.h"

namespace kv2::test {

namespace {

// Runs before main, so before anything opens the store.
const test_support::scratch_folder sandbox = [] {
    test_support::scratch_folder folder("viewer-settings");
    const char* dir = folder.path().c_str();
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
    // A file dialog that a test did not give its own stand-in for answers
    // "cancel" at once: the dialog programs of the machine, found first in
    // PATH, would wait for a user who never comes.
    const std::string bin = folder.file("dialogs");
    ::mkdir(bin.c_str(), 0755);
    for (const char* name : {"zenity", "kdialog"}) {
        const std::string program = bin + "/" + name;
        std::ofstream(program) << "#!/bin/sh\nexit 1\n";
        ::chmod(program.c_str(), 0755);
    }
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    return folder;
}();

}  // namespace

std::string settings_file() { return sandbox.file("korvane-config.json"); }

}  // namespace kv2::test

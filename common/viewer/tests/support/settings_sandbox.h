// The process-wide settings store of the tests lives in a temporary folder,
// never in the user's own settings; downloads reach loopback only.
#pragma once

#include <string>

namespace kv2::test {

// The settings file of the process-wide store in the sandbox.
std::string settings_file();

}  // namespace kv2::test

#pragma once
// The answers a test leaves for the stand-ins' prompts: one per line of a
// file, each prompt consuming the first.
#include <string>

namespace os {

// Takes the first line of `path` off the file; false when none is waiting.
bool take_answer(const std::string& path, std::string& answer);

}  // namespace os

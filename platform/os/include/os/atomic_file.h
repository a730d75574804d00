#pragma once
// Crash-safe file replacement: the new content goes to a temporary file in
// the same folder, is flushed to disk, and is then renamed over the target,
// so a reader sees either the old file or the new one, never half of one.
#include <string>
#include <string_view>

namespace os {

// Writes `data` to `path` atomically. Returns false and fills `error` (when
// given) on failure; the previous file, if any, is left untouched.
bool write_file_atomic(const std::string& path, std::string_view data, std::string* error = nullptr);

// Reads a whole file. Returns false when it cannot be opened or read.
bool read_file(const std::string& path, std::string& out, std::string* error = nullptr);

}  // namespace os

#pragma once
// Texts that tell the user what is wrong with one of their own files, in
// words: the file, the place and the cause, never the parser's codes.
#include <nlohmann/json.hpp>

#include <string>

namespace kv2 {

// "The file "<path>" is not valid JSON: line L, column C: <reason>." for
// the parser's error over `text`, the file's whole content: a syntax error,
// or a number too large to be read.
std::string json_syntax_error_text(const std::string& path, const std::string& text,
                                   const nlohmann::json::exception& error);

// Why `path` could not be read, for a read that failed with `errno_value`:
// "The file "<path>" ..." with "does not exist", "is a folder, not a file",
// "cannot be read: permission denied" or the system's reason.
std::string unreadable_file_text(const std::string& path, int errno_value);

}  // namespace kv2

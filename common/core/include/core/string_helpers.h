#pragma once
// Text helpers of the viewer: file names from paths, splitting, prefix and
// suffix tests, shortening for display, percent-encoding, lower-casing.
#include <cstddef>
#include <string>
#include <vector>

namespace kv2 {

// The part after the last "/" or "\\"; the whole path when it has neither.
std::string get_file_name(const std::string& path);

// The non-empty pieces between delimiters, in order.
std::vector<std::string> split_string(const std::string& text, char delimiter);

bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);

// The text when it fits `limit`; otherwise its first and last limit/3
// characters around "...".
std::string truncate_string(const std::string& text, size_t limit);

// Letters, digits and "-._~" are kept; every other byte becomes %XX.
std::string url_encode(const std::string& text);

// ASCII letters lowered; every other byte unchanged.
std::string to_lower(std::string text);

}  // namespace kv2
